// Ym2612Chip: the YM2612 FM synthesizer as the song player drives it.
//
// The player constructs it, calls init(ClockHz{7670428}, RateHz{44100}, true), reset() followed by its three
// start-up writes, setReg() for each register write of the song (port 1 at +0x100) between
// frames, and mix() once per rendered frame. mix adds the frame's DAC stream and then the FM
// channels into the player's StereoAccumulator (signed 32-bit pairs). The DAC (registers 0x2A and
// 0x2B) replaces channel 6's fourth operator: a frame's bytes (unsigned, 0x80 = silence) are
// buffered as they arrive and spread evenly over the frame's output pairs when it is mixed; the
// last byte is held while no new one comes. The last level of the tree: it names channel 3 the
// CSM channel, overrides reset (the channels' reset, then the DAC's state) and owns the DAC
// buffer, freed by its virtual destructor.
#pragma once

#include <cstdint>

#include "common/FrameBuffer.hpp"
#include "common/Hertz.hpp"
#include "fm/Opn6Channel.hpp"

namespace quorv {

class Ym2612Chip : public Opn6Channel {
public:
    static constexpr int32_t kDacBufferSize = 8193;  // entry 0 = held value, then the frame's bytes
    static constexpr int32_t kDacMaxBytes = kDacBufferSize - 1;

    Ym2612Chip();
    virtual ~Ym2612Chip();

    // Sets the chip up for a clock and output rate and resets it; always returns true.
    bool init(ClockHz clock, RateHz outputRate, bool interpolate);
    void reset() override;
    // address 0x000-0x1FF: port 0 at 0x000, port 1 at 0x100; data is the register byte.
    // Always inlined, so that the song player's interpreter runs through it without a call.
    // DAC bytes, which streaming songs write by the thousand a second, are tested for first.
    [[gnu::always_inline]] void setReg(uint32_t address, uint32_t data) {
        address &= 0x1FF;
        if (address == 0x02A) {
            writeDacByte(data & 0xFF);
            return;
        }
        applyRoute(registerRouteTable[address], data & 0xFF, [this](RegisterAction action, uint32_t byte) {
            if (action == RegisterAction::DacByte) {
                writeDacByte(byte);
            } else {
                writeDacControl(byte);
            }
        });
    }
    // Adds count output pairs (count <= kFrameCapacity) into out: the DAC first, then FM.
    void mix(StereoAccumulator& out, uint32_t count);

    void mixDac(StereoAccumulator& out, uint32_t count);
    // level in half-decibel steps: 0 gives gain 4095; above 20 counts as 20.
    void setDacVolume(int32_t level);
    // Voices left out of the mix from the next mix on: bit k (0..5) FM channel k + 1, bit 6 the
    // DAC. A muted voice runs exactly as a heard one (phases, envelopes, feedback, the DAC's
    // bytes and held value), so unmuting resumes it where it would have been, sample for
    // sample. No reset or register write changes the mask. While the DAC is on it takes channel
    // 6's place: channel 6's fourth operator is silent, so bit 5 has no audible effect unless
    // channel 6's algorithm (4-7) has carriers besides its fourth operator, and bit 6 mutes the
    // DAC's output.
    void setVoiceMask(uint32_t muted) {
        setMutedChannels(muted);
        dacMuted = (muted & 0x40) != 0;
    }

    uint8_t* dacBuffer = nullptr;
    int32_t dacCount = 0;
    bool dacOn = false;
    bool dacOffPending = false;
    int32_t dacGain = 0;
    int32_t dacGainBase = 256;
    bool dacMuted = false;

private:
    // Bytes are buffered whether the DAC is on or off; beyond 8192 in a frame they are dropped.
    void writeDacByte(uint32_t data) {
        if (dacBuffer != nullptr && dacCount < kDacMaxBytes) {
            ++dacCount;
            dacBuffer[dacCount] = static_cast<uint8_t>(data);
        }
    }
    void writeDacControl(uint32_t data);
};

}  // namespace quorv
