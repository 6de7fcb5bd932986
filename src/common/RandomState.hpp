// RandomState: one pseudo-random sequence, the C standard's example generator, so that every
// build on every platform draws the same values.
//
// state = state * 1103515245 + 12345 (modulo 2^32), value = (state / 65536) mod 32768, state 1
// at start. A plain value: whoever holds one owns the sequence. The OPL2 rhythm noise draws one
// value per generated sample from the state its engine is given.
#pragma once

#include <cstdint>

namespace quorv {

struct RandomState {
    uint32_t state = 1;

    // The next value, 0..32767.
    uint32_t next() {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7FFFu;
    }
    // Restarts the sequence at a known position.
    void seed(uint32_t value) { state = value; }
};

}  // namespace quorv
