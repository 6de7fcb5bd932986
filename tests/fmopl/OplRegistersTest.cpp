#include <gtest/gtest.h>

#include "OplTestEngine.hpp"

namespace quorv {
namespace {

using test::generate;
using test::slotOffsetTable;
using test::write;

class OplRegisters : public ::testing::Test {
protected:
    test::EnginePtr engine = test::makeEngine();
    OplEngine* e = engine.get();
    OplChannel& ch(int c) { return e->channelTable[c]; }
    OplSlot& slot(int c, int s) { return e->channelTable[c].slots[s]; }
};

TEST_F(OplRegisters, AddressesWithoutAFunctionChangeNothing) {
    write(e, 0x01, 0x20);
    const int ignored[] = {0x00, 0x05, 0x08, 0x1F, 0x26, 0x27, 0x2E, 0x2F, 0x36, 0x3F, 0x46, 0x5F, 0x66,
                           0x7E, 0x87, 0x9F, 0xA9, 0xAF, 0xB9, 0xBC, 0xBE, 0xBF, 0xC9, 0xCF, 0xD9, 0xE6, 0xF6, 0xFF};
    for (int a : ignored) {
        const auto before = test::snapshot(e);
        write(e, a, 0xFF);
        EXPECT_EQ(test::snapshot(e), before) << std::hex << a;
    }
}

TEST_F(OplRegisters, SlotAddressesReachTheirSlots) {
    // Each slot address gets its own multiple; the carrier sits 3 above its modulator.
    for (int c = 0; c < 9; ++c) {
        write(e, 0x20 + slotOffsetTable[c], c % 16);
        write(e, 0x23 + slotOffsetTable[c], (c + 7) % 16);
    }
    for (int c = 0; c < 9; ++c) {
        EXPECT_EQ(slot(c, 0).multiplier, opMultipleTable[c % 16]) << c;
        EXPECT_EQ(slot(c, 1).multiplier, opMultipleTable[(c + 7) % 16]) << c;
    }
    // 0xD0-0xD8 act as 0xC0-0xC8.
    write(e, 0xD4, 0x0B);
    EXPECT_EQ(ch(4).feedbackShift, 9 - 5);
    EXPECT_EQ(ch(4).additive, 1);
    EXPECT_EQ(ch(4).modulatorSink, OplChannel::mixSum);
    write(e, 0xC4, 0x00);
    EXPECT_EQ(ch(4).feedbackShift, 0);
    EXPECT_EQ(ch(4).modulatorSink, OplChannel::phaseModSum);
}

TEST_F(OplRegisters, FrequencyDerivesIncrementKeyCodeAndKeyScaling) {
    write(e, 0x20, 0x12);  // KSR, multiple 2 (value 4)
    write(e, 0x40, 0x00 | 5);  // KSL 0, TL 5
    write(e, 0xA0, 0x34);
    write(e, 0xB0, 0x1A);  // block 6, F-number 0x234
    const int32_t f = 0x1A34;
    EXPECT_EQ(ch(0).frequencyReg, f);
    EXPECT_EQ(ch(0).keyCode, f >> 9);
    EXPECT_EQ(ch(0).baseInc, e->phaseIncTable[0x234] >> 1);
    EXPECT_EQ(slot(0, 0).phaseInc, static_cast<uint32_t>(ch(0).baseInc * 4));
    EXPECT_EQ(slot(0, 0).rateKey, f >> 9);      // KSR: full key code
    EXPECT_EQ(slot(0, 1).rateKey, (f >> 9) >> 2);
    // KSL 0 still applies an eighth of the key scaling.
    EXPECT_EQ(ch(0).keyScaleLevel, keyScaleTable[f >> 6]);
    EXPECT_GT(ch(0).keyScaleLevel, 8);
    EXPECT_EQ(slot(0, 0).scaledLevel, 5 * 32 + (ch(0).keyScaleLevel >> 3));
    write(e, 0x40, 0xC5);  // KSL 3: full scaling
    EXPECT_EQ(slot(0, 0).scaledLevel, 5 * 32 + ch(0).keyScaleLevel);
}

TEST_F(OplRegisters, RepeatedKeyBitDoesNothing) {
    test::setupPureCarrier(e, 0);
    write(e, 0xA0, 0x80);
    write(e, 0xB0, 0x31);
    generate(e, 50);
    const uint32_t phase = slot(0, 1).phasePos;
    const int32_t counter = slot(0, 1).egCounter;
    write(e, 0xB0, 0x31);
    EXPECT_EQ(slot(0, 1).phasePos, phase);
    EXPECT_EQ(slot(0, 1).egCounter, counter);
    write(e, 0xB0, 0x11);
    EXPECT_EQ(slot(0, 1).egPhase, OplEgPhase::Release);
    const int32_t released = slot(0, 1).egCounter;
    write(e, 0xB0, 0x11);
    EXPECT_EQ(slot(0, 1).egCounter, released);
}

TEST_F(OplRegisters, KeyOnWithNewBlockStartsWithThePreviousAttackStep) {
    write(e, 0x23, 0x10);  // KSR on the carrier
    write(e, 0x63, 0x50);  // attack rate 5
    write(e, 0xB0, 0x00);  // block 0: key code 0
    write(e, 0xB0, 0x3F);  // key on, block 7, F-number bits 8-9 set: key code 15
    const OplSlot& c = slot(0, 1);
    EXPECT_EQ(c.egPhase, OplEgPhase::Attack);
    EXPECT_EQ(c.egStep, e->attackRateTable[5 * 4 + 0]);
    EXPECT_EQ(c.rateKey, 15);
    EXPECT_EQ(c.attackStep, e->attackRateTable[5 * 4 + 15]);
}

TEST_F(OplRegisters, ZeroRates) {
    // Release rate 0 still releases once the rate key reaches 4; attack rate 0 never advances.
    write(e, 0x23, 0x30);  // KSR, sustained
    write(e, 0x63, 0x00);
    write(e, 0x83, 0x00);
    write(e, 0xB0, 0x1C);  // block 7, key code 14
    EXPECT_EQ(slot(0, 1).releaseStep, e->decayRateTable[14]);
    EXPECT_GT(slot(0, 1).releaseStep, 0);
    write(e, 0xB0, 0x3C);
    generate(e, 500);
    EXPECT_EQ(slot(0, 1).egPhase, OplEgPhase::Attack);
    EXPECT_EQ(slot(0, 1).egCounter, 0);
    write(e, 0xB0, 0x1C);
    EXPECT_EQ(slot(0, 1).egCounter, envDecayStart);  // release starts from full level
    EXPECT_EQ(slot(0, 1).egStep, e->decayRateTable[14]);
    generate(e, 100);
    EXPECT_GT(slot(0, 1).egCounter, envDecayStart);

    // Decay rate 0 holds the level reached at the end of the attack.
    write(e, 0x63, 0xF0);
    write(e, 0x83, 0xF0);
    write(e, 0xB0, 0x3C);
    generate(e, 500);
    EXPECT_EQ(slot(0, 1).egPhase, OplEgPhase::Decay);
    EXPECT_EQ(slot(0, 1).egCounter, envDecayStart);
}

TEST_F(OplRegisters, KeyOffStepFollowsSustainBitAndEnvelopeType) {
    struct Case {
        int egType;  // register 0x23 bit 5
        int sustainBit;  // register 0xB0 bit 6
        int32_t OplSlot::*expected;
    };
    const Case cases[] = {
        {0, 0, &OplSlot::percussiveReleaseStep},
        {1, 0, &OplSlot::releaseStep},
        {0, 1, &OplSlot::sustainReleaseStep},
        {1, 1, &OplSlot::sustainReleaseStep},
    };
    for (const Case& c : cases) {
        write(e, 0x23, c.egType << 5);
        write(e, 0x63, 0xF0);
        write(e, 0x83, 0x0A);
        write(e, 0xB0, 0x20 | (c.sustainBit << 6) | 0x10);
        write(e, 0xB0, (c.sustainBit << 6) | 0x10);
        const OplSlot& s = slot(0, 1);
        EXPECT_EQ(s.egStep, s.*c.expected) << c.egType << c.sustainBit;
        EXPECT_EQ(slot(0, 0).egStep, slot(0, 0).percussiveReleaseStep) << "the modulator has no sustain bit";
    }
    const OplSlot& s = slot(0, 1);
    EXPECT_EQ(s.percussiveReleaseStep, e->decayRateTable[OplEngine::percussiveReleaseIndex + s.rateKey]);
    EXPECT_EQ(s.sustainReleaseStep, e->decayRateTable[OplEngine::sustainReleaseIndex + s.rateKey]);
    EXPECT_EQ(s.releaseStep, e->decayRateTable[0x0A * 4 + s.rateKey]);
}

TEST_F(OplRegisters, RateWritesUpdateTheRunningPhase) {
    write(e, 0x63, 0x11);
    write(e, 0x83, 0xF1);
    write(e, 0xB0, 0x20);
    EXPECT_EQ(slot(0, 1).egStep, e->attackRateTable[4]);
    write(e, 0x63, 0x21);  // in attack: new attack step at once
    EXPECT_EQ(slot(0, 1).egStep, e->attackRateTable[8]);
    write(e, 0x63, 0xF3);
    generate(e, 2);  // attack done: decaying
    EXPECT_EQ(slot(0, 1).egPhase, OplEgPhase::Decay);
    EXPECT_EQ(slot(0, 1).egTarget, opSustainLevelTable[15]);
    write(e, 0x63, 0xF5);
    EXPECT_EQ(slot(0, 1).egStep, e->decayRateTable[20]);
    write(e, 0x83, 0x21);  // in decay: new target
    EXPECT_EQ(slot(0, 1).egTarget, opSustainLevelTable[2]);
}

TEST_F(OplRegisters, DecayedPercussiveSlotStaysSilentAfterKeyOff) {
    write(e, 0x63, 0xFF);
    write(e, 0x83, 0x0F);
    write(e, 0xB0, 0x3C);
    generate(e, 2000);
    ASSERT_EQ(slot(0, 1).egCounter, envOff);
    ASSERT_EQ(slot(0, 1).egPhase, OplEgPhase::Sustain);
    write(e, 0xB0, 0x1C);
    EXPECT_EQ(slot(0, 1).egPhase, OplEgPhase::Release);
    EXPECT_EQ(slot(0, 1).egCounter, envOff);
    generate(e, 10);
    EXPECT_EQ(slot(0, 1).egCounter, envOff);
    EXPECT_EQ(slot(0, 1).egStep, 0);
}

TEST_F(OplRegisters, RhythmRegister) {
    // Drum bits written while rhythm mode is off are remembered and key nothing, then or later.
    write(e, 0xBD, 0xDF);
    EXPECT_EQ(e->rhythmReg, 0x1F);
    EXPECT_EQ(e->tremoloDepth, 512);
    EXPECT_EQ(e->vibratoDepth, 512);
    write(e, 0xBD, 0x3F);
    EXPECT_EQ(e->tremoloDepth, 0);
    for (int c = 6; c < 9; ++c) {
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(slot(c, s).egPhase, OplEgPhase::Release) << c << s;
        }
    }
    // Each drum bit keys its own slots.
    struct Drum {
        int bit, channel, slot;
    };
    const Drum drums[] = {{0x10, 6, 0}, {0x10, 6, 1}, {0x08, 7, 1}, {0x04, 8, 0}, {0x02, 8, 1}, {0x01, 7, 0}};
    for (const Drum& d : drums) {
        write(e, 0xBD, 0x20);
        write(e, 0xBD, 0x20 | d.bit);
        EXPECT_EQ(slot(d.channel, d.slot).egPhase, OplEgPhase::Attack) << d.bit;
        for (const Drum& other : drums) {
            if (other.bit != d.bit) {
                EXPECT_EQ(slot(other.channel, other.slot).egPhase, OplEgPhase::Release) << d.bit << " keyed " << other.bit;
            }
        }
    }
    // Switching rhythm off keys nothing off; drum keys leave the melodic key bits alone.
    write(e, 0xBD, 0x01);
    EXPECT_EQ(slot(7, 0).egPhase, OplEgPhase::Attack);
    EXPECT_EQ(ch(7).keyOn, 0);
    // A bass-drum key-on clears channel 6's feedback history.
    ch(6).modulatorHistory[0] = 5;
    ch(6).modulatorHistory[1] = 6;
    write(e, 0xBD, 0x30);
    EXPECT_EQ(ch(6).modulatorHistory[0], 0);
    EXPECT_EQ(ch(6).modulatorHistory[1], 0);
}

TEST_F(OplRegisters, WaveformSelection) {
    write(e, 0xE3, 2);
    EXPECT_EQ(slot(0, 1).waveform, 0) << "selection is off after reset";
    write(e, 0x01, 0x20);
    write(e, 0xE3, 0xFE);
    EXPECT_EQ(slot(0, 1).waveform, 2);
    write(e, 0x01, 0x00);
    EXPECT_EQ(slot(0, 1).waveform, 0);

    test::EnginePtr plain(OplEngine::create(0, ClockHz{3579533}, RateHz{44100}));
    write(plain.get(), 0x01, 0x20);
    write(plain.get(), 0xE3, 2);
    EXPECT_EQ(plain->waveSelectEnabled, 0);
    EXPECT_EQ(plain->channelTable[0].slots[1].waveform, 0);
}

TEST_F(OplRegisters, ResetSilencesEverySlotForGood) {
    // Melodic notes on channels 0-5 and every drum sounding (keyed through 0xBD alone, which the
    // reset's writes do not key off), caught in attack, decay and sustain.
    for (int c = 0; c < 9; ++c) {
        test::setupPureCarrier(e, c);
        write(e, 0x60 + slotOffsetTable[c], 0xF4);
        write(e, 0x80 + slotOffsetTable[c], 0xF1);
        write(e, 0x83 + slotOffsetTable[c], c == 1 ? 0x01 : 0xF1);  // channel 1 sustains, the rest decay
        write(e, 0xA0 + c, 0x40);
        write(e, 0xB0 + c, c < 6 ? 0x31 : 0x11);
    }
    write(e, 0x63, 0x31);  // channel 0 carrier stays in attack
    write(e, 0xB0, 0x11);
    write(e, 0xB0, 0x31);
    write(e, 0xBD, 0x3F);
    generate(e, 3);
    ASSERT_EQ(slot(0, 1).egPhase, OplEgPhase::Attack);
    ASSERT_EQ(slot(1, 1).egPhase, OplEgPhase::Sustain);
    ASSERT_EQ(slot(8, 1).egPhase, OplEgPhase::Decay);
    ASSERT_EQ(slot(7, 0).egPhase, OplEgPhase::Decay);

    e->reset();
    for (int c = 0; c < 9; ++c) {
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(slot(c, s).egPhase, OplEgPhase::Release);
            EXPECT_EQ(slot(c, s).egCounter, envOff);
        }
        EXPECT_EQ(ch(c).frequencyReg, 0);
        EXPECT_EQ(ch(c).keyOn, 0);
    }
    // Rates, sustain levels and frequencies written without a key-on leave every slot silent.
    for (int a = 0x20; a <= 0x95; ++a) {
        write(e, a, (a & 0xE0) == 0x40 ? 0x00 : 0xF1);
    }
    for (int c = 0; c < 9; ++c) {
        write(e, 0xA0 + c, 0xFF);
        write(e, 0xB0 + c, 0x1F);
    }
    write(e, 0xBD, 0x20);
    for (int16_t v : generate(e, 2000)) {
        ASSERT_EQ(v, 0);
    }
    for (int c = 0; c < 9; ++c) {
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(slot(c, s).egCounter, envOff) << c << s;
        }
    }
}

}  // namespace
}  // namespace quorv
