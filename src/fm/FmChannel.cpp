#include "fm/FmChannel.hpp"

#include <algorithm>
#include <cstring>

#include "common/IntegerOps.hpp"
#include "fm/FmTables.hpp"

namespace quorv {

namespace {

// ((phaseStepHigh * pm) >> 5) + phaseStep: the step scaled by about 1 + pm / 65536.
inline uint32_t lfoPhaseStep(const FmOperator& op, int32_t pm) {
    const int32_t delta = wrapMul(static_cast<int32_t>(op.phaseStepHigh), pm) >> 5;
    return static_cast<uint32_t>(delta) + static_cast<uint32_t>(op.phaseStep);
}

inline const unsigned char* bytesOf(const int32_t* entry) {
    return reinterpret_cast<const unsigned char*>(entry);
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

    // phases[i]: the phase after sample i's advance. With Lfo the samples come in runs that share
    // an LFO pitch position, and so a step (pmRunEnds[r]: where run r ends, the last one at n).
    template <bool Lfo>
    void phases(uint32_t* phases, uint32_t n, const int32_t* pmRow, const uint8_t* pmPositions,
                const uint32_t* pmRunEnds) {
        uint32_t phase = phase_;
        if constexpr (Lfo) {
            for (uint32_t i = 0; i < n; ++pmRunEnds) {
                const uint32_t step = lfoPhaseStep(op_, pmRow[pmPositions[i]]);
                for (const uint32_t end = *pmRunEnds; i < end; ++i) {
                    phase += step;
                    phases[i] = phase;
                }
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

    // levels[i]: the row of FmTables::amplitudeTable that starts at the envelope's code after
    // sample i's tick (FmOperator::egTick: at most one envelope step per sample), with the LFO's
    // amplitude offset at amPositions[i] added; the sine's code indexes the row. Between two
    // steps the code holds, so the samples before the next step are filled at once.
    template <bool Lfo>
    void levels(const unsigned char** levels, uint32_t n, const uint8_t* amPositions) {
        uint32_t i = 0;
        while (i < n) {
            const uint32_t quiet = std::min(ticksBeforeStep(), n - i);
            const int32_t* row = FmTables::amplitudeTable + egOut_;
            if constexpr (Lfo) {
                for (uint32_t k = i; k < i + quiet; ++k) {
                    levels[k] = bytesOf(row + amTable_[amPositions[k]]);
                }
            } else {
#pragma GCC unroll 4
                for (uint32_t k = i; k < i + quiet; ++k) {
                    levels[k] = bytesOf(row);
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
            levels[i] = bytesOf(FmTables::amplitudeTable + egOut_ + (Lfo ? amTable_[amPositions[i]] : 0));
            ++i;
        }
    }

    bool amplitudeModulated() const { return amTable_ != FmTables::lfoAmTable[0]; }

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

// Where each run of equal values among positions[0..n-1] ends, into runEnds, the last at n (n > 0).
inline void positionRuns(const uint8_t* positions, uint32_t n, uint32_t* runEnds) {
    uint32_t runs = 0;
    for (uint32_t i = 1; i < n; ++i) {
        runEnds[runs] = i;
        runs += positions[i] != positions[i - 1] ? 1u : 0u;
    }
    runEnds[runs] = n;
}

// An operator's output at a phase (its sine position in bits 19..28) from the row of
// FmTables::amplitudeTable that its envelope level starts. The sine's code comes in bytes, so
// that the entry's address is one sum.
inline int32_t operatorOutput(uint32_t phase, const unsigned char* levelRow) {
    int32_t amplitude;
    std::memcpy(&amplitude, levelRow + FmTables::phaseSineTable[phase >> 19], sizeof amplitude);
    return amplitude;
}

// What the algorithm's loop carries from one run of samples to the next: operator 1's last two
// outputs and the channel's last sample.
struct AlgorithmState {
    int32_t last;
    int32_t previous;
    int32_t sample;
};

// One run of m samples through the algorithm, stored into out (Add false) or added into it with
// wrap-around (Add true). Operator k's phase and level row for sample i are at
// k * kRunSamples + i of phases and levels: the loop walks one pointer into each and reads the
// operators at constant offsets from it.
//
// Operator 1 feeds back its last two outputs: ((last + previous) << 11) >> shift, an arithmetic
// shift of their 21-bit sum. An output is at most 524160 in magnitude, so the sum fits in 21 bits
// and its shift is exact: with feedback on (shift 1..7) it is (last << up) + (previous << up),
// up = 11 - shift, and the previous output's part joins the phase a sample early, so that from
// one output to the next operator 1 waits on one shift and one sum; with feedback off
// (shift 31) it is the sum's sign, (last + previous) >> 20. Operator 1 writes bus 0; buses 1..3
// start each sample at 0; operators 2..4 read and add to the buses that the algorithm routes
// them to, operator 4's sum being the sample. With the routing a constant, the buses live in
// registers.
template <int Algorithm, bool Add, bool Feedback>
[[gnu::always_inline]] inline void algorithmRun(AlgorithmState& state, uint32_t up, int32_t* out, uint32_t m,
                                                const uint32_t* phases, const unsigned char* const* levels) {
    constexpr const uint8_t* route = FmTables::algorithmRouting[Algorithm];
    constexpr uint32_t op2 = kRunSamples;
    constexpr uint32_t op3 = 2 * kRunSamples;
    constexpr uint32_t op4 = 3 * kRunSamples;
    int32_t last = state.last;
    int32_t previous = state.previous;
    int32_t sample = state.sample;
    const uint32_t* p = phases;
    const unsigned char* const* l = levels;
    uint32_t ahead = 0;
    if constexpr (Feedback) {
        ahead = p[0] + (static_cast<uint32_t>(previous) << up);
    }
    for (int32_t *o = out, *end = out + m; o != end; ++o, ++p, ++l) {
        int32_t b[4] = {};
        uint32_t phase1;
        if constexpr (Feedback) {
            // This sample's last output is the next one's previous: its part goes into the next
            // phase now (phases[m], read after the run's last sample, is set but not used).
            const uint32_t lastPart = static_cast<uint32_t>(last) << up;
            phase1 = ahead + lastPart;
            ahead = p[1] + lastPart;
        } else {
            phase1 = p[0] + static_cast<uint32_t>((last + previous) >> 20);
        }
        previous = last;
        last = operatorOutput(phase1, l[0]);
        b[0] = last;
        b[route[1]] += operatorOutput(p[op2] + (static_cast<uint32_t>(b[route[0]]) << 12), l[op2]);
        b[route[3]] += operatorOutput(p[op3] + (static_cast<uint32_t>(b[route[2]]) << 12), l[op3]);
        sample = b[route[5]] + operatorOutput(p[op4] + (static_cast<uint32_t>(b[route[4]]) << 12), l[op4]);
        *o = Add ? wrapAdd(*o, sample) : sample;
    }
    state.last = last;
    state.previous = previous;
    state.sample = sample;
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

// The operators' phases and levels are laid out run by run, then the algorithm's loop reads them.
template <bool Lfo, int Algorithm>
int32_t FmChannel::calcAlgorithm(int32_t* out, uint32_t n, bool add, const uint8_t* pmPositions,
                                 const uint8_t* amPositions) {
    OperatorRun ops[4] = {OperatorRun(operators[0]), OperatorRun(operators[1]), OperatorRun(operators[2]),
                          OperatorRun(operators[3])};
    AlgorithmState state{operators[0].out0, operators[0].out1, 0};
    const bool feedback = feedbackShift != 31;
    const auto up = feedback ? static_cast<uint32_t>(11 - feedbackShift) : 0u;
    // Row 0 of the LFO's pitch and amplitude tables is all zeros: a channel with no pitch
    // sensitivity, or an operator without amplitude modulation, takes the plain path's values.
    const bool pitchModulated = pmRow != FmTables::lfoPmTable[0];
    uint32_t phases[4 * kRunSamples];
    const unsigned char* levels[4 * kRunSamples];
    uint32_t pmRunEnds[kRunSamples];
    for (uint32_t done = 0; done < n; done += kRunSamples) {
        const uint32_t m = std::min(n - done, kRunSamples);
        if (Lfo && pitchModulated) {
            positionRuns(pmPositions + done, m, pmRunEnds);
        }
        for (uint32_t k = 0; k < 4; ++k) {
            if (Lfo && pitchModulated) {
                ops[k].phases<true>(phases + k * kRunSamples, m, pmRow, pmPositions + done, pmRunEnds);
            } else {
                ops[k].phases<false>(phases + k * kRunSamples, m, nullptr, nullptr, nullptr);
            }
            if (Lfo && ops[k].amplitudeModulated()) {
                ops[k].levels<true>(levels + k * kRunSamples, m, amPositions + done);
            } else {
                ops[k].levels<false>(levels + k * kRunSamples, m, nullptr);
            }
        }
        if (m < kRunSamples) {
            phases[m] = 0;
        }
        int32_t* const o = out + done;
        if (feedback) {
            if (add) {
                algorithmRun<Algorithm, true, true>(state, up, o, m, phases, levels);
            } else {
                algorithmRun<Algorithm, false, true>(state, up, o, m, phases, levels);
            }
        } else if (add) {
            algorithmRun<Algorithm, true, false>(state, up, o, m, phases, levels);
        } else {
            algorithmRun<Algorithm, false, false>(state, up, o, m, phases, levels);
        }
    }
    for (const OperatorRun& op : ops) {
        op.store();
    }
    operators[0].out0 = state.last;
    operators[0].out1 = state.previous;
    return state.sample;
}

template <bool Lfo>
int32_t FmChannel::calcBlock(int32_t* out, uint32_t n, bool add, const uint8_t* pmPositions,
                             const uint8_t* amPositions) {
    if (n == 0) {
        return 0;
    }
    using Block = int32_t (FmChannel::*)(int32_t*, uint32_t, bool, const uint8_t*, const uint8_t*);
    static constexpr Block algorithmBlockTable[8] = {
        &FmChannel::calcAlgorithm<Lfo, 0>, &FmChannel::calcAlgorithm<Lfo, 1>,
        &FmChannel::calcAlgorithm<Lfo, 2>, &FmChannel::calcAlgorithm<Lfo, 3>,
        &FmChannel::calcAlgorithm<Lfo, 4>, &FmChannel::calcAlgorithm<Lfo, 5>,
        &FmChannel::calcAlgorithm<Lfo, 6>, &FmChannel::calcAlgorithm<Lfo, 7>,
    };
    return (this->*algorithmBlockTable[algorithm & 7])(out, n, add, pmPositions, amPositions);
}

template int32_t FmChannel::calcBlock<false>(int32_t*, uint32_t, bool, const uint8_t*, const uint8_t*);
template int32_t FmChannel::calcBlock<true>(int32_t*, uint32_t, bool, const uint8_t*, const uint8_t*);

int32_t FmChannel::calc() {
    int32_t sample = 0;
    calcBlock<false>(&sample, 1, false, nullptr, nullptr);
    return sample;
}

int32_t FmChannel::calcLfo() {
    const auto pm = static_cast<uint8_t>(FmTables::lfoPmPosition);
    const auto am = static_cast<uint8_t>(FmTables::lfoAmPosition);
    int32_t sample = 0;
    calcBlock<true>(&sample, 1, false, &pm, &am);
    return sample;
}

}  // namespace quorv
