// The two fades a looping song can end with, and where each ends.
//
// ModuleFade is the player's own: once playback crosses the loop point for the last time, the
// mix is shifted right by 16 * step / 600 bits, the step counting up by one every 735 pairs
// (1/60 s) from 1 for the pairs that follow the crossing; the song ends where step 600 would
// begin, so 599 steps are heard: 10 s less one step. Hosts are told the whole 10 s.
//
// CustomFade is Song's fade of any length: pair t of a fade of n pairs has gain 2^(-16 t / n), a
// straight line in dB down to silence (16 octaves), in integer steps of 1/256 octave.
#pragma once

#include <cstdint>

#include "common/FrameBuffer.hpp"

namespace quorv {

struct ModuleFade {
    static constexpr uint32_t kSteps = 600;
    static constexpr uint32_t kStepPairs = kFramePairs;
    // Pairs heard from the crossing on: the fade ends the song here.
    static constexpr uint64_t kPlayedPairs = uint64_t{kSteps - 1} * kStepPairs;
    // The fade's length as a host is told it.
    static constexpr uint64_t kReportedPairs = uint64_t{kSteps} * kStepPairs;
    // Where the song ends, for a fade that starts at the pair `crossing`.
    static constexpr uint64_t end(uint64_t crossing) { return crossing + kPlayedPairs; }

    // The step (1 ... kSteps - 1) of the pair that lies `elapsed` pairs after the crossing.
    static constexpr uint32_t stepAt(uint64_t elapsed) {
        return static_cast<uint32_t>(elapsed / kStepPairs) + 1;
    }
    // The right shift of the mix at a step.
    static constexpr uint32_t shift(uint32_t step) { return step * 16 / kSteps; }
    // Shifts values (interleaved samples) of the mix right by the step's shift.
    static void apply(int16_t* values, uint32_t count, uint32_t step);
};

struct CustomFade {
    // Fades the pairs out[0 .. pairs - 1], which are pairs position ... of the song, for a fade
    // of `length` pairs from pair `start` (pairs before it are left as they are).
    static void apply(int16_t* out, uint32_t pairs, uint64_t position, uint64_t start, uint64_t length);
};

}  // namespace quorv
