#include "fm/Ym2612Chip.hpp"

namespace quorv {

Ym2612Chip::Ym2612Chip() = default;
Ym2612Chip::~Ym2612Chip() = default;

bool Ym2612Chip::init(uint32_t, uint32_t, bool) {
    reset();
    return true;
}

void Ym2612Chip::reset() {}

void Ym2612Chip::setReg(uint32_t, uint32_t) {}

void Ym2612Chip::mix(StereoAccumulator&, uint32_t) {}

}  // namespace quorv
