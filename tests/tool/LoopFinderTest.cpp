// The loop finder on recordings made of numbered frames (each verdict, and the earliest start
// and shortest period it must pick), on the corpus's looped songs played out as plain
// recordings, and the promise of the rewrite: the trimmed song renders what the recording does.
#include <gtest/gtest.h>

#include <algorithm>

#include "gym/LoopFinder.hpp"
#include "tool/ToolFixtures.hpp"

namespace quorv::test {
namespace {

const std::vector<int> kIntro = run(1000, 10);
const std::vector<int> kLoop = run(0, 80);

struct RecordingCase {
    const char* name;
    std::vector<int> symbols;
    uint32_t minPeriod;
    LoopVerdict verdict;
    uint32_t loop, period;
};

TEST(LoopFinder, VerdictsOfRecordings) {
    // A loop section X Y Y: the shorter Y Y at the end must not win over the whole section.
    const std::vector<int> x = run(500, 5), y = run(600, 10);
    const RecordingCase cases[] = {
        {"intro, two passes and a part", kIntro + times(kLoop, 2) + run(0, 30), 60, LoopVerdict::Found, 10,
         80},
        {"two whole passes", kIntro + times(kLoop, 2), 60, LoopVerdict::Found, 10, 80},
        {"intro ending as the loop does", run(1000, 7) + run(77, 3) + times(kLoop, 2) + run(0, 5), 60,
         LoopVerdict::Found, 7, 80},
        {"loop from the first frame", times(kLoop, 2) + run(0, 40), 60, LoopVerdict::Found, 0, 80},
        {"a section holding a repeated phrase", kIntro + times(x + y + y, 2) + x, 5, LoopVerdict::Found, 10,
         25},
        {"nothing repeats", run(0, 300), 60, LoopVerdict::NoRepeat, 0, 0},
        {"a few silent frames at the end", run(0, 300) + std::vector<int>(5, kSilence), 60,
         LoopVerdict::NoRepeat, 0, 0},
        {"ends in silence", run(0, 100) + std::vector<int>(200, kSilence), 60, LoopVerdict::TooShort, 100, 1},
        {"ends in a held tone", run(0, 100) + std::vector<int>(200, kHeldTone), 60, LoopVerdict::TooShort,
         100, 1},
        {"silence after two passes", kIntro + times(kLoop, 2) + std::vector<int>(200, kSilence), 60,
         LoopVerdict::TooShort, 170, 1},
        {"less than a whole period repeated", kIntro + kLoop + run(0, 60), 60, LoopVerdict::PartPeriod, 10,
         80},
        // c, then a b a a b a a twice: periods 7 and 3 both fit the end, 3 from within the
        // first pass of 7.
        {"two candidates", std::vector<int>{3} + times({1, 2, 1, 1, 2, 1, 1}, 2), 2, LoopVerdict::Ambiguous,
         1, 7},
    };
    for (const RecordingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> song = recordingOf(c.symbols);
        const LoopSearch found = findLoop(song.data(), song.size(), c.minPeriod);
        EXPECT_EQ(found.verdict, c.verdict) << loopVerdictText(found.verdict);
        EXPECT_EQ(found.loopFrame, c.loop);
        EXPECT_EQ(found.period, c.period);
        EXPECT_EQ(found.frames, c.symbols.size());
    }
}

// The trimmed song, looping, renders sample for sample what the recording renders, through the
// first crossing of the loop point and on to the recording's end (a loop from frame 0 marked at
// frame 1 included).
TEST(LoopFinder, TrimmedSongPlaysAsTheRecording) {
    const std::vector<std::vector<int>> recordings = {
        kIntro + times(kLoop, 2) + run(0, 30),
        times(kLoop, 2) + run(0, 40),
    };
    for (const auto& symbols : recordings) {
        // Tones that sound across the loop point: each frame's symbol also sets the tone's pitch.
        GymWriter song;
        song.fm(0x28, 0xF0);
        for (const int s : symbols) {
            song.psg(0x90)
                .psg(static_cast<uint8_t>(0x80 | (s & 0x0F)))
                .psg(static_cast<uint8_t>((s >> 4) & 0x3F));
            song.fm(0xA4, static_cast<uint8_t>((s >> 8) & 0x3F))
                .fm(0xA0, static_cast<uint8_t>(s & 0xFF))
                .endFrame();
        }
        const std::vector<uint8_t> recording = song.plain();
        const Found found = findLoopOf(recording);
        ASSERT_EQ(found.verdict, QUORV_LOOP_FOUND);
        uint32_t marked = 0;
        const std::vector<uint8_t> looped = trimmed(recording, found.loop, found.period, &marked);
        EXPECT_EQ(marked, std::max(found.loop, 1u));
        const size_t pairs = size_t{found.frames} * 735;
        const std::vector<int16_t> expected = renderStart(recording, pairs);
        ASSERT_EQ(expected.size(), pairs * 2);
        EXPECT_NE(*std::max_element(expected.begin(), expected.end()), 0);  // it sounds
        EXPECT_EQ(renderStart(looped, pairs), expected);
    }
}

// Every looped corpus song played out past its loop, in part or whole, header dropped: the loop
// is found with the marked loop's period, at the marked frame or earlier where the writes are
// the same (one frame later when the stream ends with writes after its last frame end, which
// playback joins to the loop frame's); the trimmed song renders what the recording does through
// the crossing. Songs without a loop have none found.
TEST(LoopFinder, CorpusRecordings) {
    const auto songs = corpusSongs();
    if (songs.empty()) GTEST_SKIP() << "no corpus at " << QUORV_CORPUS_DIR;
    for (const auto& path : songs) {
        SCOPED_TRACE(path.filename().string());
        const std::vector<uint8_t> bytes = readFile(path);
        GymFile song;
        ASSERT_EQ(song.parse(bytes.data(), bytes.size()), OpenError::None);
        const uint32_t frames = static_cast<uint32_t>(song.frames().ends.size());
        if (song.loopFrame() == 0) {
            EXPECT_NE(findLoopOf(bytes).verdict, QUORV_LOOP_FOUND);
            continue;
        }
        const uint32_t period = frames - song.loopFrame();
        const uint32_t joined = song.frames().stop != song.frames().ends.back() ? 1 : 0;
        const uint32_t latest = song.loopFrame() + joined;
        for (const uint32_t extra : {period / 3, period}) {
            SCOPED_TRACE(extra);
            const std::vector<uint8_t> recording = playedOut(song, frames + period + extra);
            const Found found = findLoopOf(recording);
            ASSERT_EQ(found.verdict, QUORV_LOOP_FOUND) << quorv_loop_verdict_text(found.verdict);
            EXPECT_EQ(found.period, period);
            EXPECT_LE(found.loop, latest);
            const GymFrames scan = scanGymFrames(recording.data(), recording.size());
            const auto frameBytes = [&](uint32_t i) {
                const size_t start = i == 0 ? 0 : scan.ends[i - 1];
                return std::vector<uint8_t>(recording.begin() + static_cast<std::ptrdiff_t>(start),
                                            recording.begin() + static_cast<std::ptrdiff_t>(scan.ends[i]));
            };
            for (uint32_t i = found.loop; i < latest; ++i) {
                ASSERT_EQ(frameBytes(i), frameBytes(i + period)) << "frame " << i;
            }
            if (extra == period / 3) {
                const size_t pairs = size_t{std::min(found.frames, found.loop + period + 300)} * 735;
                const std::vector<int16_t> expected = renderStart(recording, pairs);
                ASSERT_EQ(expected.size(), pairs * 2);
                EXPECT_TRUE(renderStart(trimmed(recording, found.loop, period), pairs) == expected);
            }
        }
    }
}

}  // namespace
}  // namespace quorv::test
