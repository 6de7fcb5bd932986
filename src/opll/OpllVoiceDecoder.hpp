// OpllVoiceDecoder: which of the YM2413's voices sound, from its register writes alone, for a scan
// of a song's writes that runs no synthesis (and so leaves the engine's process-wide values alone).
//
// Voices are the chip's voice-mask bits: bits 0-8 the melodic channels 1-9, bits 9-13 bass drum,
// snare drum, tom-tom, top cymbal and hi-hat. A channel sounds while its note is keyed: the key
// bit (register 0x20 + channel, bit 4) as the bridge last passed it on, which it does at every
// F-number or block write (0x10 + channel, 0x20 + channel), except that channels 7-9 are keyed off
// when rhythm mode (register 0x0E bit 5) goes on and get no key while it is on. A drum sounds
// while rhythm mode is on and its bit (bits 4, 3, 2, 1, 0) is set. Address bits 6-7 are ignored,
// as the bridge ignores them. OpllBridge::soundingVoices reports the same from the engine.
#pragma once

#include <cstdint>

namespace quorv {

class OpllVoiceDecoder {
public:
    void writeAddress(uint8_t address) { address_ = address; }
    void writeData(uint8_t data) {
        const uint32_t a = address_ & 0x3Fu;
        const uint32_t ch = a & 0x0Fu;
        const uint32_t row = a & 0x30u;  // 0x10: F-numbers, 0x20: blocks and keys
        if ((row == 0x10 || row == 0x20) && ch < 9) {
            if (row == 0x20) {
                blockKeys_ = withBit(blockKeys_, ch, (data & 0x10) != 0);
            }
            const bool dropped = rhythmOn() && ch >= 6;
            keyed_ = withBit(keyed_, ch, (blockKeys_ & (1u << ch)) != 0 && !dropped);
        } else if (a == 0x0E) {
            if ((data & 0x20) != 0 && !rhythmOn()) {
                keyed_ &= 0x3Fu;
            }
            rhythm_ = data;
        }
    }
    uint32_t soundingVoices() const { return voicesOf(keyed_, rhythm_); }

    // keyed: bit k set while channel k + 1's note is keyed; rhythm: register 0x0E.
    static constexpr uint32_t voicesOf(uint32_t keyed, uint8_t rhythm) {
        uint32_t voices = keyed & 0x1FFu;
        if ((rhythm & 0x20) != 0) {
            for (uint32_t drum = 0; drum < 5; ++drum) {  // bd, sd, tom, cym, hh: bits 4 ... 0
                if ((rhythm & (0x10u >> drum)) != 0) {
                    voices |= 1u << (9 + drum);
                }
            }
        }
        return voices;
    }

private:
    bool rhythmOn() const { return (rhythm_ & 0x20) != 0; }
    static uint16_t withBit(uint16_t bits, uint32_t k, bool on) {
        return static_cast<uint16_t>(on ? bits | (1u << k) : bits & ~(1u << k));
    }

    uint8_t address_ = 0;
    uint16_t blockKeys_ = 0;  // bit k: the key bit of register 0x20 + k
    uint16_t keyed_ = 0;      // bit k: channel k + 1's note is keyed
    uint8_t rhythm_ = 0;
};

}  // namespace quorv
