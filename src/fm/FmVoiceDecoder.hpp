// FmVoiceDecoder: which of the YM2612's voices sound, from its register writes alone, for a scan of
// a song's writes that runs no synthesis (and so leaves the chips' process-wide tables alone).
//
// Voices are the chip's voice-mask bits: bit k (0-5) FM channel k + 1, sounding while any of its
// operators' keys is down (register 0x28: bits 0-2 the channel, 0-2 and 4-6 for channels 1-3 and
// 4-6; bits 4-7 the four operators' keys); bit 6 the DAC, sounding while it is on (register 0x2B
// bit 7). The DAC switches on at once and off only after the next render, as the chip does, so
// rendered() is called after each render. Ym2612Chip::soundingVoices reports the same from the
// chip's own state.
#pragma once

#include <cstdint>

namespace quorv {

class FmVoiceDecoder {
public:
    // address: 0x000-0x1FF, port 1 at 0x100 (the key and DAC registers are port 0's).
    void setReg(uint32_t address, uint32_t data) {
        address &= 0x1FF;
        if (address == 0x028) {
            constexpr int8_t channelOfKeyTable[8] = {0, 1, 2, -1, 3, 4, 5, -1};
            const int8_t channel = channelOfKeyTable[data & 7];
            if (channel >= 0) {
                keys_ = static_cast<uint8_t>((data & 0xF0) != 0 ? keys_ | (1u << channel)
                                                                : keys_ & ~(1u << channel));
            }
        } else if (address == 0x02B) {
            dacOffPending_ = (data & 0x80) == 0;
            dacOn_ = dacOn_ || !dacOffPending_;
        }
    }
    void rendered() { dacOn_ = !dacOffPending_; }
    uint32_t soundingVoices() const { return keys_ | (dacOn_ ? 0x40u : 0u); }

private:
    uint8_t keys_ = 0;  // bit k: channel k + 1 has a key down
    bool dacOn_ = false;
    bool dacOffPending_ = false;
};

}  // namespace quorv
