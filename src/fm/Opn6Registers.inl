// The YM2612's register decoder: what each action of the route table does (fm/Opn6Registers.cpp
// builds the table and heads it with the register map). Included by fm/Opn6Channel.hpp only.
#pragma once

namespace quorv {

template <typename DacWriter>
[[gnu::always_inline]] inline void Opn6Channel::applyRoute(RegisterRoute route, uint32_t data,
                                                           DacWriter&& writeDac) {
    switch (route.action) {
    case RegisterAction::SsgRegister:
        ssg.write(route.index, data);
        break;
    case RegisterAction::Lfo:
        writeLfo(data);
        break;
    case RegisterAction::TimerA:
        setTimerA(route.index, data);
        break;
    case RegisterAction::TimerB:
        setTimerB(data);
        break;
    case RegisterAction::TimerControl:
        setTimerControl(data);
        break;
    case RegisterAction::Key:
        writeKey(data);
        break;
    case RegisterAction::Reg29:
        reg29 = static_cast<int32_t>(data);
        break;
    case RegisterAction::Prescaler:
        setPrescaler(route.index);
        break;
    case RegisterAction::DetuneMultiple:
        operatorAt[route.index]->setDetuneMultiple(data);
        break;
    case RegisterAction::TotalLevel:
        operatorAt[route.index]->setTotalLevel(data, csmLatchesTotalLevel(route.channel));
        break;
    case RegisterAction::KeyScaleAttack:
        operatorAt[route.index]->setKeyScaleAttack(data);
        break;
    case RegisterAction::AmDecay:
        operatorAt[route.index]->setAmDecay(data);
        break;
    case RegisterAction::SustainRate:
        operatorAt[route.index]->setSustainRate(data);
        break;
    case RegisterAction::SustainRelease:
        operatorAt[route.index]->setSustainRelease(data);
        break;
    case RegisterAction::SsgEg:
        operatorAt[route.index]->setSsgEg(data);
        break;
    case RegisterAction::FnumLow:
        fnum[route.channel] = fnumLatch[route.channel] * 256u + data;
        channels[route.channel].setFNum(fnum[route.channel]);
        break;
    case RegisterAction::FnumLatch:
        fnumLatch[route.channel] = static_cast<uint8_t>(data);
        break;
    case RegisterAction::Ch3FnumLow:
        fnum[6 + route.index] = ch3FnumLatch[route.index] * 256u + data;
        break;
    case RegisterAction::Ch3FnumLatch:
        ch3FnumLatch[route.index] = static_cast<uint8_t>(data);
        break;
    case RegisterAction::FeedbackAlgorithm:
        channels[route.channel].setFeedback((data >> 3) & 7);
        channels[route.channel].setAlgorithm(data & 7);
        break;
    case RegisterAction::PanLfo:
        pan[route.channel] = static_cast<uint8_t>((data >> 6) & 3);
        channels[route.channel].setLfoSense(data);
        break;
    case RegisterAction::DacByte:
        writeDac(RegisterAction::DacByte, data);
        break;
    case RegisterAction::DacControl:
        writeDac(RegisterAction::DacControl, data);
        break;
    default:
        break;
    }
}

}  // namespace quorv
