#include "fm/FmOperator.hpp"

#include <gtest/gtest.h>

#include "fm/FmTables.hpp"

namespace quorv {
namespace {

class FmOperatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        FmTables::initialize();
        FmTables::setRatio(256);
    }

    // AR, DR, SR, SL and RR as register fields; KS 0, TL tl.
    static void configure(FmOperator& op, uint32_t ar, uint32_t dr, uint32_t sr, uint32_t sl, uint32_t rr,
                          uint32_t tl = 0) {
        op.setKeyScaleAttack(ar);
        op.setAmDecay(dr);
        op.setSustainRate(sr);
        op.setSustainRelease((sl << 4) | rr);
        op.setTotalLevel(tl, false);
        op.setFNum(0x2000 | 0x400);  // block 4, F-number 1024
        op.recompute();
    }

    // Ticks until the phase changes; returns the ticks taken (capped).
    static int tickUntilPhaseChanges(FmOperator& op, int cap = 1 << 22) {
        const EgPhase start = op.egPhase;
        int n = 0;
        while (op.egPhase == start && n < cap) {
            op.egTick();
            ++n;
        }
        return n;
    }
};

TEST_F(FmOperatorTest, ResetLeavesSilentOperator) {
    FmOperator op;
    EXPECT_EQ(op.level, 1023);
    EXPECT_EQ(op.egPhase, EgPhase::Off);
    EXPECT_EQ(op.egOut, 1023);
    EXPECT_EQ(op.totalLevel, 127);
    EXPECT_EQ(op.totalLevelLatch, 127);
    op.recompute();
    EXPECT_EQ(op.egOut, 2 * (1023 + 1016));
    // The first tick after a reset finds the counter at 0 and takes one step, which re-enters
    // off; from then on nothing moves.
    op.egTick();
    EXPECT_EQ(op.egPhase, EgPhase::Off);
    EXPECT_EQ(op.egOut, 2046);
    EXPECT_EQ(op.egCounter, 0x18000000u);
}

TEST_F(FmOperatorTest, WalksThroughAllPhases) {
    FmOperator op;
    configure(op, 20, 10, 8, 4, 6, 10);
    op.keyOn();
    EXPECT_EQ(op.egPhase, EgPhase::Attack);
    EXPECT_EQ(op.egOut, 2 * (80 + 1023));  // tlValue and level as they stood at the key-on
    EXPECT_EQ(op.phase, 0u);
    tickUntilPhaseChanges(op);
    ASSERT_EQ(op.egPhase, EgPhase::Decay);
    EXPECT_EQ(op.level, 0);
    EXPECT_EQ(op.levelTarget, 128);  // SL 4: 16 * 8
    tickUntilPhaseChanges(op);
    ASSERT_EQ(op.egPhase, EgPhase::Sustain);
    EXPECT_EQ(op.level, 128);
    EXPECT_EQ(op.levelTarget, 1024);
    for (int i = 0; i < 1000; ++i) {
        op.egTick();
    }
    EXPECT_GT(op.level, 128);
    op.keyOff();
    ASSERT_EQ(op.egPhase, EgPhase::Release);
    const int32_t releaseStart = op.level;
    op.egTick();
    EXPECT_GE(op.level, releaseStart);
    tickUntilPhaseChanges(op);
    EXPECT_EQ(op.egPhase, EgPhase::Off);
    EXPECT_EQ(op.level, 1023);
    EXPECT_EQ(op.egOut, 2046);
}

TEST_F(FmOperatorTest, AttackCurveAndFastestRateTiming) {
    // AR 29 plus key-scale rate 2 gives rate 60: shift 1, level - 1 - level / 2 per step. The
    // counter starts at 0 and is reloaded with three times the rate value, so the steps come at
    // ticks 1, 3, 6, 9, ...
    FmOperator op;
    configure(op, 29, 0, 0, 0, 15);
    op.keyOn();
    ASSERT_EQ(op.egPhase, EgPhase::Attack);
    EXPECT_EQ(op.attackShift, 1);
    EXPECT_EQ(op.egRateValue, 134217728u);
    op.egTick();
    EXPECT_EQ(op.level, 1023 - 1 - 511);
    op.egTick();
    EXPECT_EQ(op.level, 511);
    op.egTick();
    EXPECT_EQ(op.level, 255);
    op.egTick();
    op.egTick();
    EXPECT_EQ(op.level, 255);
    op.egTick();
    EXPECT_EQ(op.level, 127);
}

TEST_F(FmOperatorTest, AttackSkip) {
    const struct {
        uint32_t ar;
        uint32_t sl;
        EgPhase phase;
        int32_t level;
    } cases[] = {
        {31, 4, EgPhase::Decay, 0},      // 2 * 31 = 62: the attack is skipped
        {31, 0, EgPhase::Sustain, 0},    // no decay either with SL 0
        {30, 4, EgPhase::Decay, 0},      // 60 + key-scale rate 2 reaches 62
        {29, 4, EgPhase::Attack, 1023},  // 58 + 2 does not
    };
    for (const auto& c : cases) {
        FmOperator op;
        configure(op, c.ar, 5, 5, c.sl, 5, 3);
        op.keyOn();
        EXPECT_EQ(op.egPhase, c.phase) << c.ar << " " << c.sl;
        EXPECT_EQ(op.level, c.level);
        EXPECT_EQ(op.egOut, 2 * (c.level + 24));
    }
    // Key scale decides for a high key code (31): AR 28 attacks with KS 0 (56 + 3), skips with
    // KS 3 (56 + 31).
    for (const uint32_t ks : {0u, 3u}) {
        FmOperator op;
        op.setKeyScaleAttack((ks << 6) | 28);
        op.setFNum(0x3800 | 0x7FF);
        op.setSustainRelease(0x45);
        op.recompute();
        EXPECT_EQ(op.keyScaleRate, ks == 0 ? 3 : 31);
        op.keyOn();
        EXPECT_EQ(op.egPhase, ks == 0 ? EgPhase::Attack : EgPhase::Decay);
    }
}

TEST_F(FmOperatorTest, AttackRateZeroHoldsAfterOneStep) {
    FmOperator op;
    configure(op, 0, 5, 5, 4, 5);
    op.keyOn();
    ASSERT_EQ(op.egPhase, EgPhase::Attack);
    EXPECT_EQ(op.egRateValue, 0u);
    op.egTick();
    EXPECT_EQ(op.level, 1023 - 1 - 63);
    for (int i = 0; i < 100000; ++i) {
        op.egTick();
    }
    EXPECT_EQ(op.level, 959);
    EXPECT_EQ(op.egPhase, EgPhase::Attack);
}

TEST_F(FmOperatorTest, ZeroRatesFreezeDecayAndSustain) {
    FmOperator decayHeld;
    configure(decayHeld, 31, 0, 5, 4, 5);
    decayHeld.keyOn();
    decayHeld.egTick();  // the counter stood at 0: one step
    for (int i = 0; i < 100000; ++i) {
        decayHeld.egTick();
    }
    EXPECT_EQ(decayHeld.egPhase, EgPhase::Decay);
    EXPECT_EQ(decayHeld.level, 1);

    FmOperator sustainHeld;
    configure(sustainHeld, 31, 5, 0, 0, 5);
    sustainHeld.keyOn();
    ASSERT_EQ(sustainHeld.egPhase, EgPhase::Sustain);
    sustainHeld.egTick();
    for (int i = 0; i < 100000; ++i) {
        sustainHeld.egTick();
    }
    EXPECT_EQ(sustainHeld.level, 1);
}

TEST_F(FmOperatorTest, KeyOnRules) {
    FmOperator op;
    configure(op, 20, 10, 8, 4, 6);
    op.keyOn();
    op.phaseStep = 1000;
    for (int i = 0; i < 100; ++i) {
        op.egTick();
        op.phase += 1000;
    }
    const int32_t level = op.level;
    const uint32_t phase = op.phase;
    op.keyOn();  // already down: nothing changes
    EXPECT_EQ(op.level, level);
    EXPECT_EQ(op.phase, phase);
    op.keyOff();
    op.keyOff();
    EXPECT_EQ(op.egPhase, EgPhase::Release);
    // Key-on from release restarts the attack from the current level and clears phase/history.
    op.out0 = 5;
    op.out1 = 6;
    op.keyOn();
    EXPECT_EQ(op.egPhase, EgPhase::Attack);
    EXPECT_EQ(op.level, level);
    EXPECT_EQ(op.phase, 0u);
    EXPECT_EQ(op.out0, 0);
    EXPECT_EQ(op.out1, 0);
    // A key held down across a reset ignores the next key-on.
    op.reset();
    op.keyOn();
    EXPECT_EQ(op.egPhase, EgPhase::Off);
    op.keyOff();
    EXPECT_EQ(op.egPhase, EgPhase::Release);
    EXPECT_EQ(op.level, 1023);
    op.egTick();
    EXPECT_EQ(op.egPhase, EgPhase::Off);
}

TEST_F(FmOperatorTest, LatchOnlyTotalLevelWaitsForAttackAndRecompute) {
    FmOperator op;
    configure(op, 20, 10, 8, 4, 6, 10);
    op.setTotalLevel(40, true);
    EXPECT_FALSE(op.paramsChanged);
    EXPECT_EQ(op.totalLevel, 10);
    EXPECT_EQ(op.totalLevelLatch, 40);
    op.recompute();
    EXPECT_EQ(op.tlValue, 80);
    op.keyOn();  // the attack start copies the latch...
    EXPECT_EQ(op.totalLevel, 40);
    EXPECT_EQ(op.tlValue, 80);  // ...but tlValue waits for a recompute that a setter triggers
    op.recompute();
    EXPECT_EQ(op.tlValue, 80);
    op.setSustainRate(8);
    op.recompute();
    EXPECT_EQ(op.tlValue, 320);
}

TEST_F(FmOperatorTest, MutedOperatorIsAtFullAttenuation) {
    FmOperator op;
    configure(op, 31, 0, 0, 0, 5);
    op.keyOn();
    op.setMuted(true);
    op.recompute();
    EXPECT_EQ(op.tlValue, 1023);
    EXPECT_GE(op.egOut, 2046);
    op.egTick();
    EXPECT_EQ(op.egOut, 2046);
    EXPECT_EQ(FmTables::amplitudeTable[op.egOut], 0);
}

TEST_F(FmOperatorTest, PhaseStepFromNumberBlockDetuneAndMultiple) {
    const struct {
        uint32_t dtMul;
        uint32_t fnum;
        int32_t step;
    } cases[] = {
        {0x01, 0x2000 | 0x400, (1024 << 4) * 256},
        {0x00, 0x2000 | 0x400, (1024 << 4) * 128},        // MUL 0 is one half
        {0x13, 0x2000 | 0x400, ((1024 << 4) + 6) * 768},  // DT 1 at key code 18
        {0x73, 0x2000 | 0x400, ((1024 << 4) - 18) * 768}, // DT 7 = -DT 3 at key code 18
        {0x71, 0x0001, (1 - 4) * 256},                    // a negative step runs backward
    };
    for (const auto& c : cases) {
        FmOperator op;
        op.setDetuneMultiple(c.dtMul);
        op.setFNum(c.fnum);
        op.recompute();
        EXPECT_EQ(op.phaseStep, c.step) << std::hex << c.dtMul << " " << c.fnum;
        EXPECT_EQ(op.phaseStepHigh, static_cast<uint32_t>(c.step) >> 11);
    }
}

TEST_F(FmOperatorTest, SsgEgWriteChangesNothing) {
    FmOperator op;
    configure(op, 20, 10, 8, 4, 6);
    op.setSsgEg(0xFF);
    EXPECT_EQ(op.ssgEg, 15);
    EXPECT_FALSE(op.paramsChanged);
}

}  // namespace
}  // namespace quorv
