#include "vgm/VgmInterpreter.hpp"

#include <gtest/gtest.h>

#include "vgm/VgmWriter.hpp"

namespace quorv {
namespace {

// A write as the chips hear it: the sample, the chip ('p' SN76489 data, 's' its stereo, 'o'
// YM2413, 'f' YM2612), the address and the data.
struct Heard {
    uint64_t sample;
    char chip;
    uint32_t address;
    uint32_t data;
    bool operator==(const Heard&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Heard& h) {
    return out << "{" << h.sample << " " << h.chip << " " << std::hex << h.address << " " << h.data
               << std::dec << "}";
}

// Chips that write down what they hear, at the sample the steps have reached.
struct RecordingChips {
    std::vector<Heard> heard;
    uint64_t now = 0;
    uint8_t opllLatch = 0;
    void psgWrite(uint8_t d) { heard.push_back({now, 'p', 0, d}); }
    void psgStereo(uint8_t m) { heard.push_back({now, 's', 0, m}); }
    void opllAddress(uint8_t a) { opllLatch = a; }
    void opllData(uint8_t d) { heard.push_back({now, 'o', opllLatch, d}); }
    void fmWrite(uint32_t a, uint8_t d) { heard.push_back({now, 'f', a, d}); }
};

// The same, queueing DAC bytes at an offset into the step.
struct QueueingChips : RecordingChips {
    void fmDacAt(uint32_t offset, uint8_t d) { heard.push_back({now + offset, 'f', 0x2A, d}); }
};

struct Played {
    std::vector<Heard> heard;
    std::vector<VgmStep> steps;
};

std::unique_ptr<VgmImage> imageOf(const std::vector<uint8_t>& file) {
    auto image = std::make_unique<VgmImage>();
    EXPECT_EQ(loadVgmImage(file.data(), file.size(), *image), VgmLoadError::None);
    return image;
}

// Plays steps until the song ends, `passes` loop crossings have passed or `samples` are reached.
template <class Chips = RecordingChips>
Played play(const VgmImage& image, uint64_t budget = 735, uint32_t passes = 0, uint64_t samples = 1 << 24) {
    Played played;
    Chips chips;
    VgmCursor cursor;
    cursor.rewind(image);
    VgmInterpreter interpreter(image, cursor);
    uint32_t crossed = 0;
    while (chips.now < samples) {
        const VgmStep step = interpreter.step(chips, budget);
        played.steps.push_back(step);
        EXPECT_TRUE(step.ended || step.wait != 0);
        if (step.crossedLoop && ++crossed > passes) break;
        if (step.ended) break;
        chips.now += step.wait;
    }
    played.heard = chips.heard;
    return played;
}

VgmWriter allChips() {
    VgmWriter w;
    w.clock(VgmChip::Ym2413, 3579545);
    return w;
}

TEST(VgmInterpreter, EveryWriteAtItsSample) {
    const auto image = imageOf(allChips()
                                   .psg(0x80)
                                   .psgStereo(0x0F)
                                   .wait(10)
                                   .fm0(0x28, 0xF0)
                                   .fm1(0x30, 0x01)
                                   .raw({0x61, 0x34, 0x12}, 0x1234)
                                   .opll(0x30, 0x10)
                                   .raw({0x62}, 735)
                                   .raw({0x63}, 882)
                                   .raw({0x7F}, 16)
                                   .psg(0x90)
                                   .bytes());
    const Played p = play(*image, 1);
    const std::vector<Heard> expected = {{0, 'p', 0, 0x80},
                                         {0, 's', 0, 0x0F},
                                         {10, 'f', 0x028, 0xF0},
                                         {10, 'f', 0x130, 0x01},
                                         {10 + 0x1234, 'o', 0x30, 0x10},
                                         {10 + 0x1234 + 735 + 882 + 16, 'p', 0, 0x90}};
    EXPECT_EQ(p.heard, expected);
    ASSERT_FALSE(p.steps.empty());
    EXPECT_TRUE(p.steps.back().ended);
    EXPECT_EQ(p.steps.back().wait, 0u);
}

TEST(VgmInterpreter, WaitsJoinUpToTheBudgetAndALongOneComesWhole) {
    const auto image =
        imageOf(VgmWriter().raw({0x7F, 0x7F, 0x7F}, 48).psg(0x9F).raw({0x61, 0xFF, 0xFF}, 65535).bytes());
    struct Case {
        uint64_t budget;
        std::vector<uint64_t> waits;
    };
    const Case cases[] = {
        {1000, {48, 65535}},
        {20, {20, 20, 8, 65535}},  // a wait is split to fill the budget
        {16, {16, 16, 16, 65535}},
    };
    for (const Case& c : cases) {
        const Played p = play(*image, c.budget);
        std::vector<uint64_t> waits;
        for (const VgmStep& s : p.steps) {
            if (!s.ended) waits.push_back(s.wait);
        }
        EXPECT_EQ(waits, c.waits) << "budget " << c.budget;
        EXPECT_EQ(p.heard, (std::vector<Heard>{{48, 'p', 0, 0x9F}})) << "budget " << c.budget;
    }
}

TEST(VgmInterpreter, PcmBankBytesThroughThePointer) {
    const auto image = imageOf(VgmWriter()
                                   .dataBlock(0x00, {0x10, 0x11, 0x12})
                                   .dacWait(2)
                                   .dacWait(0)
                                   .dacWait(1)
                                   .pcmSeek(1)
                                   .dacWait(3)
                                   .pcmSeek(3)  // past the bank: no byte
                                   .dacWait(1)
                                   .pcmSeek(0xFFFFFFFF)
                                   .dacWait(1)
                                   .psg(0x9F)
                                   .bytes());
    const std::vector<Heard> expected = {{0, 'f', 0x2A, 0x10},
                                         {2, 'f', 0x2A, 0x11},
                                         {2, 'f', 0x2A, 0x12},
                                         {3, 'f', 0x2A, 0x11},
                                         {8, 'p', 0, 0x9F}};
    EXPECT_EQ(play(*image).heard, expected);
    // Queued, the bytes land at the same samples in fewer steps.
    const Played queued = play<QueueingChips>(*image);
    EXPECT_EQ(queued.heard, expected);
    EXPECT_LT(queued.steps.size(), play(*image).steps.size());
}

TEST(VgmInterpreter, StreamWritesInterleaveAtTheirSamples) {
    std::vector<uint8_t> pcm(64);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(0x40 + i);
    const auto image = imageOf(VgmWriter()
                                   .dataBlock(0x00, pcm)
                                   .streamSetup(0, 0x02, 0x00, 0x2A)
                                   .streamData(0, 0x00, 1, 0)
                                   .streamFrequency(0, 4410)  // a write every 10 samples
                                   .wait(5)
                                   .streamStart(0, 0, DacStreams::kWrites, 4)
                                   .wait(15)
                                   .fm0(0x28, 0xF0)  // at 20, before the stream's write at 25
                                   .wait(5)
                                   .psg(0x9F)  // at 25: before the stream's write there
                                   .wait(100)
                                   .bytes());
    const std::vector<Heard> expected = {{5, 'f', 0x2A, 0x40}, {15, 'f', 0x2A, 0x41}, {20, 'f', 0x28, 0xF0},
                                         {25, 'p', 0, 0x9F},   {25, 'f', 0x2A, 0x42}, {35, 'f', 0x2A, 0x43}};
    EXPECT_EQ(play(*image).heard, expected);
    EXPECT_EQ(play<QueueingChips>(*image).heard, expected);
    // A stream to anything but the YM2612's DAC does not play.
    const auto psgStream = imageOf(VgmWriter()
                                       .dataBlock(0x00, {0x9F, 0xBF})
                                       .streamSetup(1, 0x00, 0x00, 0x00)
                                       .streamData(1, 0x00, 1, 0)
                                       .streamFrequency(1, 44100)
                                       .streamStart(1, 0, DacStreams::kToBankEnd, 0)
                                       .wait(10)
                                       .bytes());
    EXPECT_TRUE(play(*psgStream).heard.empty());
}

// Chips that render nothing (a seek): stream bytes come once a wait, the last of each stream.
struct SkippingChips : RecordingChips {
    bool skipping() const { return true; }
};

// The DAC's byte before sample t as writes heard it (0x80 before any).
uint32_t dacBefore(const std::vector<Heard>& heard, uint64_t t) {
    uint32_t value = 0x80;
    for (const Heard& h : heard) {
        if (h.chip == 'f' && h.address == 0x2A && h.sample < t) value = h.data;
    }
    return value;
}

// Skipping through a song of streams leaves the DAC at every step where playing every byte
// leaves it, whatever the budget, and costs a step a wait instead of a step a byte.
TEST(VgmInterpreter, SkippingLeavesTheDacAsPlayingDoes) {
    std::vector<uint8_t> pcm(300);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i * 7);
    const auto image = imageOf(VgmWriter()
                                   .dataBlock(0x00, pcm)
                                   .dataBlock(0x00, {1, 2, 3, 4, 5})
                                   .streamSetup(0, 0x02, 0x00, 0x2A)
                                   .streamData(0, 0x00, 1, 0)
                                   .streamFrequency(0, 8000)
                                   .streamStart(0, 10, DacStreams::kToBankEnd | DacStreams::kLoop, 0)
                                   .wait(1000)
                                   .dacWait(3)
                                   .streamFastStart(0, 1, 0x11)
                                   .wait(20000)
                                   .streamStop(0)
                                   .fm0(0x2A, 0x42)
                                   .wait(500)
                                   .bytes());
    const Played exact = play<QueueingChips>(*image);
    for (uint64_t budget : {1u, 7u, 735u, 100000u}) {
        SkippingChips chips;
        VgmCursor cursor;
        cursor.rewind(*image);
        VgmInterpreter interpreter(*image, cursor);
        size_t steps = 0;
        for (;; ++steps) {
            const VgmStep step = interpreter.step(chips, budget);
            if (step.ended) break;
            EXPECT_LE(step.wait, budget);
            chips.now += step.wait;
            ASSERT_EQ(dacBefore(chips.heard, chips.now), dacBefore(exact.heard, chips.now))
                << "budget " << budget << " at " << chips.now;
        }
        EXPECT_EQ(chips.now, 21503u);
        if (budget == 100000) {
            EXPECT_LE(steps, 6u);
        }
    }
}

TEST(VgmInterpreter, LoopsGoBackWithTheTailWritesFirst) {
    const auto image =
        imageOf(VgmWriter().psg(0x80).wait(100).loopHere().psg(0x90).wait(50).psg(0xA0).bytes());
    const Played p = play(*image, 735, 2);
    const std::vector<Heard> expected = {{0, 'p', 0, 0x80},   {100, 'p', 0, 0x90}, {150, 'p', 0, 0xA0},
                                         {150, 'p', 0, 0x90}, {200, 'p', 0, 0xA0}, {200, 'p', 0, 0x90},
                                         {250, 'p', 0, 0xA0}, {250, 'p', 0, 0x90}};
    EXPECT_EQ(p.heard, expected);
    uint32_t crossings = 0;
    for (const VgmStep& s : p.steps) {
        crossings += s.crossedLoop ? 1 : 0;
        EXPECT_FALSE(s.ended);
    }
    EXPECT_EQ(crossings, 3u);
}

TEST(VgmInterpreter, ChipsWithoutAClockHearNothing) {
    const auto image =
        imageOf(VgmWriter().clock(VgmChip::Sn76489, 0).psg(0x9F).opll(0x30, 0).fm0(0x28, 0).wait(10).bytes());
    EXPECT_EQ(play(*image).heard, (std::vector<Heard>{{0, 'f', 0x28, 0x00}}));
}

TEST(VgmInterpreter, DamagedSongsEndWhereTheWalkEnded) {
    std::vector<uint8_t> file =
        VgmWriter().psg(0x80).wait(10).loopHere().psg(0x90).wait(10).raw({0x2B}).psg(0xA0).bytes();
    const auto image = imageOf(file);
    EXPECT_FALSE(image->repeats());
    const Played p = play(*image, 735, 5);
    EXPECT_EQ(p.heard.size(), 2u);
    EXPECT_TRUE(p.steps.back().ended);
}

// The period's analysis finds where a pass repeats the one before it, cursor for cursor.
TEST(VgmInterpreter, PeriodicFrom) {
    std::vector<uint8_t> pcm(100, 0x80);
    struct Case {
        const char* what;
        VgmWriter writer;
        uint64_t from;
    };
    const Case cases[] = {
        {"plain", VgmWriter().wait(100).loopHere().psg(0x90).wait(50), 101},
        {"no loop", VgmWriter().wait(100), DacStreams::kNever},
        // The pointer is set in the loop: alike from the second arrival on (at the first the
        // pointer stands elsewhere, and cursors are compared as they stand).
        {"pointer set", VgmWriter().dataBlock(0, pcm).wait(100).loopHere().pcmSeek(0).dacWait(5).wait(50),
         156},
        // It drifts by one a pass: never alike while it reads the bank (100 passes, more than the
        // analysis plays); past its end, alike.
        {"pointer drifts", VgmWriter().dataBlock(0, pcm).wait(100).loopHere().dacWait(5).wait(50),
         DacStreams::kNever},
        {"pointer drifts past the end",
         VgmWriter().dataBlock(0, {1}).wait(100).loopHere().dacWait(5).wait(50), 100 + 55 + 1},
        // A looping stream started before the loop point, whose period divides the pass: alike
        // from the second arrival on, where the tail's stop has come.
        {"stream stopped at the end",
         VgmWriter()
             .dataBlock(0, pcm)
             .streamSetup(0, 2, 0, 0x2A)
             .streamData(0, 0, 1, 0)
             .streamFrequency(0, 441)
             .streamStart(0, 0, DacStreams::kToBankEnd | DacStreams::kLoop, 0)
             .wait(100)
             .loopHere()
             .wait(1000)
             .streamStop(0),
         100 + 1000 + 1},
    };
    for (const Case& c : cases) {
        const auto image = imageOf(c.writer.bytes());
        EXPECT_EQ(vgmPeriodicFrom(*image), c.from) << c.what;
    }
}

}  // namespace
}  // namespace quorv
