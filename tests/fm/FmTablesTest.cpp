/*
 * Pins the numbers held in the static FM synthesis tables, so that a change in how they are built
 * shows up as a failed entry. The fixture's chip is there for its side effects: the test bodies
 * read FmTables and OpnBase directly and never call the chip. The last two tests cover the tables
 * scaled by a frequency ratio. As the tables are static, an entry overwritten in one test stays
 * overwritten until something rebuilds its table.
 */
#include "fm/FmTables.hpp"

#include <gtest/gtest.h>

#include "fm/Ym2612Chip.hpp"

namespace quorv {
namespace {

class FmTablesTest : public ::testing::Test {
protected:
    // The chip's construction builds the static tables; init selects ratio 256.
    void SetUp() override { chip.init(ClockHz{7670428}, RateHz{44100}, true); }
    Ym2612Chip chip;
};

// Entries come in pairs, an amplitude and its negative, so bit 0 of an index acts as the sign. 64
// pairs halve the level: t[0] is 524160 and t[128] is 262080.
TEST_F(FmTablesTest, AmplitudeTableQuantisesAndEndsInZeros) {
    const int32_t* t = FmTables::amplitudeTable;
    EXPECT_EQ(t[0], 524160);
    EXPECT_EQ(t[1], -524160);
    EXPECT_EQ(t[2], 518528);
    EXPECT_EQ(t[128], 262080);
    EXPECT_EQ(t[1918], 16);
    EXPECT_EQ(t[1919], -16);
    // The zeros begin after 960 pairs, at index 1920, and must run on through the guard entries.
    for (int i = 1920; i < FmTables::kAmplitudeEntries + FmTables::kAmplitudeGuard; ++i) {
        ASSERT_EQ(t[i], 0) << i;
    }
    for (int k = 0; k < 960; ++k) {
        const int32_t v = t[2 * k];
        ASSERT_EQ(t[2 * k + 1], -v);
        ASSERT_EQ(v & 0xF, 0) << k;
        ASSERT_GT(v, 0);
        if (k > 0) {
            ASSERT_LE(v, t[2 * k - 2]);
        }
    }
}

// Index 128 is an eighth of the 1024-step cycle, where a sine is 0.707 of its peak. That is 32 of
// the 64 pairs that halve a level, hence 2 * 32 = 64. The second half of the cycle repeats the
// first with bit 0 set, matching the sign bit of the amplitude table.
TEST_F(FmTablesTest, LogSineTableEntries) {
    const struct {
        int index;
        int32_t value;
    } cases[] = {{0, 2046}, {1, 940}, {2, 812}, {128, 64}, {255, 0}, {256, 0},
                 {510, 940}, {511, 2046}, {512, 2047}, {513, 941}, {767, 1}, {1023, 2047}};
    for (const auto& c : cases) {
        EXPECT_EQ(FmTables::logSineTable[c.index], c.value) << c.index;
    }
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(FmTables::logSineTable[i] & 1, 0);
        ASSERT_EQ(FmTables::logSineTable[i + 512], FmTables::logSineTable[i] | 1);
    }
}

// Eight steps halve the value, so the 32 steps below 0 double it four times, from 65535 to
// 1048575. kVolumeOffset lets n be negative.
TEST_F(FmTablesTest, VolumeTable) {
    const auto entry = [](int n) { return FmTables::volumeTable[n + FmTables::kVolumeOffset]; };
    EXPECT_EQ(entry(-32), 1048575);
    EXPECT_EQ(entry(0), 65535);
    EXPECT_EQ(entry(8), 32767);
    for (int n = 125; n <= 127; ++n) {
        EXPECT_EQ(entry(n), 0);
    }
}

TEST_F(FmTablesTest, LfoTables) {
    const struct {
        int position;
        int32_t value;
    } depth7[] = {{0, -1496}, {1, -1485}, {126, -17}, {127, -5}, {128, 5}, {129, 17}, {255, 1531}};
    for (const auto& c : depth7) {
        EXPECT_EQ(FmTables::lfoPmTable[7][c.position], c.value) << c.position;
    }
    for (int j = 0; j < 256; ++j) {
        ASSERT_EQ(FmTables::lfoPmTable[0][j], 0);
        ASSERT_EQ(FmTables::lfoAmTable[0][j], 0);
        // At j = 255 depths 1, 2 and 3 reach 30, 126 and 254.
        ASSERT_EQ(FmTables::lfoAmTable[1][j], 2 * (j / 16));
        ASSERT_EQ(FmTables::lfoAmTable[2][j], 2 * (j / 4));
        ASSERT_EQ(FmTables::lfoAmTable[3][j], 2 * (j / 2));
    }
    // The pitch wave starts at the centre, rises, falls to the bottom and returns; the
    // amplitude wave starts at zero depth.
    const struct {
        int step;
        int32_t pm;
        int32_t am;
    } waves[] = {{0, 128, 0}, {63, 254, 126}, {64, 255, 128}, {127, 129, 254}, {128, 127, 255},
                 {191, 1, 129}, {192, 0, 127}, {255, 126, 1}};
    // Both waves move by 2 per step, over even values when rising and odd values when falling. At
    // these points pitch is amplitude read 64 steps ahead: pm at step 0 equals am at step 64, 128.
    for (const auto& c : waves) {
        EXPECT_EQ(FmTables::lfoPmWave[c.step], c.pm) << c.step;
        EXPECT_EQ(FmTables::lfoAmWave[c.step], c.am) << c.step;
    }
}

TEST_F(FmTablesTest, ConstantTables) {
    EXPECT_EQ(FmTables::keyCodeTable[7], 1);
    EXPECT_EQ(FmTables::keyCodeTable[8], 2);
    EXPECT_EQ(FmTables::keyCodeTable[9], 3);
    // For example b = 2, f = 8 is index 40 and gives 4 * 2 + 2 = 10.
    for (int b = 0; b < 8; ++b) {
        for (int f = 0; f < 16; ++f) {
            const int n = f <= 6 ? 0 : f == 7 ? 1 : f == 8 ? 2 : 3;
            ASSERT_EQ(FmTables::keyCodeTable[b * 16 + f], 4 * b + n);
        }
    }
    for (int k = 0; k < 32; ++k) {
        ASSERT_EQ(FmTables::detuneTable[k], 0);
        ASSERT_EQ(FmTables::detuneTable[4 * 32 + k], 0);
        for (int dt = 1; dt <= 3; ++dt) {
            ASSERT_EQ(FmTables::detuneTable[(dt + 4) * 32 + k], -FmTables::detuneTable[dt * 32 + k]);
        }
    }
    EXPECT_EQ(FmTables::detuneTable[3 * 32 + 31], 44);
    EXPECT_EQ(FmTables::detuneTable[2 * 32 + 28], 32);
}

TEST_F(FmTablesTest, RateTablesAtRatio256) {
    EXPECT_EQ(FmTables::cachedRatio, 256u);
    EXPECT_EQ(FmTables::multipleTable[0], 128);
    for (int m = 1; m < 16; ++m) {
        EXPECT_EQ(FmTables::multipleTable[m], 256 * m);
    }
    const uint32_t* r = FmTables::envelopeRateTable;
    const struct {
        int rate;
        uint32_t value;
    } cases[] = {{0, 0},         {3, 0},          {4, 65536},      {5, 65536},     {6, 98304},
                 {7, 98304},     {8, 131072},     {9, 163840},     {10, 196608},   {11, 229376},
                 {44, 67108864}, {45, 83886080},  {46, 100663296}, {47, 117440512}, {59, 117440512},
                 {56, 67108864}, {60, 134217728}, {63, 134217728}};
    // From rate 8 the low two bits add quarters: 9 is 1.25 times 8. Rates 4 to 7 have only whole
    // and half steps. Rate 59 equals 47, and 60 and 63 share 8 * 65536 * 256.
    for (const auto& c : cases) {
        EXPECT_EQ(r[c.rate], c.value) << c.rate;
    }
    EXPECT_EQ(OpnBase::lfoStepTable[0], 300u);
    // The first step is 256 * 128 / 109, cut to 300.
    const uint32_t steps[8] = {300, 420, 455, 481, 520, 728, 3640, 5461};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(OpnBase::lfoStepTable[i], steps[i]);
    }
}

TEST_F(FmTablesTest, SetRatioRebuildsOnlyOnChange) {
    // Overwrite an entry: a call with the cached ratio must leave it alone, a new ratio rebuilds.
    FmTables::multipleTable[3] = -1;
    FmTables::setRatio(256);
    EXPECT_EQ(FmTables::multipleTable[3], -1);
    // Multiple 0 means one half: 309 / 2 is cut to 154.
    FmTables::setRatio(309);
    EXPECT_EQ(FmTables::multipleTable[0], 154);
    EXPECT_EQ(FmTables::multipleTable[3], 927);
    EXPECT_EQ(FmTables::envelopeRateTable[60], 309u * 65536u * 8u);
    // This also leaves the shared tables at the ratio SetUp selects.
    FmTables::setRatio(256);
    EXPECT_EQ(FmTables::multipleTable[3], 768);
}

}  // namespace
}  // namespace quorv
