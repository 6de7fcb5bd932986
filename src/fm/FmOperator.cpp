/*
 * Turns the stored register values into working values and walks the envelope towards silence.
 * recompute does the first whenever paramsChanged is set; egStep, reached when the tick counter
 * runs out, moves level and calls egNextPhase at a phase's end. Each phase entry copies its speed
 * out of envelopeRateTable, so FmTables::setRatio has to run before the speeds mean anything.
 */
#include "fm/FmOperator.hpp"

#include <algorithm>

#include "common/IntegerOps.hpp"
#include "fm/FmTables.hpp"

namespace quorv {

FmOperator::FmOperator() : amTable(FmTables::lfoAmTable[0]) {
    reset();
}

// Leaves keyOnFlag alone: a key held down across a reset ignores the next key-on.
void FmOperator::reset() {
    totalLevelLatch = 127;
    totalLevel = 127;
    setEgPhase(EgPhase::Off);
    paramsChanged = 1;
    egCounter = 0;
    phase = 0;
    out1 = 0;
    out0 = 0;
}

void FmOperator::recompute() {
    if (!paramsChanged) {
        return;
    }
    paramsChanged = 0;
    const int32_t detuned = fnumBlock + FmTables::detuneTable[detune + keyCode];
    phaseStep = wrapMul(detuned, FmTables::multipleTable[multiple]);
    phaseStepHigh = static_cast<uint32_t>(phaseStep) >> 11;
    keyScaleRate = keyCode >> (3 - keyScale);
    tlValue = muted ? 1023 : totalLevel * 8;
    // Only the current phase's rate is reloaded; the other phases read their rate when they are
    // entered.
    switch (egPhase) {
    case EgPhase::Attack:
        setEgRate(effectiveRate(attackRate));
        break;
    case EgPhase::Decay:
        setEgRate(effectiveRate(decayRate));
        levelTarget = sustainLevel * 8;
        break;
    case EgPhase::Sustain:
        setEgRate(effectiveRate(sustainRate));
        break;
    case EgPhase::Release:
        setEgRate(effectiveReleaseRate());
        break;
    default:
        break;
    }
    amTable = FmTables::lfoAmTable[amEnable ? (lfoSense >> 4) & 3 : 0];
    // Not clamped here: a silent, muted operator gives (1023 + 1023) * 2 = 4092, which
    // amplitudeTable has room for.
    egOut = (level + tlValue) * 2;
}

void FmOperator::egStep() {
    // Adding to the wrapped counter keeps the remainder, so the step timing does not drift: 10 -
    // 16 becomes 0x17FFFFFA.
    egCounter += 0x18000000u;
    if (egPhase == EgPhase::Attack) {
        // The drop shrinks near full volume: with shift 4, 1000 goes to 937 but 10 only to 9. The
        // extra 1 lets the level reach 0.
        level = wrapSub(wrapSub(level, 1), static_cast<int32_t>(static_cast<uint32_t>(level) >> attackShift));
        if (level <= 0) {
            egNextPhase();
        }
    } else {
        level = wrapAdd(level, decayStep);
        if (static_cast<uint32_t>(level) >= static_cast<uint32_t>(levelTarget)) {
            egNextPhase();
        }
    }
    egOut = wrapMul(wrapAdd(level, tlValue), 2);
    if (static_cast<uint32_t>(egOut) >= 2048) {
        egOut = 2046;
    }
}

void FmOperator::enterOff() {
    level = 1023;
    levelTarget = 1024;
    setEgRate(0);
    egPhase = EgPhase::Off;
}

void FmOperator::egNextPhase() {
    switch (egPhase) {
    case EgPhase::Attack:
        skipAttack();
        break;
    case EgPhase::Decay:
        enterSustain();
        break;
    default:
        enterOff();
        break;
    }
}

void FmOperator::setEgPhase(EgPhase p) {
    switch (p) {
    case EgPhase::Attack:
        attackOrSkip();
        break;
    case EgPhase::Decay:
        skipAttack();
        break;
    case EgPhase::Sustain:
        enterSustain();
        break;
    case EgPhase::Release:
        enterRelease();
        break;
    case EgPhase::Off:
        enterOff();
        // enterOff leaves egOut alone because egStep recomputes it afterwards; this direct path
        // has to set it.
        egOut = 1023;
        break;
    default:
        break;
    }
}

}  // namespace quorv
