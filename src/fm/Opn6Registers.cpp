// The YM2612's route table: for each of the 512 addresses, the action a write takes and the
// channel and operator it reaches (the actions themselves are in fm/Opn6Registers.inl).
//
// Register map. Port 0 is 0x000-0x0FF, port 1 0x100-0x1FF; port 1 has only the channel
// registers, for channels 4-6. In the channel rows, +0/+1/+2 are channels 1-3 (4-6 on port 1)
// and +3 is no channel; in the operator rows, +0/+4/+8/+C are operators 1/3/2/4.
//
//   addr     bits      field                 drives
//   00-0F    xxxxxxxx  SSG registers         stored in the SSG block (it makes no sound here)
//   22       ----x---  LFO enable            the LFO; turning it on or off restarts its counter
//   22       -----xxx  LFO rate              the LFO's phase step (OpnBase::lfoStepTable)
//   24       xxxxxxxx  timer A high          timer A's period, its upper eight bits
//   25       ------xx  timer A low           timer A's period, its lower two bits
//   26       xxxxxxxx  timer B               timer B's period
//   27       xx------  channel 3 mode        nonzero: channel 3's operators 1-3 take the F-numbers
//                                            of A8-AE; bit 7 (CSM): total levels wait in latches
//   27       --xx----  reset B / reset A     clear the status flags of timer B / A
//   27       ----xxxx  enable B/A, load B/A  the timers' bookkeeping (no timer runs)
//   28       xxxx----  operator keys         bit 4 + n keys operator n + 1 on (1) or off (0)
//   28       -----xxx  channel               0-2: channels 1-3, 4-6: channels 4-6, 3 and 7: none
//   29       x-------  channels 4-6 on       channels 4-6 are rendered only while set
//   29       -xxxxxxx  interrupt enables     with the status flags, the interrupt line
//   2A       xxxxxxxx  DAC byte              one unsigned byte of the frame's DAC stream
//   2B       x-------  DAC enable            the DAC takes channel 6's fourth operator's place
//   2D-2F    --------  prescaler             a write selects prescaler 0, 1 or 2 (the rates)
//   30-3E    -xxx----  detune                the operator's frequency offset by key code
//   30-3E    ----xxxx  multiple              the operator's frequency multiple (0 = one half)
//   40-4E    -xxxxxxx  total level           the operator's attenuation (0-127)
//   50-5E    xx------  key scale             how much the key code raises the envelope rates
//   50-5E    ---xxxxx  attack rate           the envelope's attack
//   60-6E    x-------  AM enable             the LFO's amplitude modulation on this operator
//   60-6E    ---xxxxx  decay rate            the first decay, down to the sustain level
//   70-7E    ---xxxxx  sustain rate          the second decay, below the sustain level
//   80-8E    xxxx----  sustain level         where the first decay ends
//   80-8E    ----xxxx  release rate          the release after key off
//   90-9E    ----xxxx  SSG-EG                stored only
//   A0-A2    xxxxxxxx  F-number low          with the latch (A4), the channel's block/F-number
//   A4-A6    --xxxxxx  block, F-number high  latched until the next write to A0-A2
//   A8-AA    xxxxxxxx  ch3 F-number low      channel 3's operators 3/1/2 in its special mode
//   AC-AE    --xxxxxx  ch3 block, F high     latched until the next write to A8-AA (port 0 only)
//   B0-B2    --xxx---  feedback              operator 1's self-modulation
//   B0-B2    -----xxx  algorithm             how the four operators connect (FmTables)
//   B4-B6    xx------  left, right           the channel's pan
//   B4-B6    --xx----  AM sensitivity        the depth of the LFO's amplitude modulation
//   B4-B6    -----xxx  PM sensitivity        the depth of the LFO's pitch modulation
#include <array>
#include <cstdint>

#include "fm/Opn6Channel.hpp"

namespace quorv {

namespace {

using Route = Opn6Channel::RegisterRoute;
using Action = Opn6Channel::RegisterAction;

constexpr Route route(Action action, uint32_t channel = 0, uint32_t index = 0) {
    return Route{action, static_cast<uint8_t>(channel), static_cast<uint8_t>(index), 0};
}

// Port 0 below 0x30: the SSG block and the chip's own registers.
constexpr Route chipRegisterRoute(uint32_t reg) {
    if (reg < 0x10) {
        return route(Action::SsgRegister, 0, reg);
    }
    switch (reg) {
    case 0x22:
        return route(Action::Lfo);
    case 0x24:
    case 0x25:
        return route(Action::TimerA, 0, reg & 1);
    case 0x26:
        return route(Action::TimerB);
    case 0x27:
        return route(Action::TimerControl);
    case 0x28:
        return route(Action::Key);
    case 0x29:
        return route(Action::Reg29);
    case 0x2A:
        return route(Action::DacByte);
    case 0x2B:
        return route(Action::DacControl);
    case 0x2D:
    case 0x2E:
    case 0x2F:
        return route(Action::Prescaler, 0, reg - 0x2D);
    default:
        return route(Action::Ignore);
    }
}

// 0x30 and up on either port; offset 3 of each row of four is no channel. Port 1 addresses
// channels 4-6 and has no special F-numbers. Address offsets +0, +4, +8, +C address operators
// 1, 3, 2, 4.
constexpr Route channelRegisterRoute(uint32_t reg, bool port0) {
    constexpr Action operatorActionTable[7] = {Action::DetuneMultiple, Action::TotalLevel,
                                               Action::KeyScaleAttack, Action::AmDecay,
                                               Action::SustainRate,    Action::SustainRelease,
                                               Action::SsgEg};
    constexpr uint32_t operatorOfOffsetTable[4] = {0, 2, 1, 3};
    const uint32_t offset = reg & 3;
    const uint32_t channel = port0 ? offset : offset + 3;
    if (offset == 3) {
        return route(Action::Ignore);
    }
    if (reg < 0xA0) {
        return route(operatorActionTable[(reg >> 4) - 3], channel,
                     channel * 4 + operatorOfOffsetTable[(reg >> 2) & 3]);
    }
    switch (reg & 0xFC) {
    case 0xA0:
        return route(Action::FnumLow, channel);
    case 0xA4:
        return route(Action::FnumLatch, channel);
    case 0xA8:
        return route(port0 ? Action::Ch3FnumLow : Action::Ignore, 0, offset);
    case 0xAC:
        return route(port0 ? Action::Ch3FnumLatch : Action::Ignore, 0, offset);
    case 0xB0:
        return route(Action::FeedbackAlgorithm, channel);
    case 0xB4:
        return route(Action::PanLfo, channel);
    default:
        return route(Action::Ignore);
    }
}

// Port 1 has nothing below 0x30: no SSG, timer, key, prescaler or DAC registers.
constexpr std::array<Route, 512> buildRegisterRoutes() {
    std::array<Route, 512> table{};
    for (uint32_t addr = 0; addr < 512; ++addr) {
        const uint32_t reg = addr & 0xFF;
        const bool port0 = addr < 0x100;
        if (reg >= 0x30) {
            table[addr] = channelRegisterRoute(reg, port0);
        } else {
            table[addr] = port0 ? chipRegisterRoute(reg) : route(Action::Ignore);
        }
    }
    return table;
}

}  // namespace

const std::array<Opn6Channel::RegisterRoute, 512> Opn6Channel::registerRouteTable = buildRegisterRoutes();

}  // namespace quorv
