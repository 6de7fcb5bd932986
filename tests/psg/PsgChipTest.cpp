#include "psg/PsgChip.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <set>
#include <vector>

#include "common/IntegerOps.hpp"

namespace quorv {
namespace {

// At these rates a channel counter loses 3579533 / 16 / 44100 * 4096 = 20779 (rounded down) for
// each output pair, 4096 units being one step of the period register. The counter values expected
// below rest on that number.
PsgChip freshChip() {
    PsgChip chip;
    chip.init(ClockHz{3579533}, RateHz{44100});
    return chip;
}

void writeAll(PsgChip& chip, std::initializer_list<uint32_t> bytes) {
    for (uint32_t b : bytes) {
        chip.write(b);
    }
}

std::vector<int16_t> render(PsgChip& chip, uint32_t pairs) {
    std::vector<int16_t> out(size_t{pairs} * 2);
    chip.render(out.data(), pairs);
    return out;
}

std::vector<int16_t> left(const std::vector<int16_t>& pairs) {
    std::vector<int16_t> out;
    for (size_t i = 0; i < pairs.size(); i += 2) {
        out.push_back(pairs[i]);
    }
    return out;
}

TEST(PsgTables, ExpAndAttenuationEntries) {
    const uint32_t* table = psgExpTable();
    // Entry i is 2^30 * 2^(-i / 4096), rounded down. Going 4096 entries on would halve the value,
    // so entry 2048 is 2^30 / sqrt(2) = 759250124.
    const std::pair<uint32_t, uint32_t> entries[] = {
        {0, 1073741824}, {1, 1073560134}, {1024, 902905650}, {2048, 759250124}, {3072, 638450708}, {4095, 536961771},
    };
    for (const auto& [i, value] : entries) {
        EXPECT_EQ(table[i], value) << i;
    }
    // Three volume steps halve the level, which costs 8192 units; 2730 is a third of that, rounded
    // down. Volume 4 gives 8192 + 2730 = 10922. Volume 15 stands outside the formula.
    for (uint32_t v = 0; v < 15; ++v) {
        EXPECT_EQ(psgAttenuationTable[v], 8192 * (v / 3) + 2730 * (v % 3)) << v;
    }
    EXPECT_EQ(psgAttenuationTable[15], 0x20000u);
}

TEST(PsgTables, LogToLinear) {
    struct Case {
        uint32_t value, shift;
        int32_t expected;
    };
    // Bit 0 of value is the sign; value / 2 is the attenuation, 4096 for each halving. For 8192
    // that is 4096: table entry 0 shifted right once, 536870912. With shift 9, 8192 * 20 + 1
    // shifts by 20 + 9 = 29 in all, which leaves 2, negated by the sign bit.
    const Case cases[] = {
        {0, 9, 2097152},      {1, 9, -2097152},  {0x20000, 9, 32},  {0x20001, 9, -32},
        {2048 * 2, 0, 759250124}, {8192, 0, 536870912}, {8192 * 21, 9, 0},  // t = 30: silent
        {8192 * 20 + 1, 9, -2}, {4095 * 2, 1, 268480885},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PsgChip::logToLinear(c.value, c.shift), c.expected) << c.value << " " << c.shift;
    }
}

TEST(PsgChip, InitSetsStepAndResets) {
    // Both clocks end at the same step: 20779.1 and 20779.2 before rounding down.
    for (uint32_t clock : {3579533u, 3579545u}) {
        PsgChip chip;
        chip.init(ClockHz{clock}, RateHz{44100});
        for (uint32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(chip.tone(k).step, 20779u);
            EXPECT_EQ(chip.tone(k).volumeReg, 15u);
        }
        EXPECT_EQ(chip.noise().step, 20779u);
        EXPECT_EQ(chip.noise().feedback, 0x8000u);
        EXPECT_EQ(chip.noise().periodReg, 32u);
        EXPECT_EQ(chip.stereoMask(), 0xFF);
    }
}

TEST(PsgChip, WriteDecoding) {
    struct Case {
        const char* name;
        std::vector<uint32_t> bytes;
        uint32_t periodReg[3];
        uint32_t volumeReg[3];
        uint32_t noisePeriodReg, noiseVolumeReg, latch;
    };
    // A period takes two bytes: the first gives the low 4 bits and waits in the latch, the second
    // gives the 6 high bits whatever its own top bits are. So 0x9F after 0x80 is 0x1F << 4 = 0x1F0
    // and not a volume. Volume and noise bytes act at once. Noise rates 0 to 2 give 32 << rate;
    // rate 3 gives twice tone 2's period, 2 * 0x28 = 0x50, and follows a later write of that
    // period.
    const Case cases[] = {
        {"second byte is period data", {0x80, 0x9F}, {0x1F0, 0, 0}, {15, 15, 15}, 32, 15, 0},
        {"lone latch waits", {0xA7}, {0, 0, 0}, {15, 15, 15}, 32, 15, 0xA7},
        {"data without latch is ignored", {0x00, 0x3F, 0x7F}, {0, 0, 0}, {15, 15, 15}, 32, 15, 0},
        {"tone 2 period", {0xC5, 0x12}, {0, 0, 0x125}, {15, 15, 15}, 32, 15, 0},
        {"volumes", {0x90, 0xB5, 0xDA, 0xF3}, {0, 0, 0}, {0, 5, 10}, 32, 3, 0},
        {"noise rate 1 and 2", {0xE1, 0xE6}, {0, 0, 0}, {15, 15, 15}, 128, 15, 0},
        {"rate 3 follows tone 2", {0xC4, 0x01, 0xE3, 0xC8, 0x02}, {0, 0, 0x28}, {15, 15, 15}, 0x50, 15, 0},
        {"rates 0-2 do not", {0xC4, 0x01, 0xE1, 0xC8, 0x02}, {0, 0, 0x28}, {15, 15, 15}, 64, 15, 0},
        {"bit 3 of noise control ignored", {0xEC}, {0, 0, 0}, {15, 15, 15}, 32, 15, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PsgChip chip = freshChip();
        for (uint32_t b : c.bytes) {
            chip.write(b);
        }
        for (uint32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(chip.tone(k).periodReg, c.periodReg[k]) << k;
            EXPECT_EQ(chip.tone(k).volumeReg, c.volumeReg[k]) << k;
        }
        EXPECT_EQ(chip.noise().periodReg, c.noisePeriodReg);
        EXPECT_EQ(chip.noise().volumeReg, c.noiseVolumeReg);
        EXPECT_EQ(chip.latch(), c.latch);
    }
}

TEST(PsgChip, LevelsPerVolume) {
    struct Case {
        uint32_t volume;
        int16_t high, low;
    };
    // Each level equals logToLinear at shift 9, divided by 256 and rounded down. Volume 14 gives
    // about 82580, hence 322, and -323 on the negative side; volume 15 gives 32, hence 0 and -1.
    const Case cases[] = {{0, 8192, -8192}, {3, 4096, -4096}, {6, 2048, -2048}, {14, 322, -323}, {15, 0, -1}};
    for (const Case& c : cases) {
        PsgChip chip = freshChip();
        writeAll(chip, {0x80, 0x04, 0x90 | c.volume});  // tone 0 at period register 64
        chip.setStereo(0x01);                            // tone 0 alone, left
        const std::vector<int16_t> out = render(chip, 2000);
        const std::vector<int16_t> l = left(out);
        EXPECT_EQ(std::set<int16_t>(l.begin(), l.end()), (std::set<int16_t>{c.low, c.high})) << c.volume;
        for (size_t i = 1; i < out.size(); i += 2) {
            ASSERT_EQ(out[i], 0);  // nothing routed right
        }
    }
}

TEST(PsgChip, SquareWavePeriod) {
    // Period register 64: the sign flips every 64 * 16 clocks, 12.6 output samples at 44100 Hz.
    PsgChip chip = freshChip();
    writeAll(chip, {0x80, 0x04, 0x90});
    chip.setStereo(0x01);
    // One second of sound, so the number of flips is the rate itself: 3579533 / 1024 = 3495.6.
    const std::vector<int16_t> l = left(render(chip, 44100));
    uint32_t flips = 0;
    for (size_t i = 1; i < l.size(); ++i) {
        flips += (l[i] > 0) != (l[i - 1] > 0) ? 1 : 0;
    }
    // 3579533 / (16 * 64) flips per second.
    EXPECT_NEAR(flips, 3495, 1);
}

TEST(PsgChip, StandingToneHoldsItsCounter) {
    PsgChip chip = freshChip();
    writeAll(chip, {0x80, 0x10, 0x90});  // period 256
    chip.setStereo(0x01);
    (void)render(chip, 7);
    const int32_t counter = chip.tone(0).counter;
    const uint8_t phase = chip.tone(0).phase;
    writeAll(chip, {0x8F, 0x00});  // period 15: stands
    const std::vector<int16_t> l = left(render(chip, 100));
    EXPECT_TRUE(std::all_of(l.begin(), l.end(), [](int16_t v) { return v == 0; }));
    EXPECT_EQ(chip.tone(0).counter, counter);
    EXPECT_EQ(chip.tone(0).phase, phase);
    writeAll(chip, {0x80, 0x01});  // period 16: runs on from where it stood
    (void)render(chip, 1);
    // The period write must not reload the counter: one pair takes one step off the value that
    // stood. This needs at least 20779 left in it; a reload for period 256 gives 256 * 4096 =
    // 1048576, of which seven pairs use 145453.
    EXPECT_EQ(chip.tone(0).counter, counter - 20779);
}

// The render fills the pairs between the channels' reloads at once, up to four pairs at a store;
// where a render ends must not change a sample: a standing tone, a fast tone, a slow one and
// fast white noise, in one render and in pieces of every length up to nine and a frame or two.
// Each chip kind: the classic one, the two shift registers with negated output, XNOR noise, and
// every flag (the counters without the divider reload several times in some samples).
TEST(PsgChip, SplitRendersGiveTheSamePairs) {
    const PsgConfig configs[] = {PsgConfig{}, PsgConfig::shiftRegister(0x0009, 16, 0x02),
                                 PsgConfig::shiftRegister(0x0003, 15, 0x11),
                                 PsgConfig::shiftRegister(0x0003, 15, 0x1F)};
    for (const PsgConfig& config : configs) {
        SCOPED_TRACE(config.noiseWidth);
        const auto setUp = [&config] {
            PsgChip chip;
            chip.init(ClockHz{3579545}, RateHz{44100}, config);
            writeAll(chip, {0x85, 0x00, 0x90, 0xA3, 0x01, 0xB2, 0xCF, 0x3F, 0xD5, 0xE4, 0xF1});
            chip.setStereo(0xD7);
            return chip;
        };
        PsgChip whole = setUp();
        const std::vector<int16_t> expected = render(whole, 6000);
        PsgChip pieces = setUp();
        std::vector<int16_t> got;
        const uint32_t sizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 735, 736};
        for (size_t k = 0; got.size() < expected.size(); ++k) {
            const uint32_t n = std::min<uint32_t>(sizes[k % std::size(sizes)],
                                                  static_cast<uint32_t>((expected.size() - got.size()) / 2));
            const std::vector<int16_t> part = render(pieces, n);
            got.insert(got.end(), part.begin(), part.end());
        }
        EXPECT_EQ(got, expected);
        EXPECT_EQ(pieces.noise().lfsr, whole.noise().lfsr);
        EXPECT_EQ(pieces.noiseSign(), whole.noiseSign());
        for (uint32_t k = 0; k < 3; ++k) {
            EXPECT_EQ(pieces.tone(k).counter, whole.tone(k).counter) << k;
            EXPECT_EQ(pieces.tone(k).phase, whole.tone(k).phase) << k;
        }
    }
}

TEST(PsgChip, ChannelsSumWrappingOnEachSide) {
    // The four channels at volume 0; each one alone, and all routed left together.
    const auto setUp = [](PsgChip& chip, uint32_t mask) {
        writeAll(chip, {0x80, 0x04, 0x90, 0xA3, 0x05, 0xB0, 0xC9, 0x07, 0xD0, 0xE4, 0xF0});
        chip.setStereo(mask);
    };
    PsgChip all = freshChip();
    setUp(all, 0x0F);
    const std::vector<int16_t> mixed = render(all, 20000);
    std::vector<std::vector<int16_t>> single;
    // Each solo chip gets the same writes as the mixed one, so its channel runs in step with that
    // channel in the mix; only the routing differs.
    for (uint32_t k = 0; k < 4; ++k) {
        PsgChip chip = freshChip();
        setUp(chip, 1u << k);
        single.push_back(render(chip, 20000));
    }
    uint32_t allPositive = 0;
    uint32_t allNegative = 0;
    for (size_t i = 0; i < mixed.size(); i += 2) {
        int16_t sum = 0;
        bool positive = true;
        bool negative = true;
        for (const auto& s : single) {
            sum = wrapAdd16(sum, s[i]);
            positive = positive && s[i] == 8192;
            negative = negative && s[i] == -8192;
        }
        ASSERT_EQ(mixed[i], sum) << i;
        ASSERT_EQ(mixed[i + 1], 0);
        if (positive || negative) {
            EXPECT_EQ(mixed[i], -32768);  // 32768 wraps to -32768
        }
        allPositive += positive ? 1 : 0;
        allNegative += negative ? 1 : 0;
    }
    // The render must have held moments with all four channels high and others with all four low,
    // or the check for -32768 above would pass without having been tried on both.
    EXPECT_GT(allPositive, 0u);
    EXPECT_GT(allNegative, 0u);
}

TEST(PsgChip, NoiseShiftRegister) {
    PsgChip chip = freshChip();
    writeAll(chip, {0xE4, 0xF0});  // white noise, rate 0 (period register 32), volume 0
    chip.setStereo(0x08);
    const std::vector<int16_t> l = left(render(chip, 4000));
    // Model: the register shifts every 32 * 16 clocks, counted in the chip's 12-bit fixed point.
    uint32_t lfsr = 0xF35;
    int32_t counter = 0;
    for (size_t i = 0; i < l.size(); ++i) {
        // The counter starts at 0, so the first pair already shifts: 0xF35 is odd, 0xF35 ^ 0x12000
        // = 0x12F35, and half of that is 0x979A, whose bit 0 is clear, giving 8192. After that a
        // shift comes about every 131072 / 20779 = 6.3 pairs.
        counter -= 20779;
        while (counter < 0) {
            counter += 32 << 12;
            if ((lfsr & 1) != 0) {
                lfsr ^= 0x12000;
            }
            lfsr >>= 1;
        }
        ASSERT_EQ(l[i], (lfsr & 1) != 0 ? -8192 : 8192) << i;
    }
    // Every noise control byte reloads the register, even one that repeats the settings.
    chip.write(0xE4);
    EXPECT_EQ(chip.noise().lfsr, 0xF35u);
}

// At clock 512 * rate a noise of rate 0 (period register 32) steps exactly once per sample, so
// the left side's signs are the register's outputs, one per step.
std::vector<uint8_t> noiseOutputs(const PsgConfig& config, uint32_t controlByte, uint32_t steps) {
    PsgChip chip;
    chip.init(ClockHz{512 * 44100}, RateHz{44100}, config);
    writeAll(chip, {controlByte, 0xF0});
    chip.setStereo(0x08);
    const std::vector<int16_t> l = left(render(chip, steps));
    std::vector<uint8_t> bits;
    for (int16_t v : l) {
        bits.push_back(v < 0 ? 1 : 0);
    }
    return bits;
}

bool repeatsEvery(const std::vector<uint8_t>& bits, size_t period) {
    for (size_t i = 0; i + period < bits.size(); ++i) {
        if (bits[i] != bits[i + period]) {
            return false;
        }
    }
    return true;
}

// White noise repeats after the register's period and after nothing shorter: no period P / q for
// a prime q of P divides it.
TEST(PsgNoise, WhiteNoisePeriods) {
    struct Case {
        uint32_t feedback, width, period;
        std::vector<size_t> primes;
    };
    const Case cases[] = {
        {0x0009, 16, 57337, {7, 8191}},     // the video chips' PSG
        {0x0003, 15, 32767, {7, 31, 151}},  // the discrete chip
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.feedback);
        const std::vector<uint8_t> bits =
            noiseOutputs(PsgConfig::shiftRegister(c.feedback, c.width, 0), 0xE4, 2 * c.period + 100);
        EXPECT_TRUE(repeatsEvery(bits, c.period));
        for (size_t q : c.primes) {
            EXPECT_FALSE(repeatsEvery(bits, c.period / q)) << q;
        }
    }
}

// The register's rule, step by step from the noise write's reset value: shift right, the bit
// shifted out is the output, and the bit entering at the top is the parity of the masked bits
// (complemented for XNOR) or, for periodic noise, the bit shifted out.
TEST(PsgNoise, ShiftRegisterFollowsItsRule) {
    struct Case {
        uint32_t feedback, width, flags, control;
    };
    const Case cases[] = {
        {0x0009, 16, 0x00, 0xE4}, {0x0003, 15, 0x00, 0xE4}, {0x0003, 15, 0x10, 0xE4},
        {0x0009, 16, 0x10, 0xE0}, {0x0003, 15, 0x00, 0xE0}, {0x00A5, 9, 0x00, 0xE4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.feedback << " " << c.width << " " << c.flags << " " << c.control);
        const std::vector<uint8_t> bits =
            noiseOutputs(PsgConfig::shiftRegister(c.feedback, c.width, c.flags), c.control, 300);
        const bool white = (c.control & 4) != 0;
        uint32_t reg = 1u << (c.width - 1);
        for (size_t i = 0; i < bits.size(); ++i) {
            const uint32_t out = reg & 1;
            uint32_t parity = 0;
            for (uint32_t b = 0; b < c.width; ++b) {
                parity ^= (reg & c.feedback) >> b & 1;
            }
            const uint32_t enter = white ? parity ^ ((c.flags >> 4) & 1) : out;
            reg = (reg >> 1) | (enter << (c.width - 1));
            ASSERT_EQ(bits[i], out) << i;
        }
    }
    // Periodic noise is one negative step in every width.
    const std::vector<uint8_t> periodic = noiseOutputs(PsgConfig::shiftRegister(0x0009, 16, 0), 0xE0, 64);
    for (size_t i = 0; i < periodic.size(); ++i) {
        EXPECT_EQ(periodic[i], i % 16 == 15 ? 1 : 0) << i;
    }
}

TEST(PsgNoise, WriteResetsTheRegisterAndWidthsOutsideTheRangeCountAs16) {
    PsgChip chip;
    chip.init(ClockHz{3579545}, RateHz{44100}, PsgConfig::shiftRegister(0x0003, 15, 0));
    chip.write(0xE5);
    (void)render(chip, 500);
    EXPECT_NE(chip.noise().lfsr, 0x4000u);
    chip.write(0xE5);
    EXPECT_EQ(chip.noise().lfsr, 0x4000u);
    for (uint32_t width : {0u, 33u, 255u}) {
        chip.init(ClockHz{3579545}, RateHz{44100}, PsgConfig::shiftRegister(0x0009, width, 0));
        EXPECT_EQ(chip.config().noiseWidth, 16u);
        chip.write(0xE4);
        EXPECT_EQ(chip.noise().lfsr, 0x8000u);
    }
}

// Tone 0 at volume 0, alone on the left: its sign changes in one second of output.
uint32_t toneFlips(const PsgConfig& config, uint32_t clock, uint32_t periodReg) {
    PsgChip chip;
    chip.init(ClockHz{clock}, RateHz{44100}, config);
    writeAll(chip, {0x80 | (periodReg & 15), (periodReg >> 4) & 0x3F, 0x90});
    chip.setStereo(0x01);
    const std::vector<int16_t> l = left(render(chip, 44100));
    uint32_t flips = 0;
    for (size_t i = 1; i < l.size(); ++i) {
        flips += (l[i] > 0) != (l[i - 1] > 0) ? 1 : 0;
    }
    return flips;
}

// A tone flips clock / (16 * period) times a second, or clock / (2 * period) without the /8
// divider; a period of 0 stands silent unless the chip counts it as 0x400.
TEST(PsgChip, ClocksDividerAndZeroPeriod) {
    struct Case {
        const char* name;
        PsgConfig config;
        uint32_t clock, periodReg;
        double flips;
    };
    const PsgConfig noDivider = PsgConfig::shiftRegister(0x0003, 15, 0x08);
    const PsgConfig zeroIs400 = PsgConfig::shiftRegister(0x0003, 15, 0x01);
    const Case cases[] = {
        {"NTSC", PsgConfig{}, 3579545, 64, 3579545.0 / 1024},
        {"PAL", PsgConfig{}, 3546893, 64, 3546893.0 / 1024},
        {"BBC Micro", PsgConfig::shiftRegister(0x0003, 15, 0), 4000000, 300, 4000000.0 / 4800},
        {"no divider", noDivider, 500000, 100, 500000.0 / 200},
        {"period 0 stands", PsgConfig{}, 3579545, 0, 0},
        {"period 0 as 0x400", zeroIs400, 3579545, 0, 3579545.0 / 16384},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(toneFlips(c.config, c.clock, c.periodReg), c.flips, 1.0) << c.name;
    }
}

// Rate 3 runs the noise at twice tone 2's period, and a tone 2 period of 0 counts as 0x400 there.
TEST(PsgNoise, RateThreeFollowsTheCountedPeriodOfToneTwo) {
    PsgChip plain;
    plain.init(ClockHz{3579545}, RateHz{44100});
    writeAll(plain, {0xC0, 0x00, 0xE3});
    EXPECT_EQ(plain.noise().periodReg, 0u);
    PsgChip counted;
    counted.init(ClockHz{3579545}, RateHz{44100}, PsgConfig::shiftRegister(0x0009, 16, 0x01));
    writeAll(counted, {0xE3, 0xC0, 0x00});
    EXPECT_EQ(counted.noise().periodReg, 0x800u);
}

// Negated output is the same waves upside down: at volume 0 every sample is the plain one negated.
// Without stereo, routing writes are ignored.
TEST(PsgChip, NegatedOutputAndStereoOff) {
    const auto play = [](uint32_t flags, uint32_t stereo) {
        PsgChip chip;
        chip.init(ClockHz{3579545}, RateHz{44100}, PsgConfig::shiftRegister(0x0009, 16, flags));
        writeAll(chip, {0x80, 0x04, 0x90, 0xE4, 0xF0});
        chip.setStereo(stereo);
        return render(chip, 3000);
    };
    const std::vector<int16_t> plain = play(0, 0x81);
    ASSERT_NE(plain, std::vector<int16_t>(plain.size()));
    const std::vector<int16_t> negated = play(0x02, 0x81);
    for (size_t i = 0; i < plain.size(); ++i) {
        ASSERT_EQ(negated[i], static_cast<int16_t>(-plain[i])) << i;
    }
    EXPECT_NE(play(0, 0x01), play(0, 0xFF));
    EXPECT_EQ(play(0x04, 0x01), play(0, 0xFF));
}

// Two chips of different kinds and clocks in one process, rendered frame by frame in turn, give
// what each gives alone: they share nothing but the exponential table.
TEST(PsgChip, TwoChipsInTurnGiveWhatEachGivesAlone) {
    const auto setUp = [](PsgChip& chip, uint32_t clock, const PsgConfig& config) {
        chip.init(ClockHz{clock}, RateHz{44100}, config);
        writeAll(chip, {0x85, 0x10, 0x92, 0xA7, 0x11, 0xB4, 0xC3, 0x0C, 0xD3, 0xE4, 0xF5});
    };
    const PsgConfig sega = PsgConfig::shiftRegister(0x0009, 16, 0);
    const PsgConfig discrete = PsgConfig::shiftRegister(0x0003, 15, 0x02);
    PsgChip soloA;
    PsgChip soloB;
    setUp(soloA, 3579545, sega);
    const std::vector<int16_t> aloneA = render(soloA, 4 * 735);
    setUp(soloB, 4000000, discrete);
    const std::vector<int16_t> aloneB = render(soloB, 4 * 735);
    PsgChip a;
    PsgChip b;
    setUp(a, 3579545, sega);
    setUp(b, 4000000, discrete);
    std::vector<int16_t> gotA;
    std::vector<int16_t> gotB;
    for (int f = 0; f < 4; ++f) {
        const std::vector<int16_t> fa = render(a, 735);
        const std::vector<int16_t> fb = render(b, 735);
        gotA.insert(gotA.end(), fa.begin(), fa.end());
        gotB.insert(gotB.end(), fb.begin(), fb.end());
    }
    EXPECT_EQ(gotA, aloneA);
    EXPECT_EQ(gotB, aloneB);
    EXPECT_NE(aloneA, aloneB);
}

TEST(PsgChip, ResetKeepsPeriodsSilencesAndRoutesBoth) {
    PsgChip chip = freshChip();
    // The noise is set to rate 3 and the last byte, 0x85, leaves a latch pending; the reset must
    // undo both.
    writeAll(chip, {0x81, 0x02, 0x90, 0xAF, 0x3F, 0xB4, 0xC2, 0x01, 0xD0, 0xE7, 0xF0, 0x85});
    chip.setStereo(0x21);
    (void)render(chip, 100);
    chip.reset();
    EXPECT_EQ(chip.tone(0).periodReg, 0x21u);
    EXPECT_EQ(chip.tone(1).periodReg, 0x3FFu);
    EXPECT_EQ(chip.tone(2).periodReg, 0x12u);
    for (uint32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(chip.tone(k).volumeReg, 15u);
    }
    EXPECT_EQ(chip.noise().volumeReg, 15u);
    EXPECT_EQ(chip.noise().feedback, 0x8000u);
    // Back to the period of rate 0, not twice tone 2's kept period, which would be 2 * 0x12 = 36.
    EXPECT_EQ(chip.noise().periodReg, 32u);
    EXPECT_EQ(chip.latch(), 0u);  // the pending latch is dropped
    EXPECT_EQ(chip.stereoMask(), 0xFF);
    // Running channels at volume 15 give 0 or -1 on both sides.
    const std::vector<int16_t> out = render(chip, 500);
    // Four channels of 0 or -1 add up to a value from -4 to 0.
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v >= -4 && v <= 0; }));
}

}  // namespace
}  // namespace quorv
