#include "fm/Ym2612Chip.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "FmTestChip.hpp"
#include "fm/FmTables.hpp"

namespace quorv {
namespace {

using fmtest::TestChip;

bool silent(const StereoAccumulator& acc) {
    return std::all_of(std::begin(acc.samples), std::begin(acc.samples) + 2 * kFramePairs,
                       [](int32_t v) { return v == 0; });
}

// A few frames of a song: a voice whose envelope decays to a sustain, on the LFO's pitch and
// amplitude modulation; one with feedback; channel 3 in its special mode with an F-number per
// operator; and the DAC with a ramp of bytes. It writes the F-numbers of the channels it keys, as
// songs do, and leaves SSG-EG, the timers and the other channels' registers at what a reset left.
void playSong(TestChip& chip, std::vector<int32_t>& out) {
    chip.tone(0, 0x2269);
    chip.writeOperators(0, 0x60, 0x8C);  // AM on, decay rate 12
    chip.writeOperators(0, 0x70, 0x06);  // sustain rate 6
    chip.writeOperators(0, 0x80, 0x5F);  // sustain level 5
    chip.tone(2, 0x1400);
    chip.write({{0xAD, 0x12}, {0xA9, 0x34}, {0xAE, 0x0C}, {0xAA, 0x56}, {0xAC, 0x1B}, {0xA8, 0x78}});
    chip.tone(4, 0x1A90);
    chip.write({{0x1B1, 0x3D}, {0x22, 0x0B}, {0xB4, 0xF7}, {0x2B, 0x80}, {0x27, 0x40}});
    for (const uint32_t channel : {0u, 2u, 4u}) {
        chip.keyOn(channel);
    }
    for (uint32_t f = 0; f < 12; ++f) {
        for (uint32_t b = 0; b < 40; ++b) {
            chip.setReg(0x2A, (f * 40 + b) * 7 & 0xFF);
        }
        const StereoAccumulator& acc = chip.frame();
        out.insert(out.end(), acc.samples, acc.samples + 2 * kFramePairs);
    }
}

// What a user hears from a reset: a reset chip is silent, and after any register traffic a reset
// leaves nothing behind that a song which sets up its own voices could hear (the player resets
// rather than rebuilds its chips at a seek to the start).
TEST(Ym2612ChipTest, ResetChipsAreSilentAndPlayAsFreshOnes) {
    TestChip fresh;
    for (int f = 0; f < 3; ++f) {
        EXPECT_TRUE(silent(fresh.frame())) << "fresh chip, frame " << f;
    }

    TestChip used;
    uint32_t state = 1;  // the C standard's example generator, the same traffic on every build
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    };
    for (int f = 0; f < 40; ++f) {
        for (int w = 0; w < 60; ++w) {
            const uint32_t r = next();
            const uint32_t address = (r & 0x100) | (0x21 + r % 0x96);
            used.setReg(address, next() & 0xFF);
        }
        used.setReg(0x28, next() & 0xF7);
        used.frame(f % 2 ? kFramePairs : kFrameCapacity);
    }
    used.playerReset();
    for (int f = 0; f < 3; ++f) {
        EXPECT_TRUE(silent(used.frame())) << "reset chip, frame " << f;
    }

    // Both chips have rendered three silent frames since their reset.
    std::vector<int32_t> fromFresh;
    std::vector<int32_t> fromUsed;
    playSong(fresh, fromFresh);
    playSong(used, fromUsed);
    ASSERT_EQ(fromFresh.size(), fromUsed.size());
    EXPECT_FALSE(std::all_of(fromFresh.begin(), fromFresh.end(), [](int32_t v) { return v == 0; }));
    const auto first = std::mismatch(fromFresh.begin(), fromFresh.end(), fromUsed.begin()).first;
    EXPECT_TRUE(first == fromFresh.end()) << "first difference at pair " << (first - fromFresh.begin()) / 2;
}

// The ratio is 256 times the chip's own rate over the internal rate, cut to a whole number: 53266
// / 96000 gives 142 and 53266 / 44100 gives 309. Halving the internal rate to 26633 doubles the
// ratio to 512.
TEST(Ym2612ChipTest, InternalRateChoice) {
    const struct {
        uint32_t rate;
        bool interpolate;
        uint32_t internalRate;
        int32_t convStep;
        uint32_t ratio;
    } cases[] = {
        {44100, true, 53266, 13564, 256},
        {22050, true, 26633, 13564, 512},  // halved once to land in [rate, 2 * rate)
        {96000, true, 96000, 0, 142},      // above the chip's rate: no converter
        {44100, false, 44100, 0, 309},
    };
    for (const auto& c : cases) {
        Ym2612Chip chip;
        chip.init(ClockHz{7670428}, RateHz{c.rate}, c.interpolate);
        EXPECT_EQ(chip.internalRate, c.internalRate) << c.rate;
        EXPECT_EQ(chip.interpolate, c.convStep != 0) << c.rate;
        // A step of 0 in the table stands for no converter, so the chip's convStep is not compared
        // then.
        if (c.convStep != 0) {
            EXPECT_EQ(chip.convStep, c.convStep) << c.rate;
        }
        EXPECT_EQ(FmTables::cachedRatio, c.ratio) << c.rate;
    }
    TestChip restore;  // the ratio is process-wide
    EXPECT_EQ(FmTables::cachedRatio, 256u);
}

TEST(Ym2612ChipTest, FNumberLatchesAndReset) {
    TestChip chip;
    for (uint32_t v : chip.fnum) {
        EXPECT_EQ(v, 0u);
    }
    // A low byte combines with the latch left by the channel's last latch write.
    chip.write({{0xA4, 0x22}, {0xA0, 0x34}, {0xA0, 0x35}, {0x1A6, 0x11}, {0x1A2, 0x99}});
    EXPECT_EQ(chip.fnum[0], 0x2235u);
    EXPECT_EQ(chip.fnum[5], 0x1199u);
    // 0x2235 splits into block 4 (bits 11 to 13) and F-number 0x235 (the low 11 bits); fnumBlock
    // is the F-number shifted left by the block.
    EXPECT_EQ(chip.channels[0].operators[0].fnumBlock, 0x235 << 4);
    // A latch write alone changes no pitch.
    chip.write({{0xA4, 0x3F}});
    EXPECT_EQ(chip.channels[0].operators[0].fnumBlock, 0x235 << 4);
    // 0xA9 joins its byte to the latch from 0xAD, giving 0x0567. The 0x07 written afterwards stays
    // in the latch until the reset below picks it up.
    chip.write({{0xAC, 0x09}, {0xAD, 0x05}, {0xA9, 0x67}, {0xAD, 0x07}});
    EXPECT_EQ(chip.fnum[7], 0x0567u);
    // Reset writes each low byte before its latch: fnum = previous latch * 256, latch 0.
    chip.reset();
    EXPECT_EQ(chip.fnum[0], 0x3F00u);
    EXPECT_EQ(chip.fnum[5], 0x1100u);
    EXPECT_EQ(chip.fnum[7], 0x0700u);
    EXPECT_EQ(chip.fnum[1], 0u);
    for (uint8_t latch : chip.fnumLatch) {
        EXPECT_EQ(latch, 0);
    }
    EXPECT_EQ(chip.ch3FnumLatch[1], 0);
    // No low byte was ever written for this entry, yet reset moves the 0x09 latched through 0xAC
    // into it.
    EXPECT_EQ(chip.fnum[6], 0x0900u);
    // The first reset left the latches at 0, so it takes this second one to bring the F-numbers to
    // 0.
    chip.reset();
    EXPECT_EQ(chip.fnum[0], 0u);
}

TEST(Ym2612ChipTest, OperatorAddressing) {
    TestChip chip;
    // Offsets +0, +4, +8, +C are operators 1, 3, 2, 4; port 1 is channels 4-6.
    chip.write({{0x30, 0x01}, {0x34, 0x03}, {0x38, 0x02}, {0x3C, 0x04}, {0x132, 0x75}});
    const FmOperator* ops = chip.channels[0].operators;
    EXPECT_EQ(ops[0].multiple, 1);
    EXPECT_EQ(ops[1].multiple, 2);
    EXPECT_EQ(ops[2].multiple, 3);
    EXPECT_EQ(ops[3].multiple, 4);
    // 0x132 is port 1 with channel code 2, and 0x75 holds detune 7 and multiple 5. Detune is
    // stored as the start of its 32-entry row in the detune table.
    EXPECT_EQ(chip.channels[5].operators[0].multiple, 5);
    EXPECT_EQ(chip.channels[5].operators[0].detune, 7 * 32);
    // Channel code 3 of a row is no channel.
    chip.write({{0x33, 0x0F}, {0x133, 0x0F}, {0xB3, 0x07}});
    for (const FmChannel& ch : chip.channels) {
        // 15 is the multiple that the stray 0x0F writes would have left in a channel.
        EXPECT_NE(ch.operators[0].multiple, 15);
    }
    const struct {
        uint32_t addr;
        uint32_t data;
    } rows[] = {{0x44, 0x55}, {0x54, 0xDF}, {0x64, 0x9F}, {0x74, 0x1E}, {0x84, 0xF7}, {0x94, 0x0B}};
    for (const auto& r : rows) {
        chip.setReg(r.addr, r.data);
    }
    // Five-bit rates are stored doubled: 0x1F becomes 62 and 0x1E becomes 60. The top bits of the
    // same bytes hold the key scale (0xDF gives 3) and the AM enable (0x9F gives 1). Sustain
    // nibble F is stored as 124.
    const FmOperator& op3 = chip.channels[0].operators[2];
    EXPECT_EQ(op3.totalLevel, 0x55);
    EXPECT_EQ(op3.keyScale, 3);
    EXPECT_EQ(op3.attackRate, 62);
    EXPECT_EQ(op3.amEnable, 1);
    EXPECT_EQ(op3.decayRate, 62);
    EXPECT_EQ(op3.sustainRate, 60);
    EXPECT_EQ(op3.sustainLevel, 124);
    EXPECT_EQ(op3.releaseRate, 30);
    EXPECT_EQ(op3.ssgEg, 0x0B);
}

TEST(Ym2612ChipTest, KeyOnChannelCodes) {
    const struct {
        uint32_t addr;
        uint32_t data;
        int channel;  // -1: nothing keyed
    } cases[] = {{0x28, 0xF0, 0}, {0x28, 0xF2, 2}, {0x28, 0xF4, 3}, {0x28, 0xF6, 5},
                 {0x28, 0xF3, -1}, {0x28, 0xF7, -1}, {0x128, 0xF0, -1}};
    for (const auto& c : cases) {
        // A fresh chip per case keeps the keys of one case out of the next.
        TestChip chip;
        chip.setReg(c.addr, c.data);
        for (int ch = 0; ch < 6; ++ch) {
            for (const FmOperator& op : chip.channels[ch].operators) {
                EXPECT_EQ(op.keyOnFlag != 0, ch == c.channel) << std::hex << c.addr << " " << c.data;
            }
        }
    }
    // Bits 4-7 key operators 1-4; a clear bit keys off.
    TestChip chip;
    chip.setReg(0x28, 0x51);
    // 0x51 is operator bits 0101 on channel code 1, so operators 1 and 3 are keyed.
    const FmOperator* ops = chip.channels[1].operators;
    EXPECT_TRUE(ops[0].keyOnFlag);
    EXPECT_FALSE(ops[1].keyOnFlag);
    EXPECT_TRUE(ops[2].keyOnFlag);
    EXPECT_FALSE(ops[3].keyOnFlag);
}

TEST(Ym2612ChipTest, IgnoredAddressesChangeNothing) {
    // The untouched twin supplies the expected state where the reset value is not simply zero,
    // such as pan.
    TestChip reference;
    TestChip chip;
    // Port 1 has no SSG, timer, key, prescaler or DAC registers and no special F-numbers.
    for (uint32_t a = 0x100; a < 0x130; ++a) {
        chip.setReg(a, 0xFF);
    }
    // Addresses such as 0xA3, 0xB7 and 0x133 carry channel code 3. 0x1A8 to 0x1AD would be the
    // special F-numbers if they were on port 0.
    for (uint32_t a : {0x10u, 0x21u, 0x23u, 0x2Cu, 0xA3u, 0xA7u, 0xABu, 0xAFu, 0xB3u, 0xB7u, 0xC0u, 0xFFu,
                       0x1A8u, 0x1A9u, 0x1ACu, 0x1ADu, 0x1B7u, 0x1FFu, 0x133u, 0x1A3u}) {
        chip.setReg(a, 0xFF);
    }
    EXPECT_EQ(chip.prescaler, reference.prescaler);
    EXPECT_EQ(chip.reg22, 0);
    EXPECT_EQ(chip.timerControl, 0);
    EXPECT_EQ(chip.dacCount, reference.dacCount);
    EXPECT_FALSE(chip.dacOn);
    EXPECT_EQ(0, std::memcmp(chip.fnum, reference.fnum, sizeof chip.fnum));
    EXPECT_EQ(0, std::memcmp(chip.ssg.regs, reference.ssg.regs, sizeof chip.ssg.regs));
    EXPECT_EQ(0, std::memcmp(chip.pan, reference.pan, sizeof chip.pan));
    for (int ch = 0; ch < 6; ++ch) {
        EXPECT_EQ(chip.channels[ch].operators[0].keyOnFlag, 0);
        EXPECT_EQ(chip.channels[ch].feedbackShift, 31);
    }
    // Only the low 9 bits of an address count: 0x228 is the key register.
    chip.setReg(0x228, 0xF1);
    EXPECT_TRUE(chip.channels[1].operators[0].keyOnFlag);
}

TEST(Ym2612ChipTest, CsmModeLatchesChannelThreeTotalLevel) {
    TestChip chip;
    // Bit 7 of 0x27 turns latching on for channel 3 alone. 0x142 has the same channel code 2 but
    // lies on port 1, so it reaches channel 6 and takes effect at once, as 0x40 does for channel
    // 1.
    chip.write({{0x27, 0x80}, {0x42, 0x20}, {0x40, 0x21}, {0x142, 0x22}});
    const FmOperator& ch3 = chip.channels[2].operators[0];
    EXPECT_EQ(ch3.totalLevelLatch, 0x20);
    EXPECT_EQ(ch3.totalLevel, 127);
    EXPECT_EQ(chip.channels[0].operators[0].totalLevel, 0x21);
    EXPECT_EQ(chip.channels[5].operators[0].totalLevel, 0x22);
    chip.setReg(0x28, 0x12);  // the next key-on takes the latched level
    EXPECT_EQ(ch3.totalLevel, 0x20);
    chip.write({{0x27, 0x40}, {0x42, 0x30}});  // bit 6 alone: no latching
    EXPECT_EQ(ch3.totalLevel, 0x30);
}

TEST(Ym2612ChipTest, LfoRegister) {
    TestChip chip;
    // 0x0D is the enable bit 3 plus speed 5, whose step at ratio 256 is 728.
    chip.setReg(0x22, 0x0D);
    EXPECT_EQ(chip.lfoStep, 728u);
    chip.lfoCounter = 12345;
    chip.setReg(0x22, 0x0E);  // bit 3 unchanged: the counter runs on
    EXPECT_EQ(chip.lfoCounter, 12345u);
    EXPECT_EQ(chip.lfoStep, 3640u);
    chip.setReg(0x22, 0x06);  // off: step 0 and the counter restarts
    EXPECT_EQ(chip.lfoStep, 0u);
    EXPECT_EQ(chip.lfoCounter, 0u);
    // A count planted while the LFO is off shows that switching it on clears the counter too.
    chip.lfoCounter = 99;
    chip.setReg(0x22, 0x0F);
    EXPECT_EQ(chip.lfoCounter, 0u);
    EXPECT_EQ(chip.lfoStep, 5461u);
}

TEST(Ym2612ChipTest, PrescalerWrites) {
    TestChip chip;
    OpnBase::lfoStepTable[0] = 1;  // a marker that only a rebuild overwrites
    chip.setReg(0x2D, 0x00);  // prescaler 0 is already selected
    EXPECT_EQ(OpnBase::lfoStepTable[0], 1u);
    chip.write({{0x30, 0x01}, {0xA4, 0x22}, {0xA0, 0x00}});
    chip.channels[0].prepare();
    // Taken at ratio 256, as the base for the comparisons after the prescaler changes.
    const int32_t step = chip.channels[0].operators[0].phaseStep;
    chip.setReg(0x2F, 0x55);  // prescaler 2, whatever the data
    EXPECT_EQ(chip.prescaler, 2);
    // Prescaler 2 divides by 24 instead of 72: the internal rate becomes 3835214 / 24 = 159800,
    // three times as high, and so does the ratio.
    EXPECT_EQ(FmTables::cachedRatio, 768u);
    EXPECT_EQ(OpnBase::lfoStepTable[0], 768u * 128 / 109);
    EXPECT_EQ(chip.timerStep, static_cast<int32_t>(6.5536e10 / 159800));
    // The shared tables change at once, an operator's step only at its next recompute that a
    // setter asks for.
    chip.channels[0].prepare();
    EXPECT_EQ(chip.channels[0].operators[0].phaseStep, step);
    // The multiple is the same as before, but the write itself marks the step for recompute. The
    // table entry has grown from 256 to 768, so the step triples.
    chip.setReg(0x30, 0x01);
    chip.channels[0].prepare();
    EXPECT_EQ(chip.channels[0].operators[0].phaseStep, 3 * step);
    chip.setReg(0x2E, 0);
    EXPECT_EQ(FmTables::cachedRatio, 512u);
    // Reset selects prescaler 0 again.
    chip.reset();
    EXPECT_EQ(chip.prescaler, 0);
    EXPECT_EQ(FmTables::cachedRatio, 256u);
    EXPECT_EQ(OpnBase::lfoStepTable[0], 300u);
}

TEST(Ym2612ChipTest, TimersAndStatus) {
    TestChip chip;
    // Timer A counts up from ten bits, 0xF0 * 4 + 2 = 962, which leaves 1024 - 962 = 62 steps.
    // Timer B has eight bits: 256 - 0xC0 = 64 steps.
    chip.write({{0x24, 0xF0}, {0x25, 0x02}, {0x26, 0xC0}});
    EXPECT_EQ(chip.timerAPeriod, (16 * 4 - 2) * chip.timerStep);
    EXPECT_EQ(chip.timerBPeriod, 64 * chip.timerStep);
    chip.setReg(0x27, 0x03);
    EXPECT_EQ(chip.timerACount, chip.timerAPeriod);
    EXPECT_EQ(chip.timerBCount, chip.timerBPeriod);
    chip.status = 3;
    // In 0x11, bit 4 clears flag A, bit 0 keeps timer A running, and the clear bit 1 stops timer
    // B.
    chip.setReg(0x27, 0x11);  // clear flag A; timer B stops
    EXPECT_EQ(chip.status, 2);
    EXPECT_EQ(chip.timerACount, chip.timerAPeriod);
    EXPECT_EQ(chip.timerBCount, 0);
    // setStatus adds to the flags already set: 2 | 1 = 3.
    chip.setStatus(1);
    EXPECT_EQ(chip.status, 3);
}

TEST(Ym2612ChipTest, VolumeAndChannelMask) {
    TestChip chip;
    // Volume is 16384 * 10^(level / 40), half a decibel per step: -40 gives 1638. Levels above 20
    // are held at 20, and -192 and below give 0.
    const struct {
        int32_t level;
        int32_t volume;
    } cases[] = {{0, 16384}, {-192, 0}, {-1000, 0}, {-40, 1638}, {20, 51810}, {21, 51810}, {99, 51810}};
    for (const auto& c : cases) {
        chip.setVolume(c.level);
        EXPECT_EQ(chip.volume, c.volume) << c.level;
    }
    // 0x22 has bits 1 and 5 set, and a set bit mutes all four operators' channel: here channels 2
    // and 6.
    chip.setChannelMask(0x22);
    EXPECT_TRUE(chip.channels[1].operators[2].isMuted());
    EXPECT_TRUE(chip.channels[5].operators[0].isMuted());
    EXPECT_FALSE(chip.channels[0].operators[0].isMuted());
    // prepare has to run first, as it brings the operator's derived values up to date; a muted
    // operator then holds 1023.
    chip.channels[1].prepare();
    EXPECT_EQ(chip.channels[1].operators[2].tlValue, 1023);
}

}  // namespace
}  // namespace quorv
