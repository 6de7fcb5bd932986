#include "fm/FmChannel.hpp"

#include "common/IntegerOps.hpp"
#include "fm/FmTables.hpp"

namespace quorv {

namespace {

// ((phaseStepHigh * pm) >> 5) + phaseStep: the step scaled by about 1 + pm / 65536.
inline uint32_t lfoPhaseStep(const FmOperator& op, int32_t pm) {
    const int32_t delta = wrapMul(static_cast<int32_t>(op.phaseStepHigh), pm) >> 5;
    return static_cast<uint32_t>(delta) + static_cast<uint32_t>(op.phaseStep);
}

// One operator's changing values, held in locals across a block of samples; store() puts them
// back. The envelope step, rare, works on the operator itself.
class OperatorRun {
public:
    explicit OperatorRun(FmOperator& op)
        : op_(op), phase_(op.phase), egOut_(op.egOut), egCounter_(op.egCounter), egRate_(op.egRateValue),
          step_(static_cast<uint32_t>(op.phaseStep)), amTable_(op.amTable) {}

    // FmOperator::egTick: at most one envelope step per sample.
    void tick() {
        const uint32_t old = egCounter_;
        egCounter_ = old - egRate_;
        if (old <= egRate_) {
            op_.egCounter = egCounter_;
            op_.egStep();
            egCounter_ = op_.egCounter;
            egOut_ = op_.egOut;
            egRate_ = op_.egRateValue;
        }
    }
    template <bool Lfo>
    void advance(int32_t pm) {
        phase_ += Lfo ? lfoPhaseStep(op_, pm) : step_;
    }
    // The operator's output with its phase offset by modulation (both modulo 2^32, the sine
    // position in bits 19..28); am is the LFO's amplitude position.
    template <bool Lfo>
    int32_t output(uint32_t modulation, int32_t am) const {
        const uint32_t position = ((phase_ + modulation) >> 19) & 1023;
        const int32_t level = Lfo ? egOut_ + amTable_[am] : egOut_;
        return FmTables::amplitudeTable[FmTables::logSineTable[position] + level];
    }
    void store() const {
        op_.phase = phase_;
        op_.egOut = egOut_;
        op_.egCounter = egCounter_;
    }

private:
    FmOperator& op_;
    uint32_t phase_;
    int32_t egOut_;
    uint32_t egCounter_;
    uint32_t egRate_;
    uint32_t step_;
    const int32_t* amTable_;
};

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
        sounding = sounding || op.egPhase != kEgOff;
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
// buses live in registers.
template <bool Lfo, int Algorithm>
void FmChannel::calcAlgorithm(int32_t* out, uint32_t n, const uint8_t* pmPositions, const uint8_t* amPositions) {
    constexpr const uint8_t* route = FmTables::algorithmRouting[Algorithm];
    OperatorRun op1(operators[0]);
    OperatorRun op2(operators[1]);
    OperatorRun op3(operators[2]);
    OperatorRun op4(operators[3]);
    const int32_t shift = feedbackShift;
    int32_t last = operators[0].out0;
    int32_t previous = operators[0].out1;
    int32_t b[4] = {};
    for (uint32_t i = 0; i < n; ++i) {
        int32_t pm = 0;
        int32_t am = 0;
        if constexpr (Lfo) {
            pm = pmRow[pmPositions[i]];
            am = amPositions[i];
        }
        b[1] = 0;
        b[2] = 0;
        b[3] = 0;
        op1.tick();
        const int32_t feedback = wrapShl(last + previous, 11) >> shift;
        previous = last;
        op1.advance<Lfo>(pm);
        last = op1.output<Lfo>(static_cast<uint32_t>(feedback), am);
        b[0] = last;
        op2.tick();
        op2.advance<Lfo>(pm);
        b[route[1]] += op2.output<Lfo>(static_cast<uint32_t>(b[route[0]]) << 12, am);
        op3.tick();
        op3.advance<Lfo>(pm);
        b[route[3]] += op3.output<Lfo>(static_cast<uint32_t>(b[route[2]]) << 12, am);
        op4.tick();
        op4.advance<Lfo>(pm);
        out[i] = b[route[5]] + op4.output<Lfo>(static_cast<uint32_t>(b[route[4]]) << 12, am);
    }
    op1.store();
    op2.store();
    op3.store();
    op4.store();
    operators[0].out0 = last;
    operators[0].out1 = previous;
}

template <bool Lfo>
void FmChannel::calcBlock(int32_t* out, uint32_t n, const uint8_t* pmPositions, const uint8_t* amPositions) {
    if (n == 0) {
        return;
    }
    using Block = void (FmChannel::*)(int32_t*, uint32_t, const uint8_t*, const uint8_t*);
    static constexpr Block byAlgorithm[8] = {
        &FmChannel::calcAlgorithm<Lfo, 0>, &FmChannel::calcAlgorithm<Lfo, 1>, &FmChannel::calcAlgorithm<Lfo, 2>,
        &FmChannel::calcAlgorithm<Lfo, 3>, &FmChannel::calcAlgorithm<Lfo, 4>, &FmChannel::calcAlgorithm<Lfo, 5>,
        &FmChannel::calcAlgorithm<Lfo, 6>, &FmChannel::calcAlgorithm<Lfo, 7>,
    };
    (this->*byAlgorithm[algorithm & 7])(out, n, pmPositions, amPositions);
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
