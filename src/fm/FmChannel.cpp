#include "fm/FmChannel.hpp"

#include <algorithm>

#include "common/IntegerOps.hpp"
#include "fm/FmTables.hpp"

namespace quorv {

namespace {

// ((phaseStepHigh * pm) >> 5) + phaseStep: the step scaled by about 1 + pm / 65536.
inline uint32_t lfoPhaseStep(const FmOperator& op, int32_t pm) {
    const int32_t delta = wrapMul(static_cast<int32_t>(op.phaseStepHigh), pm) >> 5;
    return static_cast<uint32_t>(delta) + static_cast<uint32_t>(op.phaseStep);
}

// Samples a block is worked through at a time: each operator's phases and levels for them are
// laid out first, then the algorithm's loop reads them.
constexpr uint32_t kRunSamples = 256;

// One operator's changing values, held in locals across a block; store() puts them back. An
// operator's phase and envelope depend on nothing but its own registers and the LFO, so each is
// run through a stretch of samples on its own: the phase at every sample, then the level.
class OperatorRun {
public:
    explicit OperatorRun(FmOperator& op)
        : op_(op), phase_(op.phase), egOut_(op.egOut), egCounter_(op.egCounter), egRate_(op.egRateValue),
          step_(static_cast<uint32_t>(op.phaseStep)), amTable_(op.amTable) {}

    // phases[i]: the phase after sample i's advance.
    template <bool Lfo>
    void phases(uint32_t* phases, uint32_t n, const int32_t* pmRow, const uint8_t* pmPositions) {
        uint32_t phase = phase_;
        if constexpr (Lfo) {
            for (uint32_t i = 0; i < n; ++i) {
                phase += lfoPhaseStep(op_, pmRow[pmPositions[i]]);
                phases[i] = phase;
            }
        } else {
            const uint32_t step = step_;
#pragma GCC unroll 4
            for (uint32_t i = 0; i < n; ++i) {
                phase += step;
                phases[i] = phase;
            }
        }
        phase_ = phase;
    }

    // levels[i]: the envelope's code after sample i's tick (FmOperator::egTick: at most one
    // envelope step per sample), with the LFO's amplitude offset at amPositions[i]. Between
    // two steps the code holds, so the samples before the next step are filled at once.
    template <bool Lfo>
    void levels(uint32_t* levels, uint32_t n, const uint8_t* amPositions) {
        uint32_t i = 0;
        while (i < n) {
            const uint32_t quiet = std::min(ticksBeforeStep(), n - i);
            const auto code = static_cast<uint32_t>(egOut_);
            if constexpr (Lfo) {
                for (uint32_t k = i; k < i + quiet; ++k) {
                    levels[k] = code + static_cast<uint32_t>(amTable_[amPositions[k]]);
                }
            } else {
#pragma GCC unroll 4
                for (uint32_t k = i; k < i + quiet; ++k) {
                    levels[k] = code;
                }
            }
            egCounter_ -= quiet * egRate_;
            i += quiet;
            if (i == n) {
                break;
            }
            // This sample's tick steps.
            egCounter_ -= egRate_;
            op_.egCounter = egCounter_;
            op_.egStep();
            egCounter_ = op_.egCounter;
            egOut_ = op_.egOut;
            egRate_ = op_.egRateValue;
            levels[i] = static_cast<uint32_t>(egOut_) + (Lfo ? static_cast<uint32_t>(amTable_[amPositions[i]]) : 0u);
            ++i;
        }
    }

    void store() const {
        op_.phase = phase_;
        op_.egOut = egOut_;
        op_.egCounter = egCounter_;
    }

private:
    // The ticks from now on that leave the counter above the rate, so that they do not step: a
    // tick steps when the counter it starts from is at most the rate.
    uint32_t ticksBeforeStep() const {
        if (egCounter_ <= egRate_) {
            return 0;
        }
        return egRate_ == 0 ? ~0u : (egCounter_ - 1) / egRate_;
    }

    FmOperator& op_;
    uint32_t phase_;
    int32_t egOut_;
    uint32_t egCounter_;
    uint32_t egRate_;
    uint32_t step_;
    const int32_t* amTable_;
};

// An operator's output at a phase (its sine position in bits 19..28) and envelope level.
inline int32_t operatorOutput(uint32_t phase, uint32_t level) {
    return FmTables::amplitudeTable[FmTables::phaseSineTable[phase >> 19] + level];
}

}  // namespace

FmChannel::FmChannel() {
    setAlgorithm(0);
    pmRow = FmTables::lfoPmTable[0];
}

void FmChannel::reset() {
    for (FmOperator& op : operators) {
        op.reset();
    }
}

namespace {

inline void keyOperator(FmOperator& op, uint32_t on) {
    if (on) {
        op.keyOn();
    } else {
        op.keyOff();
    }
}

}  // namespace

// Out of line, with the operators' key-on and key-off inlined into it and written out for each
// operator: the operators then sit at fixed offsets from the channel.
void FmChannel::keyControl(uint32_t mask) {
    keyOperator(operators[0], mask & 1);
    keyOperator(operators[1], mask & 2);
    keyOperator(operators[2], mask & 4);
    keyOperator(operators[3], mask & 8);
}

void FmChannel::setFeedback(uint32_t fb) {
    feedbackShift = FmTables::feedbackShiftTable[fb & 7];
}

void FmChannel::setAlgorithm(uint32_t alg) {
    algorithm = static_cast<uint8_t>(alg & 7);
    operators[0].out0 = 0;
    operators[0].out1 = 0;
}

void FmChannel::setLfoSense(uint32_t v) {
    for (FmOperator& op : operators) {
        op.setLfoSense(v);
    }
}

uint32_t FmChannel::prepare() {
    bool sounding = false;
    bool anyAm = false;
    for (FmOperator& op : operators) {
        op.recompute();
        sounding = sounding || op.egPhase != EgPhase::Off;
        anyAm = anyAm || op.amEnable != 0;
    }
    const uint32_t sense = operators[0].lfoSense;
    pmRow = FmTables::lfoPmTable[sense & 7];
    const uint32_t usesLfo = (sense & (anyAm ? 0x37u : 0x07u)) != 0 ? 2u : 0u;
    return (sounding ? 1u : 0u) | usesLfo;
}

// Operator 1 feeds back its last two outputs (an arithmetic shift of a 21-bit sum) and writes
// bus 0; buses 1..3 start each sample at 0; operators 2..4 read and add to the buses that the
// algorithm routes them to, operator 4's sum being the sample. With the routing a constant, the
// buses live in registers. The operators' phases and levels come laid out per sample, so the
// loop holds nothing of theirs.
template <bool Lfo, int Algorithm>
void FmChannel::calcAlgorithm(int32_t* out, uint32_t n, const uint8_t* pmPositions, const uint8_t* amPositions) {
    constexpr const uint8_t* route = FmTables::algorithmRouting[Algorithm];
    OperatorRun ops[4] = {OperatorRun(operators[0]), OperatorRun(operators[1]), OperatorRun(operators[2]),
                          OperatorRun(operators[3])};
    const int32_t shift = feedbackShift;
    int32_t last = operators[0].out0;
    int32_t previous = operators[0].out1;
    uint32_t phases[4][kRunSamples];
    uint32_t levels[4][kRunSamples];
    for (uint32_t done = 0; done < n; done += kRunSamples) {
        const uint32_t m = std::min(n - done, kRunSamples);
        for (int k = 0; k < 4; ++k) {
            ops[k].phases<Lfo>(phases[k], m, pmRow, Lfo ? pmPositions + done : nullptr);
            ops[k].levels<Lfo>(levels[k], m, Lfo ? amPositions + done : nullptr);
        }
        int32_t* o = out + done;
        for (uint32_t i = 0; i < m; ++i) {
            int32_t b[4] = {};
            const int32_t feedback = wrapShl(last + previous, 11) >> shift;
            previous = last;
            last = operatorOutput(phases[0][i] + static_cast<uint32_t>(feedback), levels[0][i]);
            b[0] = last;
            b[route[1]] += operatorOutput(phases[1][i] + (static_cast<uint32_t>(b[route[0]]) << 12), levels[1][i]);
            b[route[3]] += operatorOutput(phases[2][i] + (static_cast<uint32_t>(b[route[2]]) << 12), levels[2][i]);
            o[i] = b[route[5]] + operatorOutput(phases[3][i] + (static_cast<uint32_t>(b[route[4]]) << 12), levels[3][i]);
        }
    }
    for (const OperatorRun& op : ops) {
        op.store();
    }
    operators[0].out0 = last;
    operators[0].out1 = previous;
}

template <bool Lfo>
void FmChannel::calcBlock(int32_t* out, uint32_t n, const uint8_t* pmPositions, const uint8_t* amPositions) {
    if (n == 0) {
        return;
    }
    using Block = void (FmChannel::*)(int32_t*, uint32_t, const uint8_t*, const uint8_t*);
    static constexpr Block algorithmBlockTable[8] = {
        &FmChannel::calcAlgorithm<Lfo, 0>, &FmChannel::calcAlgorithm<Lfo, 1>, &FmChannel::calcAlgorithm<Lfo, 2>,
        &FmChannel::calcAlgorithm<Lfo, 3>, &FmChannel::calcAlgorithm<Lfo, 4>, &FmChannel::calcAlgorithm<Lfo, 5>,
        &FmChannel::calcAlgorithm<Lfo, 6>, &FmChannel::calcAlgorithm<Lfo, 7>,
    };
    (this->*algorithmBlockTable[algorithm & 7])(out, n, pmPositions, amPositions);
}

template void FmChannel::calcBlock<false>(int32_t*, uint32_t, const uint8_t*, const uint8_t*);
template void FmChannel::calcBlock<true>(int32_t*, uint32_t, const uint8_t*, const uint8_t*);

int32_t FmChannel::calc() {
    int32_t sample = 0;
    calcBlock<false>(&sample, 1, nullptr, nullptr);
    return sample;
}

int32_t FmChannel::calcLfo() {
    const auto pm = static_cast<uint8_t>(FmTables::lfoPmPosition);
    const auto am = static_cast<uint8_t>(FmTables::lfoAmPosition);
    int32_t sample = 0;
    calcBlock<true>(&sample, 1, &pm, &am);
    return sample;
}

}  // namespace quorv
