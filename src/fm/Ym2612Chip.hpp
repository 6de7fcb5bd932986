// Ym2612Chip: the YM2612 FM synthesizer as the song player drives it.
//
// Placeholder until the FM engine lands: it accepts every call of the chip's interface and adds
// nothing to the mix. The player constructs it, calls init(7670428, 44100, true), reset() followed
// by its three start-up writes, setReg() for each register write of the song (port 1 at +0x100),
// and mix() once per rendered frame.
#pragma once

#include <cstdint>

#include "common/FrameBuffer.hpp"

namespace quorv {

class Ym2612Chip {
public:
    Ym2612Chip();
    virtual ~Ym2612Chip();

    Ym2612Chip(const Ym2612Chip&) = delete;
    Ym2612Chip& operator=(const Ym2612Chip&) = delete;

    // Sets the chip up for a clock and output rate (Hz) and resets it; always returns true.
    bool init(uint32_t clock, uint32_t outputRate, bool interpolate);
    virtual void reset();
    // address 0x000-0x1FF: port 0 at 0x000, port 1 at 0x100; data is the register byte.
    void setReg(uint32_t address, uint32_t data);
    // Adds count output pairs (count <= kFrameCapacity) into out.
    void mix(StereoAccumulator& out, uint32_t count);
};

}  // namespace quorv
