/*
 * Turns timer register writes into periods and counts. A period uses the step in force at its
 * write, so setTimerBase comes first; a later base change leaves it alone.
 */
#include "fm/ChipTimers.hpp"

#include "common/IntegerOps.hpp"

namespace quorv {

void ChipTimers::setTimerA(uint32_t addr, uint32_t data) {
    timerARegs[addr & 1] = static_cast<uint8_t>(data);
    // Ranges from 1 to 1024: registers 0xFF and 3 give 4 - 3 = 1.
    const int32_t ticks = (256 - timerARegs[0]) * 4 - (timerARegs[1] & 3);
    timerAPeriod = wrapMul(ticks, timerStep);
}

void ChipTimers::setTimerB(uint32_t data) {
    timerBPeriod = wrapMul(256 - static_cast<int32_t>(data & 0xFF), timerStep);
}

void ChipTimers::setTimerControl(uint32_t data) {
    const uint32_t old = timerControl;
    timerControl = static_cast<uint8_t>(data);
    if (data & 0x10) {
        resetStatus(1);
    }
    if (data & 0x20) {
        resetStatus(2);
    }
    // Rewriting a load bit that is already set does not reload its count.
    const uint32_t changed = old ^ timerControl;
    if (changed & 1) {
        timerACount = (timerControl & 1) ? timerAPeriod : 0;
    }
    if (changed & 2) {
        timerBCount = (timerControl & 2) ? timerBPeriod : 0;
    }
}

// A base of 0 (a clock below 144 Hz) leaves the step at 0 rather than dividing by zero.
void ChipTimers::setTimerBase(uint32_t base) {
    if (base == 0) {
        timerStep = 0;
        return;
    }
    // A base of 65536 gives 1000000.
    timerStep = static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(6.5536e10 / base)));
}

}  // namespace quorv
