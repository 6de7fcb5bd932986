/*
 * Checks the times and values of the register writes that DacStreams makes from PCM banks, with
 * times in samples at 44,100 a second. The rig fills bank 0 with bytes equal to their own offsets,
 * so a written value tells which position it was read from. A test sets a frequency, starts a
 * stream and runs the rig up to a sample; the rig asks for the next due sample, has the writes
 * there made and records them. The expected times come from the formula t0 + floor(k * 44100 /
 * frequency), and the last test holds skipping against writing.
 */
#include "vgm/DacStreams.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace quorv {
namespace {

// The defaulted comparison lets whole lists of writes be checked with EXPECT_EQ, times and values
// together.
struct Write {
    uint64_t sample;
    uint8_t value;
    bool operator==(const Write&) const = default;
};

// Banks 0 holds 0..99 in blocks of 3, 2 and 95 bytes.
struct StreamRig {
    PcmBanks banks;
    // Keeps the address of banks, which is filled only afterwards. A rig must therefore not be
    // copied, as the copy's streams would go on reading the first rig's banks.
    DacStreams streams{&banks};
    std::vector<Write> writes;

    StreamRig() {
        std::vector<uint8_t> bytes(100);
        for (int i = 0; i < 100; ++i) bytes[i] = static_cast<uint8_t>(i);
        banks.addBlock(0, bytes.data(), 3);
        banks.addBlock(0, bytes.data() + 3, 2);
        banks.addBlock(0, bytes.data() + 5, 95);
        streams.setup(0, 0x02, 0x00, 0x2A);
        // Step 1 and base 0 read the bank byte by byte from its start; tests that need another
        // step call setData again before they start the stream.
        streams.setData(0, 0x00, 1, 0);
    }
    // Makes every write due up to and including sample `until`, at most `limit` of them.
    void runTo(uint64_t until, size_t limit = 100000) {
        // The limit ends a test whose stream never moves on. One round deals with one sample, and
        // streams due together write in the same round. It is lowered only when a write is due,
        // and kNever ends the loop by lying past until.
        while (streams.nextWrite() <= until && limit-- > 0) {
            // Taken before writesAt, which moves nextWrite on to the following sample.
            const uint64_t at = streams.nextWrite();
            streams.writesAt(at, [&](const StreamWrite& w) {
                EXPECT_EQ(w.chip, 0x02);
                EXPECT_EQ(w.reg, 0x2A);
                writes.push_back({at, w.value});
            });
        }
    }
    std::vector<uint8_t> values() const {
        std::vector<uint8_t> v;
        for (const Write& w : writes) v.push_back(w.value);
        return v;
    }
};

// At 3000 Hz a period is 14.7 samples, so the writes come at 1000, 1014, 1029 and 1044.
// Multiplying before dividing keeps the fraction; adding a rounded 14 each time would put the
// fourth at 1042.
TEST(DacStreams, WriteKComesAtT0PlusFloorOfKPeriods) {
    StreamRig rig;
    rig.streams.setFrequency(0, 3000, 0);
    rig.streams.start(0, 10, DacStreams::kWrites, 20, 1000);
    rig.runTo(1 << 20);
    ASSERT_EQ(rig.writes.size(), 20u);
    for (uint64_t k = 0; k < 20; ++k) {
        EXPECT_EQ(rig.writes[static_cast<size_t>(k)],
                  (Write{1000 + k * 44100 / 3000, static_cast<uint8_t>(10 + k)}))
            << k;
    }
    // The stream ends by itself after its 20 writes, without a call of stop.
    EXPECT_EQ(rig.streams.nextWrite(), DacStreams::kNever);
    EXPECT_FALSE(rig.streams.playing(0));
}

TEST(DacStreams, LengthModesDirectionsAndSteps) {
    struct Case {
        const char* what;
        uint8_t step, base;
        uint32_t offset;
        uint8_t mode;
        uint32_t length;
        std::vector<uint8_t> values;
    };
    // Reading begins at base plus offset and moves by the step, down instead of up with kReverse:
    // base 2 and step 3 give 2, 5, 8, 11. The length counts writes, not bytes, and the bank's edge
    // ends the stream earlier, as with 10, 50, 90, where 130 would follow. One millisecond at
    // 11,025 Hz holds 11.025 writes, which makes 11.
    const Case cases[] = {
        {"writes", 1, 0, 7, DacStreams::kWrites, 3, {7, 8, 9}},
        // 1 ms at 11,025 Hz.
        {"milliseconds", 1, 0, 0, DacStreams::kMilliseconds, 1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"to the bank's end", 1, 0, 96, DacStreams::kToBankEnd, 0, {96, 97, 98, 99}},
        {"length past the bank", 1, 0, 98, DacStreams::kWrites, 50, {98, 99}},
        {"reverse", 1, 0, 5, DacStreams::kWrites | DacStreams::kReverse, 3, {5, 4, 3}},
        {"reverse to the bank's start", 1, 0, 2, DacStreams::kToBankEnd | DacStreams::kReverse, 0, {2, 1, 0}},
        {"step and base", 3, 2, 0, DacStreams::kWrites, 4, {2, 5, 8, 11}},
        {"step to the end", 40, 0, 10, DacStreams::kToBankEnd, 0, {10, 50, 90}},
        {"zero writes", 1, 0, 0, DacStreams::kWrites, 0, {}},
        {"offset past the bank", 1, 0, 100, DacStreams::kToBankEnd, 0, {}},
    };
    for (const Case& c : cases) {
        // A new rig for each case, so no position is carried over from the last one.
        StreamRig rig;
        rig.streams.setData(0, 0, c.step, c.base);
        rig.streams.setFrequency(0, 11025, 0);
        rig.streams.start(0, c.offset, c.mode, c.length, 0);
        rig.runTo(1 << 20);
        EXPECT_EQ(rig.values(), c.values) << c.what;
    }
}

TEST(DacStreams, MoveOnlyThenKeepPosition) {
    StreamRig rig;
    rig.streams.setFrequency(0, 44100, 0);
    // Sets the position to 40 without playing; the next start, with UINT32_MAX as its offset,
    // picks it up.
    rig.streams.start(0, 40, DacStreams::kMoveOnly, 0, 0);
    rig.runTo(100);
    EXPECT_TRUE(rig.writes.empty());
    rig.streams.start(0, UINT32_MAX, DacStreams::kWrites, 2, 100);
    rig.runTo(200);
    EXPECT_EQ(rig.writes, (std::vector<Write>{{100, 40}, {101, 41}}));
    // Started again with "keep the position", it goes on where it stopped.
    rig.streams.start(0, UINT32_MAX, DacStreams::kWrites, 2, 300);
    rig.runTo(400);
    EXPECT_EQ(rig.values(), (std::vector<uint8_t>{40, 41, 42, 43}));
}

TEST(DacStreams, LoopsStopsAndFastStarts) {
    StreamRig rig;
    rig.streams.setFrequency(0, 44100, 0);
    rig.streams.start(0, 0, DacStreams::kWrites | DacStreams::kLoop, 3, 0);
    // One write a sample, with sample 6 included, makes seven: two full passes of three and the
    // first of a third.
    rig.runTo(6);
    EXPECT_EQ(rig.values(), (std::vector<uint8_t>{0, 1, 2, 0, 1, 2, 0}));
    rig.streams.stop(0);
    rig.runTo(100);
    EXPECT_EQ(rig.writes.size(), 7u);

    struct Case {
        const char* what;
        uint16_t block;
        uint8_t flags;
        std::vector<uint8_t> values;
    };
    const Case cases[] = {
        {"block 1", 1, 0x00, {3, 4}},
        {"block 1 reversed", 1, 0x10, {4, 3}},
        {"block 0 looped", 0, 0x01, {0, 1, 2, 0, 1}},
        {"block 0 reversed and looped", 0, 0x11, {2, 1, 0, 2, 1}},
        {"no block 3", 3, 0x00, {}},
    };
    for (const Case& c : cases) {
        StreamRig fast;
        fast.streams.setFrequency(0, 44100, 0);
        // Flag 0x10 reverses the block and 0x01 loops it. Starting at 10 and running to 14 leaves
        // room for five writes, so a looped block wraps while the two bytes of block 1 end early.
        fast.streams.fastStart(0, c.block, c.flags, 10);
        fast.runTo(14);
        EXPECT_EQ(fast.values(), c.values) << c.what;
    }
    // A fast start of a block that does not exist stops a stream that plays.
    StreamRig stopped;
    stopped.streams.setFrequency(0, 44100, 0);
    stopped.streams.start(0, 0, DacStreams::kToBankEnd, 0, 0);
    stopped.streams.fastStart(0, 500, 0, 0);
    EXPECT_FALSE(stopped.streams.playing(0));
}

TEST(DacStreams, StopAllAndStreamFfIsIgnoredElsewhere) {
    StreamRig rig;
    rig.streams.setup(1, 0x02, 0x00, 0x2A);
    rig.streams.setData(1, 0, 1, 0);
    for (const uint8_t s : {uint8_t{0}, uint8_t{1}}) {
        rig.streams.setFrequency(s, 1000, 0);
        rig.streams.start(s, 0, DacStreams::kToBankEnd, 0, 0);
    }
    // 0xFF is no stream of its own for setup and start; only stop takes it, to mean every stream.
    rig.streams.setup(0xFF, 0x02, 0, 0x2A);
    rig.streams.start(0xFF, 0, DacStreams::kToBankEnd, 0, 0);
    EXPECT_FALSE(rig.streams.playing(0xFF));
    rig.runTo(0);
    EXPECT_EQ(rig.writes.size(), 2u);  // both streams' write 0 at sample 0, in stream order
    rig.streams.stop(0xFF);
    EXPECT_FALSE(rig.streams.playing(0));
    EXPECT_FALSE(rig.streams.playing(1));
    EXPECT_EQ(rig.streams.nextWrite(), DacStreams::kNever);
}

TEST(DacStreams, FrequencyZeroWaitsAndAChangeTakesEffectThere) {
    StreamRig rig;
    rig.streams.start(0, 0, DacStreams::kToBankEnd, 0, 0);  // frequency 0: no write
    EXPECT_TRUE(rig.streams.playing(0));
    // The stream counts as playing but has nothing due, so a caller cannot take kNever to mean
    // that it has stopped.
    EXPECT_EQ(rig.streams.nextWrite(), DacStreams::kNever);
    rig.streams.setFrequency(0, 4410, 500);
    rig.runTo(520);
    // Its first write at once, then every 10 samples.
    EXPECT_EQ(rig.writes, (std::vector<Write>{{500, 0}, {510, 1}, {520, 2}}));
    // The last write was at 520, but the 5 samples since then do not count towards the new period
    // of 20. The position is kept, so the values go on with 3 and 4.
    rig.streams.setFrequency(0, 2205, 525);
    rig.runTo(565);
    EXPECT_EQ(rig.writes.back(), (Write{565, 4}));  // 545, 565: a new period from 525
    EXPECT_EQ(rig.writes.size(), 5u);
}

// Writes that fall on one sample make one write, the last due there: a stream of 10^9 writes a
// second costs one write a sample.
TEST(DacStreams, HugeFrequencyMakesTheLastWriteOfEachSample) {
    StreamRig rig;
    constexpr uint64_t f = 1000000000;
    rig.streams.setFrequency(0, static_cast<uint32_t>(f), 0);
    rig.streams.start(0, 0, DacStreams::kToBankEnd | DacStreams::kLoop, 0, 7);
    rig.runTo(7 + 999);
    ASSERT_EQ(rig.writes.size(), 1000u);
    for (uint64_t s : {0u, 1u, 500u, 999u}) {
        // The highest k whose time still falls in sample s. For s = 0 it is 999999999 / 44100 =
        // 22675, and the looped bank of 100 bytes gives the value 75.
        const uint64_t last = ((s + 1) * f - 1) / 44100;
        EXPECT_EQ(rig.writes[static_cast<size_t>(s)], (Write{7 + s, static_cast<uint8_t>(last % 100)})) << s;
    }
    // Unlooped, it plays the bank within the first sample and stops on its last byte.
    StreamRig once;
    once.streams.setFrequency(0, static_cast<uint32_t>(f), 0);
    once.streams.start(0, 0, DacStreams::kToBankEnd, 0, 0);
    once.runTo(100);
    EXPECT_EQ(once.writes, (std::vector<Write>{{0, 99}}));
}

// A stream that plays for hours keeps the formula's times past 2^32 samples.
TEST(DacStreams, TimesStayExactPastTwoToThe32Samples) {
    StreamRig rig;
    rig.streams.setFrequency(0, 3, 0);
    rig.streams.start(0, 0, DacStreams::kToBankEnd | DacStreams::kLoop, 0, 5);
    const uint64_t until = (uint64_t{1} << 32) + 1000000;
    // At 3 Hz a write comes every 14,700 samples, about 292,000 of them in all, so the default
    // limit would stop the run too early.
    rig.runTo(until, 400000);
    // The whole periods since the start at sample 5, plus one for write 0.
    const uint64_t count = (until - 5) * 3 / 44100 + 1;
    ASSERT_EQ(rig.writes.size(), count);
    for (uint64_t k : {uint64_t{0}, uint64_t{1}, uint64_t{2}, count / 2, count - 1}) {
        EXPECT_EQ(rig.writes[static_cast<size_t>(k)],
                  (Write{5 + k * 44100 / 3, static_cast<uint8_t>(k % 100)}))
            << k;
    }
}

}  // namespace
}  // namespace quorv

namespace quorv {
namespace {

// Skipping a stream's writes leaves it where making them does.
TEST(DacStreams, SkippingEqualsWriting) {
    StreamRig written, skipped;
    for (StreamRig* rig : {&written, &skipped}) {
        rig->streams.setData(0, 0, 3, 0);
        rig->streams.setFrequency(0, 7000, 0);
        // Stepping down by 3 from offset 1 leaves the bank after one write, so the loop has to
        // wrap at once. The period of 6.3 samples makes the fraction part of the state that must
        // agree.
        rig->streams.start(0, 1, DacStreams::kToBankEnd | DacStreams::kLoop | DacStreams::kReverse, 0, 13);
    }
    written.runTo(123456);
    skipped.streams.skipTo(123456);
    EXPECT_TRUE(DacStreams::equivalent(written.streams, 0, skipped.streams, 0));
    // The same stream a sample later is the same, seen from a sample later; not from the same one.
    StreamRig later;
    later.streams.setData(0, 0, 3, 0);
    later.streams.setFrequency(0, 7000, 0);
    later.streams.start(0, 1, DacStreams::kToBankEnd | DacStreams::kLoop | DacStreams::kReverse, 0, 14);
    later.streams.skipTo(123457);
    // Each stream's times are compared relative to the sample given with it, which cancels the
    // one-sample difference between the starts at 13 and 14.
    EXPECT_TRUE(DacStreams::equivalent(later.streams, 123457, skipped.streams, 123456));
    EXPECT_FALSE(DacStreams::equivalent(later.streams, 123456, skipped.streams, 123456));
    // The skipped rig has recorded nothing yet, so the other must forget its earlier writes before
    // the two lists can match.
    written.writes.clear();
    written.runTo(130000);
    skipped.runTo(130000);
    EXPECT_EQ(written.writes, skipped.writes);
    // Two empty lists would also be equal, so this makes sure that the comparison had something to
    // compare.
    EXPECT_FALSE(written.writes.empty());
}

}  // namespace
}  // namespace quorv
