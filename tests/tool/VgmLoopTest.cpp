// Loops of VGM songs recorded without one: found to the sample, marked and cut after the first
// pass so that the looping song plays the recording sample for sample, and the songs turned down.
#include <gtest/gtest.h>
#include <quorv/quorv.h>

#include <vector>

#include "tool/ToolFixtures.hpp"
#include "vgm/VgmWriter.hpp"

namespace quorv::test {
namespace {

struct VgmFound {
    quorv_status status = QUORV_ERR_ARGUMENT;
    int verdict = -1;
    uint64_t loop = 0, period = 0, samples = 0;
};

VgmFound find(const std::vector<uint8_t>& song, uint64_t minPeriod) {
    VgmFound f;
    f.status =
        quorv_find_vgm_loop(song.data(), song.size(), minPeriod, &f.verdict, &f.loop, &f.period, &f.samples);
    return f;
}

// An intro, then `passes` and a part of a pass of ten writes with waits that fit no frame.
std::vector<uint8_t> recording(int passes, int extra) {
    VgmWriter w;
    w.clock(VgmChip::Ym2612, 7670453).clock(VgmChip::Sn76489, 3579545);
    w.fm0(0x28, 0xF0).wait(123).fm0(0xA4, 0x22).wait(777);
    for (int i = 0; i < passes * 10 + extra; ++i) {
        const int k = i % 10;
        w.fm0(0xA0, static_cast<uint8_t>(k * 11)).psg(static_cast<uint8_t>(0x90 | k)).wait(500 + 37 * k);
    }
    return w.bytes();
}

std::vector<int16_t> render(const std::vector<uint8_t>& song, size_t pairs) {
    quorv_song* s = nullptr;
    EXPECT_EQ(quorv_open_memory(song.data(), song.size(), &s), QUORV_OK);
    quorv_set_loops(s, 0);
    std::vector<int16_t> out(pairs * 2);
    size_t written = 0;
    EXPECT_EQ(quorv_render(s, out.data(), pairs, &written), QUORV_OK);
    out.resize(written * 2);
    quorv_close(s);
    return out;
}

TEST(VgmLoop, FoundToTheSampleAndMarkedSoThatItPlaysTheRecording) {
    const std::vector<uint8_t> song = recording(2, 4);
    const VgmFound f = find(song, 1000);
    ASSERT_EQ(f.status, QUORV_OK);
    ASSERT_EQ(f.verdict, QUORV_LOOP_FOUND);
    // The first pass's first write waits 777 samples after the intro, the second's 833 after the
    // first pass: the loop starts just after that first write, at sample 900.
    EXPECT_EQ(f.loop, 900u);
    EXPECT_EQ(f.period, 10u * 500 + 37u * 45);
    EXPECT_EQ(f.samples, 900u + 2 * f.period + 4u * 500 + 37u * 6);
    for (const bool packed : {false, true}) {
        const std::vector<uint8_t> in = packed ? gzipBytes(song) : song;
        quorv_conversion* marked = nullptr;
        ASSERT_EQ(quorv_mark_vgm_loop(in.data(), in.size(), 1000, &marked), QUORV_OK);
        const void* data = nullptr;
        size_t size = 0;
        ASSERT_EQ(quorv_conversion_data(marked, &data, &size), QUORV_OK);
        const std::vector<uint8_t> out(static_cast<const uint8_t*>(data),
                                       static_cast<const uint8_t*>(data) + size);
        quorv_conversion_close(marked);
        EXPECT_EQ(out[0] == 0x1F, packed);
        quorv_song* s = nullptr;
        ASSERT_EQ(quorv_open_memory(out.data(), out.size(), &s), QUORV_OK);
        EXPECT_TRUE(quorv_has_loop(s));
        quorv_close(s);
        EXPECT_TRUE(render(song, f.samples) == render(out, f.samples)) << (packed ? "VGZ" : "VGM");
    }
}

TEST(VgmLoop, SongsWithoutALoopAreTurnedDown) {
    struct Case {
        const char* name;
        std::vector<uint8_t> song;
        int verdict;
    };
    const Case cases[] = {
        {"less than two passes", recording(1, 9), QUORV_LOOP_NO_REPEAT},
        {"a period below the minimum", recording(3, 0), QUORV_LOOP_TOO_SHORT},
        {"a DAC stream",
         VgmWriter()
             .clock(VgmChip::Ym2612, 7670453)
             .dataBlock(0, {1, 2, 3})
             .streamSetup(0, 2, 0, 0x2A)
             .wait(735)
             .bytes(),
         QUORV_LOOP_NOT_LOOKED_AT},
    };
    for (const Case& c : cases) {
        const uint64_t minPeriod = c.verdict == QUORV_LOOP_TOO_SHORT ? 44100 : 1000;
        const VgmFound f = find(c.song, minPeriod);
        ASSERT_EQ(f.status, QUORV_OK) << c.name;
        EXPECT_EQ(f.verdict, c.verdict) << c.name;
        quorv_conversion* marked = nullptr;
        EXPECT_EQ(quorv_mark_vgm_loop(c.song.data(), c.song.size(), minPeriod, &marked), QUORV_ERR_ARGUMENT)
            << c.name;
        EXPECT_EQ(marked, nullptr);
    }
    EXPECT_STRNE(quorv_loop_verdict_text(QUORV_LOOP_NOT_LOOKED_AT), "unknown verdict");
    const std::vector<uint8_t> gym = recordingOf(run(0, 3));
    EXPECT_EQ(find(gym, 0).status, QUORV_ERR_NOT_A_SONG);
}

}  // namespace
}  // namespace quorv::test
