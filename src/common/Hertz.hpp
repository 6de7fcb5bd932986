// ClockHz and RateHz: a chip's clock and an output rate, both in Hz, as the chips' initialisers
// take them (clock first). Two types, so that a call giving them in the other order does not
// compile: `chip.init(ClockHz{3579545}, RateHz{44100})`.
#pragma once

#include <cstdint>

namespace quorv {

struct ClockHz {
    uint32_t hz;
};

struct RateHz {
    uint32_t hz;
};

}  // namespace quorv
