/*
 * Derives the timer, FM, SSG and LFO rates from the clock and the chosen prescaler, so clockHalf,
 * internalRate and outputRate must be set before one is selected.
 */
#include "fm/OpnBase.hpp"

#include <cmath>

#include "fm/FmTables.hpp"

namespace quorv {

void OpnBase::reset() {
    status = 0;
    // Rebuilds the rates only when another prescaler, or none, was selected.
    setPrescaler(0);
    timerACount = 0;
    timerBCount = 0;
    ssg.reset();
}

void OpnBase::setPrescaler(uint32_t p) {
    if (p == prescaler) {
        return;
    }
    selectPrescaler(p);
}

void OpnBase::reselectPrescaler() {
    // kNoPrescaler (0xFF) would index past the three-entry divider tables.
    selectPrescaler(prescaler == kNoPrescaler ? 0 : prescaler);
}

void OpnBase::selectPrescaler(uint32_t p) {
    static constexpr uint32_t fmDividerTable[3] = {6, 3, 2};
    static constexpr uint32_t ssgDividerTable[3] = {4, 2, 1};
    static constexpr uint32_t lfoDividerTable[8] = {109, 78, 72, 68, 63, 45, 9, 6};
    prescaler = static_cast<uint8_t>(p);
    // With clockHalf 3835214, p 0 and internalRate 44100, base is 53266 and ratio 309, about 1.21
    // updates per sample.
    const uint32_t base = clockHalf / fmDividerTable[p] / 12;
    setTimerBase(base);
    // An internal rate of 0 (an output rate of 0) leaves the engine without steps.
    const uint32_t ratio = internalRate == 0 ? 0 : (base * 256 + internalRate / 2) / internalRate;
    FmTables::setRatio(ratio);
    ssg.setClock(clockHalf / ssgDividerTable[p], outputRate);
    for (int i = 0; i < 8; ++i) {
        lfoStepTable[i] = (ratio * 128) / lfoDividerTable[i];
    }
}

void OpnBase::setVolume(int32_t level) {
    if (level > 20) {
        level = 20;
    }
    if (level <= -192) {
        volume = 0;
        return;
    }
    // Level -40 gives 1638, a tenth of unity; truncation already yields 0 from -169 down.
    volume = static_cast<int32_t>(std::pow(10.0, level / 40.0) * 16384.0);
}

}  // namespace quorv
