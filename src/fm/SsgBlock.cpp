/*
 * Stores register bytes and rates without acting on them; register numbers wrap at 16.
 */
#include "fm/SsgBlock.hpp"

namespace quorv {

void SsgBlock::reset() {
    for (uint32_t r = 0; r < 14; ++r) {
        write(r, 0);
    }
    // Must follow the loop, which has just zeroed register 7.
    write(7, 0xFF);
    write(14, 0xFF);
    write(15, 0xFF);
}

void SsgBlock::write(uint32_t reg, uint32_t data) {
    regs[reg & 15] = static_cast<uint8_t>(data);
}

void SsgBlock::setClock(uint32_t clockHz, uint32_t outputRate) {
    clock = clockHz;
    rate = outputRate;
}

}  // namespace quorv
