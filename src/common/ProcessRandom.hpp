// ProcessRandom: the process-wide RandomState, one sequence shared by every OPL2 engine that is
// not given a state of its own (the songs the module's record opens).
//
// State 1 when the process starts. An engine draws one value per generated sample from it while
// rhythm mode is on, so engines sharing it interleave their draws.
#pragma once

#include <cstdint>

#include "common/RandomState.hpp"

namespace quorv {

class ProcessRandom {
public:
    static RandomState& shared() { return state_; }
    // The next value of the shared sequence, 0..32767.
    static uint32_t next() { return state_.next(); }
    // Restarts the shared sequence; for tests that need a known position in it.
    static void seed(uint32_t state) { state_.seed(state); }

private:
    static inline RandomState state_;
};

}  // namespace quorv
