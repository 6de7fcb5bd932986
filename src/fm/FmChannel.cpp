#include "fm/FmChannel.hpp"

#include "common/IntegerOps.hpp"
#include "fm/FmTables.hpp"

namespace quorv {

namespace {

// Sine position of a phase offset by a modulation term, both taken modulo 2^32.
inline uint32_t sinePosition(uint32_t phase, uint32_t modulation) {
    return ((phase + modulation) >> 19) & 1023;
}

inline int32_t operatorOutput(const FmOperator& op, uint32_t position) {
    return FmTables::amplitudeTable[FmTables::logSineTable[position] + op.egOut];
}

inline int32_t operatorOutputLfo(const FmOperator& op, uint32_t position) {
    return FmTables::amplitudeTable[FmTables::logSineTable[position] + op.egOut +
                                    op.amTable[FmTables::lfoAmPosition]];
}

// ((phaseStepHigh * pm) >> 5) + phaseStep: the step scaled by about 1 + pm / 65536.
inline uint32_t lfoPhaseStep(const FmOperator& op, int32_t pm) {
    const int32_t delta = wrapMul(static_cast<int32_t>(op.phaseStepHigh), pm) >> 5;
    return static_cast<uint32_t>(delta) + static_cast<uint32_t>(op.phaseStep);
}

// Operator 1's self-modulation from its last two outputs, an arithmetic shift of a 21-bit sum.
inline int32_t feedbackTerm(FmOperator& op, int32_t shift) {
    const int32_t a = op.out0;
    const int32_t b = op.out1;
    op.out1 = a;
    return wrapShl(a + b, 11) >> shift;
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

void FmChannel::setFeedback(uint32_t fb) {
    feedbackShift = FmTables::feedbackShiftTable[fb & 7];
}

void FmChannel::setAlgorithm(uint32_t alg) {
    const uint8_t* route = FmTables::algorithmRouting[alg & 7];
    modInput[0] = &bus[route[0]];
    outBus[0] = &bus[route[1]];
    modInput[1] = &bus[route[2]];
    outBus[1] = &bus[route[3]];
    modInput[2] = &bus[route[4]];
    outBus[2] = &bus[route[5]];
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

int32_t FmChannel::calc() {
    bus[1] = 0;
    bus[2] = 0;
    bus[3] = 0;

    FmOperator& op1 = operators[0];
    op1.egTick();
    const int32_t feedback = feedbackTerm(op1, feedbackShift);
    op1.phase += static_cast<uint32_t>(op1.phaseStep);
    const int32_t out1 = operatorOutput(op1, sinePosition(op1.phase, static_cast<uint32_t>(feedback)));
    op1.out0 = out1;
    bus[0] = out1;

    FmOperator& op2 = operators[1];
    op2.egTick();
    op2.phase += static_cast<uint32_t>(op2.phaseStep);
    *outBus[0] += operatorOutput(op2, sinePosition(op2.phase, static_cast<uint32_t>(*modInput[0]) << 12));

    FmOperator& op3 = operators[2];
    op3.egTick();
    op3.phase += static_cast<uint32_t>(op3.phaseStep);
    *outBus[1] += operatorOutput(op3, sinePosition(op3.phase, static_cast<uint32_t>(*modInput[1]) << 12));

    FmOperator& op4 = operators[3];
    op4.egTick();
    op4.phase += static_cast<uint32_t>(op4.phaseStep);
    return *outBus[2] + operatorOutput(op4, sinePosition(op4.phase, static_cast<uint32_t>(*modInput[2]) << 12));
}

int32_t FmChannel::calcLfo() {
    bus[1] = 0;
    bus[2] = 0;
    bus[3] = 0;
    const int32_t pm = pmRow[FmTables::lfoPmPosition];

    FmOperator& op1 = operators[0];
    op1.egTick();
    const int32_t feedback = feedbackTerm(op1, feedbackShift);
    op1.phase += lfoPhaseStep(op1, pm);
    const int32_t out1 = operatorOutputLfo(op1, sinePosition(op1.phase, static_cast<uint32_t>(feedback)));
    op1.out0 = out1;
    bus[0] = out1;

    FmOperator& op2 = operators[1];
    op2.egTick();
    op2.phase += lfoPhaseStep(op2, pm);
    *outBus[0] += operatorOutputLfo(op2, sinePosition(op2.phase, static_cast<uint32_t>(*modInput[0]) << 12));

    FmOperator& op3 = operators[2];
    op3.egTick();
    op3.phase += lfoPhaseStep(op3, pm);
    *outBus[1] += operatorOutputLfo(op3, sinePosition(op3.phase, static_cast<uint32_t>(*modInput[1]) << 12));

    FmOperator& op4 = operators[3];
    op4.egTick();
    op4.phase += lfoPhaseStep(op4, pm);
    return *outBus[2] +
           operatorOutputLfo(op4, sinePosition(op4.phase, static_cast<uint32_t>(*modInput[2]) << 12));
}

}  // namespace quorv
