// The YM2612's register decoder: what each action of the route table does (fm/Opn6Registers.cpp
// builds the table and heads it with the register map). Included by fm/Opn6Channel.hpp only.
#pragma once

namespace quorv {

template <typename DacWriter>
[[gnu::always_inline]] inline void Opn6Channel::applyRoute(RegisterRoute route, uint32_t data, DacWriter&& writeDac) {
    switch (route.action) {
    case kSsgRegister:
        ssg.write(route.index, data);
        break;
    case kLfo:
        writeLfo(data);
        break;
    case kTimerA:
        setTimerA(route.index, data);
        break;
    case kTimerB:
        setTimerB(data);
        break;
    case kTimerControl:
        setTimerControl(data);
        break;
    case kKey:
        writeKey(data);
        break;
    case kReg29:
        reg29 = static_cast<int32_t>(data);
        break;
    case kPrescaler:
        setPrescaler(route.index);
        break;
    case kDetuneMultiple:
        operatorAt[route.index]->setDetuneMultiple(data);
        break;
    case kTotalLevel:
        operatorAt[route.index]->setTotalLevel(data, csmLatchesTotalLevel(route.channel));
        break;
    case kKeyScaleAttack:
        operatorAt[route.index]->setKeyScaleAttack(data);
        break;
    case kAmDecay:
        operatorAt[route.index]->setAmDecay(data);
        break;
    case kSustainRate:
        operatorAt[route.index]->setSustainRate(data);
        break;
    case kSustainRelease:
        operatorAt[route.index]->setSustainRelease(data);
        break;
    case kSsgEg:
        operatorAt[route.index]->setSsgEg(data);
        break;
    case kFnumLow:
        fnum[route.channel] = fnumLatch[route.channel] * 256u + data;
        channels[route.channel].setFNum(fnum[route.channel]);
        break;
    case kFnumLatch:
        fnumLatch[route.channel] = static_cast<uint8_t>(data);
        break;
    case kCh3FnumLow:
        fnum[6 + route.index] = ch3FnumLatch[route.index] * 256u + data;
        break;
    case kCh3FnumLatch:
        ch3FnumLatch[route.index] = static_cast<uint8_t>(data);
        break;
    case kFeedbackAlgorithm:
        channels[route.channel].setFeedback((data >> 3) & 7);
        channels[route.channel].setAlgorithm(data & 7);
        break;
    case kPanLfo:
        pan[route.channel] = static_cast<uint8_t>((data >> 6) & 3);
        channels[route.channel].setLfoSense(data);
        break;
    case kDacByte:
        writeDac(kDacByte, data);
        break;
    case kDacControl:
        writeDac(kDacControl, data);
        break;
    default:
        break;
    }
}

}  // namespace quorv
