// The process-wide pseudo-random generator: the C standard's example generator, so that every
// build on every platform draws the same sequence.
//
// state = state * 1103515245 + 12345 (modulo 2^32), value = (state / 65536) mod 32768, with the
// state at 1 when the process starts. One state for the whole process; the OPL2 rhythm noise is
// its only user and draws one value per generated sample while rhythm mode is on.
#pragma once

#include <cstdint>

namespace quorv {

class ProcessRandom {
public:
    // The next value, 0..32767.
    static uint32_t next() {
        state_ = state_ * 1103515245u + 12345u;
        return (state_ >> 16) & 0x7FFFu;
    }
    // Restarts the sequence; for tests that need a known position in it.
    static void seed(uint32_t state) { state_ = state; }

private:
    static inline uint32_t state_ = 1;
};

}  // namespace quorv
