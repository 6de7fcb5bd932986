/*
 * Pins the OPL lookup tables, both the ones shared by the process and the ones built per engine,
 * to recorded values and to relations between their entries. The shared-table tests call prepare()
 * before they read, while the engine tests get an owning handle from makeEngine, which destroys
 * the engine at the end of its scope. The reference count is process-wide state, so the tests that
 * read it depend on earlier engines having been released. One test overwrites a shared entry on
 * purpose and has to put it back, because other tests read the same array.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

#include "OplTestEngine.hpp"

namespace quorv {
namespace {

using test::makeEngine;

// Known entries of a table: index and value.
struct Entry {
    int index;
    int32_t value;
};

// A wrong entry does not stop the loop, so one run reports every mismatch. Indices are not
// range-checked; the caller keeps them inside the table.
void expectEntries(const int32_t* table, std::initializer_list<Entry> entries) {
    for (const Entry& entry : entries) {
        EXPECT_EQ(table[entry.index], entry.value) << "entry " << entry.index;
    }
}

TEST(OplSharedTables, AttenuationEntries) {
    OplSharedTables::prepare();
    const int32_t* a = OplSharedTables::attenuationTable;
    // The table has two halves of 8192 entries, the second one negated. 4094 is the last index
    // with sound in the first half.
    expectEntries(a, {{0, 67108863}, {1, 66928024}, {4094, 1069}});
    for (int i = 0; i < 4095; ++i) {
        ASSERT_EQ(a[8192 + i], -a[i]) << i;
        ASSERT_TRUE(i == 0 || a[i] <= a[i - 1]) << "falls with attenuation at " << i;
    }
    for (int i = 4095; i < 8192; ++i) {
        ASSERT_EQ(a[i], 0) << i;
    }
    // 12287 is 8192 + 4095, so the negative half goes silent at the same attenuation as the
    // positive one.
    for (int i = 12287; i < 16384; ++i) {
        ASSERT_EQ(a[i], 0) << i;
    }
}

TEST(OplSharedTables, WaveformEntries) {
    OplSharedTables::prepare();
    const int32_t* sine = OplSharedTables::waveTable;
    // The values fit the attenuation table's layout: 4095 is its first zero and adding 8192 moves
    // to the negated half. Entry 1536, with value 8192, thus lines up with -67108863, the negative
    // peak.
    expectEntries(sine, {{0, 4095}, {1, 2144}, {2, 1887}, {256, 128}, {512, 0}, {1023, 2144}, {1024, 4095},
                         {1025, 8192 + 2144}, {1536, 8192}, {2047, 8192 + 2144}});
    // Only the first 1024 entries are searched, because the second half carries the added 8192.
    EXPECT_EQ(*std::max_element(sine, sine + 1024), 4095);
    const int32_t* half = sine + 2048;
    const int32_t* absolute = sine + 4096;
    const int32_t* pulse = sine + 6144;
    for (int n = 0; n < 2048; ++n) {
        // Silence is 4096 here rather than 4095; the attenuation table holds 0 at both.
        ASSERT_EQ(half[n], n < 1024 ? sine[n] : 4096) << n;
        ASSERT_EQ(absolute[n], sine[n % 1024]) << n;
        // Bit 0x200 silences every second quarter: n = 1100 has it clear and reads sine[76], while
        // n = 600 has it set and gives 4096.
        ASSERT_EQ(pulse[n], (n & 0x200) ? 4096 : sine[n % 1024]) << n;
    }
}

TEST(OplSharedTables, EnvelopeAndOscillatorTables) {
    OplSharedTables::prepare();
    const int32_t* c = OplSharedTables::envelopeCurve;
    expectEntries(c, {{0, 4088}, {1, 4080}, {2, 4072}, {3, 4064}, {4095, 0}, {4096, 0}, {8191, 4095}, {8192, 4095}});
    // Only the first 4096 entries fall; the second half climbs from 0 at 4096 to 4095 at 8191.
    for (int k = 1; k < 4096; ++k) {
        ASSERT_LE(c[k], c[k - 1]) << k;
    }

    struct Range {
        const int32_t* table;
        int32_t low, high;
    };
    // The runs of 512 start at offsets 0 and 512, the two values the depth fields take when
    // register 0xBD is written.
    const Range ranges[] = {
        {OplSharedTables::tremoloTable, 0, 42},
        {OplSharedTables::tremoloTable + 512, 0, 204},
        {OplSharedTables::vibratoTable, 254, 257},
        {OplSharedTables::vibratoTable + 512, 253, 258},
    };
    for (const Range& r : ranges) {
        EXPECT_EQ(*std::min_element(r.table, r.table + 512), r.low);
        EXPECT_EQ(*std::max_element(r.table, r.table + 512), r.high);
    }
    // 21 is half of the shallow peak of 42, so the cycle starts in the middle of its swing.
    expectEntries(OplSharedTables::tremoloTable, {{0, 21}});
    expectEntries(OplSharedTables::vibratoTable, {{0, 256}});
}

TEST(OplSharedTables, ConstantTables) {
    // Levels 1 to 14 lie 0x800000 apart, but 15 jumps to where a level 31 would be: 0x10000000 +
    // 31 * 0x800000 = 0x1F800000.
    expectEntries(opSustainLevelTable, {{1, 0x10800000}, {14, 0x17000000}, {15, 0x1F800000}});
    // Block 7 keeps the base; each lower block takes 6 dB (256 steps) off, never below 0.
    expectEntries(keyScaleTable.entries, {{7 * 16 + 15, 1792}, {7 * 16 + 1, 768}, {4 * 16 + 15, 1792 - 768},
                                          {4 * 16 + 1, 0}, {0 * 16 + 15, 0}, {1 * 16 + 15, 256}});
}

TEST(OplEngine, RateTablesAndIncrements) {
    auto e = makeEngine();
    // 3579533 / 72 / 44100. The phase increments below are index * ratio * 1024, truncated: 512
    // gives 591051.
    EXPECT_DOUBLE_EQ(e->clockRatio, 1.1273409549004787);
    expectEntries(e->phaseIncTable, {{1, 1154}, {512, 591051}, {1023, 1180948}});
    // Within a rate the four entries grow as 1, 1.25, 1.5 and 1.75 times the first, before
    // truncation.
    const int32_t attack4[] = {2141, 2677, 3212, 3748};
    const int32_t decay4[] = {154, 193, 232, 270};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(e->attackRateTable[i], 0);
        EXPECT_EQ(e->decayRateTable[i], 0);
        EXPECT_EQ(e->attackRateTable[4 + i], attack4[i]);
        EXPECT_EQ(e->decayRateTable[4 + i], decay4[i]);
    }
    expectEntries(e->attackRateTable, {{59, 30707359}});
    // Decay steps double every four indices: from 20 to 28 is two doublings, 2475 to 9901.
    expectEntries(e->decayRateTable, {{20, 2475}, {28, 9901}, {60, 2534814}});
    // The index is rate * 4 + rate key, so rate 15 with keys 0 to 15 spans 60 to 75, and the key
    // makes no difference there.
    for (int i = 60; i < 76; ++i) {
        EXPECT_EQ(e->attackRateTable[i], 0x0FFFFFFF) << i;
        EXPECT_EQ(e->decayRateTable[i], 2534814) << i;
    }
    EXPECT_EQ(e->tremoloInc, 358300u);
    EXPECT_EQ(e->vibratoInc, 619762u);
    EXPECT_EQ(e->channelCount, 9);
}

TEST(OplEngine, RateZeroStandsStill) {
    auto e = makeEngine(3579533, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->clockRatio, 0.0);
    for (int32_t v : e->phaseIncTable) {
        ASSERT_EQ(v, 0);
    }
    EXPECT_EQ(e->tremoloInc, 0u);
    EXPECT_EQ(e->vibratoInc, 0u);
    test::setupPureCarrier(e.get(), 0);
    // A keyed note with the highest F-number and block, so a phase that stays at 0 comes from the
    // zero increments and not from an idle voice.
    test::write(e.get(), 0xA0, 0xFF);
    test::write(e.get(), 0xB0, 0x3F);
    test::generate(e.get(), 100);
    EXPECT_EQ(e->channelTable[0].slots[1].phasePos, 0u);
    EXPECT_EQ(e->tremoloPos, 0u);
}

TEST(OplSharedTables, BuiltOnceForTheProcess) {
    OplSharedTables::prepare();
    const std::vector<int32_t> attenuation(OplSharedTables::attenuationTable,
                                           OplSharedTables::attenuationTable + OplSharedTables::kAttenuationSize);
    // An entry changed by hand survives engines coming and going and later prepares: nothing
    // builds the tables a second time.
    const int32_t kept = OplSharedTables::attenuationTable[1];
    // Differs from the built value 66928024, so a rebuild would overwrite it and show up below.
    OplSharedTables::attenuationTable[1] = 12345;
    {
        auto first = makeEngine();
        auto second = makeEngine();
        // Exact only while no other engine is alive in the process.
        EXPECT_EQ(OplSharedTables::referenceCount, 2);
        test::generate(first.get(), 1);
    }
    EXPECT_EQ(OplSharedTables::referenceCount, 0);
    // Called with the count back at 0, the point at which a rebuild tied to the first user would
    // happen.
    OplSharedTables::prepare();
    EXPECT_EQ(OplSharedTables::attenuationTable[1], 12345);
    // Restored before the final comparison, which then covers the whole table and leaves it intact
    // for other tests.
    OplSharedTables::attenuationTable[1] = kept;
    EXPECT_EQ(std::vector<int32_t>(OplSharedTables::attenuationTable,
                                   OplSharedTables::attenuationTable + OplSharedTables::kAttenuationSize),
              attenuation);
}

TEST(OplEngine, AllocationFailureLeavesNothingBehind) {
    // The instance is an engine's one allocation.
    OplSharedTables::failAllocation(1);
    EXPECT_EQ(OplEngine::create(1, ClockHz{3579533}, RateHz{44100}), nullptr);
    EXPECT_EQ(OplSharedTables::referenceCount, 0);
    // The forced failure is used up by the create above, so this engine is built normally and is
    // the sole reference.
    auto next = makeEngine();
    EXPECT_NE(next, nullptr);
    EXPECT_EQ(OplSharedTables::referenceCount, 1);
}

}  // namespace
}  // namespace quorv
