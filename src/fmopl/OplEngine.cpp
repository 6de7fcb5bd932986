#include "fmopl/OplEngine.hpp"

#include <cmath>
#include <cstdlib>
#include <new>

#include "common/IntegerOps.hpp"
#include "common/ProcessRandom.hpp"
#include "fmopl/OplSharedTables.hpp"

namespace quorv {

namespace {

constexpr double kOneSeventySecond = 0.013888888888888888;  // the chip runs one sample per 72 clocks

int32_t truncated(double v) { return static_cast<int32_t>(v); }

// Oscillator increment per output sample for a frequency of hz * clock / 3600000.
uint32_t oscillatorIncrement(int32_t clock, int32_t rate, double hz) {
    if (rate == 0) {
        return 0;
    }
    const double v = ((clock * 2.7777777777777776e-07) * (4294967296.0 / rate)) * hz;
    return static_cast<uint32_t>(static_cast<int64_t>(v));
}

void buildRateTables(OplEngine& e) {
    for (int i = 0; i < 4; ++i) {
        e.attackRateTable[i] = 0;
        e.decayRateTable[i] = 0;
    }
    for (int i = 4; i <= 60; ++i) {
        double r = e.clockRatio;
        if (i < 60) {
            r = r * (1.0 + (i & 3) * 0.25);
        }
        r = r * std::ldexp(1.0, (i >> 2) - 1);
        r = r * 268435456.0;
        e.attackRateTable[i] = truncated(r / 141280);
        e.decayRateTable[i] = truncated(r / 1956000);
    }
    for (int i = 60; i < 76; ++i) {
        e.attackRateTable[i] = 0x0FFFFFFF;
        e.decayRateTable[i] = e.decayRateTable[60];
    }
}

// The step a slot releases with after key-off: the YM2413 sustain rate, the slot's own release
// rate for sustained tones, the fixed percussive rate otherwise.
int32_t keyOffStep(const OplSlot& s) {
    if (s.sustainOn != 0) {
        return s.sustainReleaseStep;
    }
    return s.sustainedType != 0 ? s.releaseStep : s.percussiveReleaseStep;
}

void keyOnSlot(OplSlot& s) {
    s.phasePos = 0;
    s.egPhase = OplEgPhase::Attack;
    s.egStep = s.attackStep;
    s.egCounter = 0;
    s.egTarget = envDecayStart;
}

void keyOffSlot(OplSlot& s) {
    if (s.egPhase == OplEgPhase::Release) {
        return;
    }
    s.egPhase = OplEgPhase::Release;
    // A slot still attacking releases from full level; a parked one stays parked.
    if (s.egCounter < envDecayStart) {
        s.egCounter = envDecayStart;
    }
    s.egTarget = envOff;
    s.egStep = keyOffStep(s);
}

void refreshSlot(const OplChannel& ch, OplSlot& s) {
    s.phaseInc = static_cast<uint32_t>(wrapMul(ch.baseInc, s.multiplier));
    const uint8_t k = static_cast<uint8_t>(ch.keyCode >> s.rateKeyShift);
    if (k != s.rateKey) {
        s.rateKey = k;
        s.attackStep = s.attackRow[k];
        s.decayStep = s.decayRow[k];
        s.releaseStep = s.releaseRow[k];
        s.percussiveReleaseStep = s.percussiveReleaseRow[k];
        s.sustainReleaseStep = s.sustainReleaseRow[k];
    }
    s.scaledLevel = s.totalLevel + (ch.keyScaleLevel >> s.levelKeyShift);
}

void updateFrequency(const OplEngine& e, OplChannel& ch, int32_t f) {
    if (f == ch.frequencyReg) {
        return;
    }
    ch.frequencyReg = f;
    ch.keyScaleLevel = keyScaleTable[f >> 6];
    ch.baseInc = e.phaseIncTable[f & 0x3FF] >> (7 - (f >> 10));
    ch.keyCode = static_cast<uint8_t>(f >> 9);
    refreshSlot(ch, ch.slots[0]);
    refreshSlot(ch, ch.slots[1]);
}

void updatePending(OplEngine& e) {
    const uint8_t before = e.statusFlags & 0x80;
    if ((e.statusFlags & e.statusMask & 0x7F) != 0) {
        e.statusFlags |= 0x80;
    } else {
        e.statusFlags &= 0x7F;
    }
    const uint8_t after = e.statusFlags & 0x80;
    if (before != after && e.interruptHook != nullptr) {
        e.interruptHook(e.interruptHookUser, after != 0);
    }
}

void reportTimer(const OplEngine& e, int timer, uint8_t on, int32_t count) {
    if (e.timerHook != nullptr) {
        e.timerHook(e.timerHookUser, timer, on != 0 ? count * e.timerUnit : 0.0);
    }
}

void writeTimerControl(OplEngine& e, int value) {
    if ((value & 0x80) != 0) {
        e.statusFlags &= 0x80;
        updatePending(e);
        return;
    }
    e.statusFlags = static_cast<uint8_t>(e.statusFlags & ~(value & 0x78));
    e.statusMask = static_cast<uint8_t>((~value & 0x78) | 1);
    updatePending(e);
    const uint8_t on1 = static_cast<uint8_t>(value & 1);
    if (on1 != e.timer1On) {
        e.timer1On = on1;
        reportTimer(e, 0, on1, e.timer1Count);
    }
    const uint8_t on2 = static_cast<uint8_t>((value >> 1) & 1);
    if (on2 != e.timer2On) {
        e.timer2On = on2;
        reportTimer(e, 1, on2, e.timer2Count);
    }
}

void writeRhythm(OplEngine& e, int value) {
    const int changed = value ^ e.rhythmReg;
    e.tremoloDepth = (value & 0x80) != 0 ? 512 : 0;
    e.vibratoDepth = (value & 0x40) != 0 ? 512 : 0;
    e.rhythmReg = static_cast<uint8_t>(value & 0x3F);
    if ((value & 0x20) == 0) {
        return;
    }
    OplChannel& bassDrum = e.channelTable[6];
    OplChannel& hatSnare = e.channelTable[7];
    OplChannel& tomCymbal = e.channelTable[8];
    struct DrumKey {
        int bit;
        OplSlot* first;
        OplSlot* second;
    };
    const DrumKey drums[] = {
        {0x10, &bassDrum.slots[0], &bassDrum.slots[1]},
        {0x08, &hatSnare.slots[1], nullptr},
        {0x04, &tomCymbal.slots[0], nullptr},
        {0x02, &tomCymbal.slots[1], nullptr},
        {0x01, &hatSnare.slots[0], nullptr},
    };
    for (const DrumKey& d : drums) {
        if ((changed & d.bit) == 0) {
            continue;
        }
        const bool on = (value & d.bit) != 0;
        if (on && d.bit == 0x10) {
            bassDrum.modulatorHistory[0] = 0;
            bassDrum.modulatorHistory[1] = 0;
        }
        if (on) {
            keyOnSlot(*d.first);
            if (d.second != nullptr) {
                keyOnSlot(*d.second);
            }
        } else {
            keyOffSlot(*d.first);
            if (d.second != nullptr) {
                keyOffSlot(*d.second);
            }
        }
    }
}

void writeKeyFrequency(OplEngine& e, OplChannel& ch, int value) {
    ch.slots[0].sustainOn = 0;
    ch.slots[1].sustainOn = static_cast<uint8_t>(value & 0x40);
    const uint8_t key = static_cast<uint8_t>((value >> 5) & 1);
    if (key != ch.keyOn) {
        ch.keyOn = key;
        if (key != 0) {
            ch.modulatorHistory[0] = 0;
            ch.modulatorHistory[1] = 0;
            keyOnSlot(ch.slots[0]);
            keyOnSlot(ch.slots[1]);
        } else {
            keyOffSlot(ch.slots[0]);
            keyOffSlot(ch.slots[1]);
        }
    }
    updateFrequency(e, ch, ((value & 0x1F) << 8) | (ch.frequencyReg & 0xFF));
}

void writeConnection(OplChannel& ch, int value) {
    const int f = (value >> 1) & 7;
    ch.feedbackShift = static_cast<uint8_t>(f != 0 ? 9 - f : 0);
    ch.additive = static_cast<uint8_t>(value & 1);
    ch.modulatorSink = ch.additive != 0 ? OplChannel::mixSum : OplChannel::phaseModSum;
    ch.carrierSink = OplChannel::mixSum;
}

void writeSlot(OplEngine& e, int address, int value) {
    const int index = slotIndexTable[address & 0x1F];
    if (index < 0) {
        return;
    }
    OplChannel& ch = e.channelTable[index / 2];
    OplSlot& s = ch.slots[index % 2];
    switch (address & 0xE0) {
    case 0x20:
        s.multiplier = opMultipleTable[value & 0x0F];
        s.rateKeyShift = (value & 0x10) != 0 ? 0 : 2;
        s.sustainedType = static_cast<uint8_t>((value >> 5) & 1);
        s.vibratoOn = static_cast<uint8_t>(value & 0x40);
        s.tremoloOn = static_cast<uint8_t>(value & 0x80);
        refreshSlot(ch, s);
        break;
    case 0x40:
        s.levelKeyShift = static_cast<uint8_t>(3 - (value >> 6));
        s.totalLevel = (value & 0x3F) * 32;
        s.scaledLevel = s.totalLevel + (ch.keyScaleLevel >> s.levelKeyShift);
        break;
    case 0x60: {
        const int a = value >> 4;
        const int d = value & 0x0F;
        s.attackRow = a != 0 ? e.attackRateTable + a * 4 : OplSharedTables::zeroRateRow;
        s.attackStep = s.attackRow[s.rateKey];
        if (s.egPhase == OplEgPhase::Attack) {
            s.egStep = s.attackStep;
        }
        s.decayRow = d != 0 ? e.decayRateTable + d * 4 : OplSharedTables::zeroRateRow;
        s.decayStep = s.decayRow[s.rateKey];
        if (s.egPhase == OplEgPhase::Decay) {
            s.egStep = s.decayStep;
        }
        break;
    }
    case 0x80: {
        s.sustainLevel = opSustainLevelTable[value >> 4];
        if (s.egPhase == OplEgPhase::Decay) {
            s.egTarget = s.sustainLevel;
        }
        s.releaseRow = e.decayRateTable + (value & 0x0F) * 4;
        s.releaseStep = s.releaseRow[s.rateKey];
        s.percussiveReleaseRow = e.decayRateTable + OplEngine::percussiveReleaseIndex;
        s.percussiveReleaseStep = s.percussiveReleaseRow[s.rateKey];
        s.sustainReleaseRow = e.decayRateTable + OplEngine::sustainReleaseIndex;
        s.sustainReleaseStep = s.sustainReleaseRow[s.rateKey];
        if (s.egPhase == OplEgPhase::Sustain) {
            s.egStep = s.sustainedType != 0 ? 0 : s.releaseStep;
        } else if (s.egPhase == OplEgPhase::Release) {
            s.egStep = keyOffStep(s);
        }
        break;
    }
    case 0xE0:
        if (e.waveSelectEnabled != 0) {
            s.waveform = static_cast<uint8_t>(value & 3);
        }
        break;
    default:
        break;
    }
}

void writeControl(OplEngine& e, int address, int value) {
    switch (address) {
    case 0x01:
        if ((e.capabilities & 1) != 0) {
            e.waveSelectEnabled = static_cast<uint8_t>(value & 0x20);
            if (e.waveSelectEnabled == 0) {
                for (OplChannel& ch : e.channelTable) {
                    ch.slots[0].waveform = 0;
                    ch.slots[1].waveform = 0;
                }
            }
        }
        break;
    case 0x02:
        e.timer1Count = (256 - value) * 4;
        break;
    case 0x03:
        e.timer2Count = (256 - value) * 16;
        break;
    case 0x04:
        writeTimerControl(e, value);
        break;
    default:
        // 0x00 and 0x05-0x1F, keyboard split and composite-sine mode included, do nothing.
        break;
    }
}

}  // namespace

OplEngine* OplEngine::create(uint8_t capabilities, ClockHz clockHz, RateHz rateHz) {
    const auto clock = static_cast<int32_t>(clockHz.hz);
    const auto rate = static_cast<int32_t>(rateHz.hz);
    void* storage = OplSharedTables::allocate(sizeof(OplEngine));
    if (storage == nullptr) {
        return nullptr;
    }
    OplSharedTables::acquire();
    OplEngine* e = new (storage) OplEngine{};
    e->capabilities = capabilities;
    e->clock = clock;
    e->rate = rate;
    e->channelCount = 9;
    e->clockRatio = rate == 0 ? 0.0 : (static_cast<double>(clock) / rate) * kOneSeventySecond;
    e->timerUnit = 1.0 / (clock * kOneSeventySecond);
    buildRateTables(*e);
    for (int i = 0; i < 1024; ++i) {
        e->phaseIncTable[i] = truncated(i * e->clockRatio * 1024.0);
    }
    e->tremoloInc = oscillatorIncrement(clock, rate, 3.7);
    e->vibratoInc = oscillatorIncrement(clock, rate, 6.4);
    e->random = &ProcessRandom::shared();
    e->reset();
    return e;
}

void OplEngine::destroy(OplEngine* engine) {
    if (engine == nullptr) {
        return;
    }
    OplSharedTables::release();
    engine->~OplEngine();
    std::free(engine);
}

void OplEngine::reset() {
    statusFlags &= 0x80;
    updatePending(*this);
    for (int a = 0x01; a <= 0x04; ++a) {
        writeRegister(a, 0);
    }
    for (int a = 0xFF; a >= 0x20; --a) {
        writeRegister(a, 0);
    }
    // Drum slots keyed through 0xBD are not keyed off by the writes above, so every slot is put
    // in Release as well as parked: a later rate or sustain-level write cannot revive it.
    for (OplChannel& ch : channelTable) {
        for (OplSlot& s : ch.slots) {
            s.waveform = 0;
            s.egCounter = envOff;
            s.egTarget = envOffLimit;
            s.egStep = 0;
            s.egPhase = OplEgPhase::Release;
        }
    }
}

// The register decoder. Register map (slot rows: the low five address bits name one of 18
// slots, 00-02, 08-0A, 10-12 the modulators of channels 1-9 and +3 their carriers; 06, 07, 0E,
// 0F and 16-1F are no slot; channel rows: +0..+8 are channels 1-9):
//
//   addr     bits      field                 drives
//   01       --x-----  waveform select       lets E0-F5 choose waveforms; clearing it sets sine
//                                            on every slot
//   02       xxxxxxxx  timer 1               timer 1's period, reported through the timer hook
//   03       xxxxxxxx  timer 2               timer 2's period, likewise
//   04       x-------  status reset          clears the status flags, nothing else
//   04       -xxxx---  flag masks            clear those flags and keep them off the interrupt
//   04       ------xx  timer 2, timer 1 on   start or stop the timers (the hook is told)
//   20-35    x-------  tremolo               the slot takes the tremolo oscillator's level
//   20-35    -x------  vibrato               the slot takes the vibrato oscillator's pitch
//   20-35    --x-----  sustained type        hold at the sustain level until key off
//   20-35    ---x----  key scale rate        how much the key code raises the envelope rates
//   20-35    ----xxxx  multiple              the slot's frequency multiple
//   40-55    xx------  key scale level       attenuation that grows with pitch
//   40-55    --xxxxxx  total level           the slot's attenuation, 0.75 dB steps
//   60-75    xxxx----  attack rate           the envelope's attack
//   60-75    ----xxxx  decay rate            the decay down to the sustain level
//   80-95    xxxx----  sustain level         where the decay ends
//   80-95    ----xxxx  release rate          the release after key off
//   A0-A8    xxxxxxxx  F-number low          the channel's phase increment
//   B0-B8    -x------  sustain               the carrier's key-off release at the sustain rate
//   B0-B8    --x-----  key                   keys both slots on (restarting them) or off
//   B0-B8    ---xxx--  block                 the octave
//   B0-B8    ------xx  F-number high         the channel's phase increment
//   BD       xx------  depths                tremolo (bit 7) and vibrato (bit 6) deep or shallow
//   BD       --x-----  rhythm mode           channels 7-9 play the drums
//   BD       ---xxxxx  drum keys             bass drum, snare, tom-tom, cymbal, hi-hat
//   C0-C8    ----xxx-  feedback              the modulator's self-modulation
//   C0-C8    -------x  connection            0: 1 -> 2 -> out; 1: 1 + 2 -> out
//   E0-F5    ------xx  waveform              sine, half sine, absolute sine, pulsed sine
// Every other address is ignored, 0x00 and 0x05-0x1F included.
void OplEngine::writeRegister(int address, int value) {
    address &= 0xFF;
    value &= 0xFF;
    switch (address & 0xE0) {
    case 0x00:
        writeControl(*this, address, value);
        return;
    case 0xA0: {
        if (address == 0xBD) {
            writeRhythm(*this, value);
            return;
        }
        const int c = address & 0x0F;
        if (c >= 9) {
            return;
        }
        OplChannel& ch = channelTable[c];
        if ((address & 0x10) == 0) {
            updateFrequency(*this, ch, (ch.frequencyReg & 0x1F00) | value);
        } else {
            writeKeyFrequency(*this, ch, value);
        }
        return;
    }
    case 0xC0: {
        const int c = address & 0x0F;
        if (c < 9) {
            writeConnection(channelTable[c], value);
        }
        return;
    }
    default:
        writeSlot(*this, address, value);
        return;
    }
}

}  // namespace quorv
