#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "FmTestChip.hpp"
#include "fm/FmTables.hpp"

namespace quorv {
namespace {

using fmtest::TestChip;

// A channel that holds one value: its fourth operator is parked at the sine's peak with a zero
// phase step (F-number 0); the first envelope step puts it at level 1 for good.
void holdPeak(TestChip& chip, uint32_t channel) {
    chip.tone(channel, 0x0000);
    chip.keyOn(channel, 0x8);
    chip.channels[channel].operators[3].phase = 256u << 19;
}

const int32_t kPeak = 518528 >> 6;  // amplitude at level 1 after the mixer's shift, unity volume

bool allZero(const StereoAccumulator& out) {
    for (int32_t v : out.samples) {
        if (v != 0) {
            return false;
        }
    }
    return true;
}

TEST(FmMixTest, ConverterFirstPairAndSteadyLevel) {
    TestChip chip;
    holdPeak(chip, 0);
    const StereoAccumulator& out = chip.frame();
    EXPECT_EQ(out.samples[0], (kPeak * 16383) >> 14);
    EXPECT_EQ(out.samples[1], (kPeak * 16383) >> 14);
    for (uint32_t p = 1; p < kFramePairs; ++p) {
        ASSERT_EQ(out.samples[2 * p], (kPeak * (32768 - 13564)) >> 14) << p;
        ASSERT_EQ(out.samples[2 * p + 1], out.samples[2 * p]);
    }
    // The converter carries over into the next frame without a seam.
    const StereoAccumulator& next = chip.frame();
    EXPECT_EQ(next.samples[0], (kPeak * (32768 - 13564)) >> 14);
}

TEST(FmMixTest, DirectRendererPlaysOneInternalSamplePerPair) {
    TestChip chip;
    chip.interpolate = false;
    holdPeak(chip, 0);
    const StereoAccumulator& out = chip.frame();
    for (uint32_t p = 0; p < kFramePairs; ++p) {
        ASSERT_EQ(out.samples[2 * p], kPeak);
    }
    EXPECT_EQ(chip.channels[0].operators[3].egCounter, 0x18000000u);  // 735 ticks at rate 0
}

TEST(FmMixTest, ConverterComputesAboutSixteenOverThirteenSamplesPerPair) {
    TestChip chip;
    chip.tone(0, 0x2000 | 0x100);
    chip.keyOn(0);
    chip.frame();
    const FmOperator& op = chip.channels[0].operators[3];
    const uint32_t samples = op.phase / static_cast<uint32_t>(op.phaseStep);
    EXPECT_EQ(op.phase % static_cast<uint32_t>(op.phaseStep), 0u);
    // 735 pairs of 16384 units, the first starting at 16383, in internal samples of 13564.
    EXPECT_EQ(samples, (735u * 16384 - 1 + 13563) / 13564);
}

TEST(FmMixTest, PansRouteAndPanZeroStillRuns) {
    for (const auto& c : fmtest::kPanCases) {
        TestChip chip;
        holdPeak(chip, 1);
        chip.setReg(0xB5, c.pan);
        const StereoAccumulator& out = chip.frame();
        EXPECT_EQ(out.samples[100] != 0, c.left) << c.pan;
        EXPECT_EQ(out.samples[101] != 0, c.right) << c.pan;
        EXPECT_EQ(chip.channels[1].operators[3].egCounter, 0x18000000u);  // its envelope ran
        EXPECT_NE(chip.channels[1].operators[3].egPhase, EgPhase::Off);
    }
}

TEST(FmMixTest, EarlyReturnsAddNothingAndMoveNothing) {
    TestChip chip;
    chip.tone(0, 0x2000 | 0x300);
    chip.keyOn(0);
    chip.frame();
    const uint32_t phase = chip.channels[0].operators[3].phase;
    const int32_t convPhase = chip.convPhase;
    ASSERT_NE(convPhase, 0x3FFF);

    // count 0
    std::memset(&chip.acc, 0, sizeof chip.acc);
    chip.mix(chip.acc, 0);
    EXPECT_TRUE(allZero(chip.acc));
    EXPECT_EQ(chip.convPhase, convPhase);

    // volume 0
    chip.setVolume(-192);
    EXPECT_TRUE(allZero(chip.frame()));
    EXPECT_EQ(chip.channels[0].operators[3].phase, phase);
    EXPECT_EQ(chip.convPhase, convPhase);
    chip.setVolume(0);

    // nothing sounding: the converter starts afresh
    chip.carryLeft = 7;
    chip.setReg(0x28, 0x00);
    chip.setReg(0x80, 0x0F);
    chip.setReg(0x84, 0x0F);
    chip.setReg(0x88, 0x0F);
    chip.setReg(0x8C, 0x0F);
    for (int f = 0; f < 10; ++f) {
        chip.frame();
    }
    ASSERT_EQ(chip.channels[0].operators[3].egPhase, EgPhase::Off);
    EXPECT_TRUE(allZero(chip.frame()));
    EXPECT_EQ(chip.convPhase, 0x3FFF);
    EXPECT_EQ(chip.carryLeft, 0);
    EXPECT_EQ(chip.carryRight, 0);
}

TEST(FmMixTest, Register29GatesChannelsFourToSix) {
    TestChip chip;
    chip.tone(4, 0x2000 | 0x300);
    chip.keyOn(4);
    chip.setReg(0x29, 0x1F);
    EXPECT_TRUE(allZero(chip.frame()));
    EXPECT_EQ(chip.channels[4].operators[3].phase, 0u);  // not computed at all
    chip.setReg(0x29, 0x80);
    EXPECT_FALSE(allZero(chip.frame()));
    EXPECT_NE(chip.channels[4].operators[3].phase, 0u);
    chip.setReg(0x29, 0x00);
    chip.reset();
    EXPECT_EQ(chip.reg29, 0x9F);
}

TEST(FmMixTest, LfoPaths) {
    // Channel 1 left only, channel 2 right only with PMS 0; the right side must match a chip
    // that plays channel 2 alone without the LFO.
    const struct {
        const char* name;
        uint32_t lfoReg;
        uint32_t ch1Sense;  // 0xB4
        bool keyCh1;
        uint32_t ch3Sense;  // 0xB6, channel 3 never keyed
        bool lfoMoves;
    } cases[] = {
        {"LFO off, PMS set", 0x05, 0x87, true, 0xC0, false},
        {"LFO on, PMS set on a sounding channel", 0x0D, 0x87, true, 0xC0, true},
        {"LFO on, PMS set on a silent channel", 0x0D, 0x80, true, 0xC7, true},
        {"LFO on, no LFO sensitivity anywhere", 0x0D, 0xB0, true, 0xF0, false},
    };
    for (const auto& c : cases) {
        TestChip chip;
        TestChip plain;
        chip.setReg(0x22, c.lfoReg);
        chip.tone(0, 0x2000 | 0x2A0);
        chip.setReg(0xB4, c.ch1Sense);
        chip.setReg(0xB6, c.ch3Sense);
        for (TestChip* t : {&chip, &plain}) {
            t->tone(1, 0x2000 | 0x100);
            t->setReg(0xB5, 0x40);
            t->keyOn(1);
        }
        chip.keyOn(0);
        const StereoAccumulator& out = chip.frame();
        const StereoAccumulator& ref = plain.frame();
        for (uint32_t p = 0; p < kFramePairs; ++p) {
            ASSERT_EQ(out.samples[2 * p + 1], ref.samples[2 * p + 1]) << c.name << " " << p;
        }
        const FmOperator& op = chip.channels[1].operators[3];
        const uint32_t internalSamples = op.phase / static_cast<uint32_t>(op.phaseStep);
        EXPECT_EQ(chip.lfoCounter, c.lfoMoves ? internalSamples * chip.lfoStep : 0u) << c.name;
    }
}

TEST(FmMixTest, PitchModulationBendsTheTone) {
    // PMS 7 on, LFO at its fastest: the tone's phase runs off the plain tone's.
    TestChip chip;
    TestChip plain;
    chip.setReg(0x22, 0x0F);
    for (TestChip* t : {&chip, &plain}) {
        t->tone(0, 0x2000 | 0x2A0);
        t->keyOn(0);
    }
    chip.setReg(0xB4, 0xC7);
    for (int f = 0; f < 10; ++f) {
        chip.frame();
        plain.frame();
    }
    EXPECT_NE(chip.channels[0].operators[3].phase, plain.channels[0].operators[3].phase);
    EXPECT_GT(chip.lfoCounter, 0u);
}

TEST(FmMixTest, ChannelThreeSpecialMode) {
    TestChip chip;
    chip.tone(2, 0x2000 | 0x300);
    chip.write({{0xAD, 0x11}, {0xA9, 0x23}, {0xAE, 0x12}, {0xAA, 0x34}, {0xAC, 0x13}, {0xA8, 0x45}});
    const FmOperator* ops = chip.channels[2].operators;
    const auto block = [](uint32_t v) { return static_cast<int32_t>((v & 0x7FF) << ((v >> 11) & 7)); };
    chip.frame();
    for (int k = 0; k < 4; ++k) {  // mode off: the special values are not heard
        EXPECT_EQ(ops[k].fnumBlock, block(0x2300));
    }
    chip.setReg(0x27, 0x40);
    chip.frame();
    EXPECT_EQ(ops[0].fnumBlock, block(0x1123));
    EXPECT_EQ(ops[1].fnumBlock, block(0x1234));
    EXPECT_EQ(ops[2].fnumBlock, block(0x1345));
    EXPECT_EQ(ops[3].fnumBlock, block(0x2300));
    // 0xA2 hands its value to all four operators until the next mix, which keeps it on S4 only.
    chip.write({{0xA6, 0x1A}, {0xA2, 0x00}});
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(ops[k].fnumBlock, block(0x1A00));
    }
    chip.frame();
    EXPECT_EQ(ops[0].fnumBlock, block(0x1123));
    EXPECT_EQ(ops[3].fnumBlock, block(0x1A00));
    EXPECT_EQ(ops[0].phaseStep, block(0x1123) * 256);
    chip.setReg(0x27, 0x00);
    chip.frame();
    EXPECT_EQ(ops[0].fnumBlock, block(0x1A00));
}

TEST(FmMixTest, WritesTakeEffectAtTheNextBlock) {
    // A key-on after a rate change in the same pause starts with the previous block's derived
    // values; the new F-number reaches the phase at the next mix.
    TestChip chip;
    chip.tone(0, 0x2000 | 0x100);
    chip.frame();
    const int32_t step = chip.channels[0].operators[3].phaseStep;
    chip.write({{0xA4, 0x22}, {0xA0, 0x00}});
    chip.keyOn(0);
    EXPECT_EQ(chip.channels[0].operators[3].phaseStep, step);
    chip.frame();
    EXPECT_EQ(chip.channels[0].operators[3].phaseStep, (0x200 << 4) * 256);
}

// The left channel of a number of rendered frames.
std::vector<int32_t> renderLeft(TestChip& chip, int frames) {
    std::vector<int32_t> left;
    for (int f = 0; f < frames; ++f) {
        const StereoAccumulator& out = chip.frame();
        for (uint32_t p = 0; p < kFramePairs; ++p) {
            left.push_back(out.samples[2 * p]);
        }
    }
    return left;
}

TEST(FmMixTest, RenderedNotePitch) {
    const struct {
        uint32_t fnumValue;
        uint32_t dtMul;
        uint32_t prescalerReg;
        double hz;
    } cases[] = {
        // block 4, F-number 1083: 17328 * 53266 / 2^21 = 440.12 Hz
        {0x2000 | 1083, 0x01, 0x2D, 17328.0 * 53266.0 / 2097152.0},
        // block 3, F-number 650, MUL 3, DT 2 (+4 at key code 12): (5200 + 8) * 3 units
        {0x1800 | 650, 0x23, 0x2D, 5208.0 * 3.0 * 53266.0 / 2097152.0},
        // MUL 0 is one half
        {0x2800 | 700, 0x00, 0x2D, 22400.0 * 0.5 * 53266.0 / 2097152.0},
        // prescaler 2 plays three times as high
        {0x1800 | 650, 0x01, 0x2F, 5200.0 * 3.0 * 53266.0 / 2097152.0},
    };
    for (const auto& c : cases) {
        TestChip chip;
        chip.setReg(c.prescalerReg, 0);
        chip.tone(0, c.fnumValue);
        chip.writeOperators(0, 0x30, c.dtMul);
        chip.keyOn(0);
        const double period = fmtest::meanPeriod(renderLeft(chip, 60));
        EXPECT_NEAR(period, 44100.0 / c.hz, 0.02) << std::hex << c.fnumValue;
        chip.setReg(0x2D, 0);
    }
}

}  // namespace
}  // namespace quorv
