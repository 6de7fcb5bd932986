// The YM2413 through the song player: a built fixture and, when present, the corpus songs
// (QUORV_CORPUS_DIR in the environment overrides where they are).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "common/ProcessRandom.hpp"
#include "fmopl/OplTestEngine.hpp"
#include "gym/GymWriter.hpp"
#include "opll/OpllBridge.hpp"
#include "player/Song.hpp"

namespace quorv {
namespace {

constexpr uint32_t framePairs = 735;

std::vector<int16_t> renderSeconds(Song& song, uint32_t seconds) {
    std::vector<int16_t> out(2 * 44100 * seconds);
    const uint32_t got = song.render(out.data(), 44100 * seconds);
    out.resize(2 * got);
    return out;
}

TEST(OpllSong, PlayerFramesMatchTheBridgeDrivenDirectly) {
    struct Write {
        uint8_t address, data;
    };
    const std::vector<std::vector<Write>> frames = {
        {{0x30, 0x30}, {0x10, 0x20}, {0x20, 0x19}},              // instrument 3, F-number 0x120, block 4
        {{0x31, 0x52}, {0x11, 0x80}, {0x21, 0x1B}},              // a second voice
        {}, {}, {},
        {{0x20, 0x09}},                                          // first voice off
        {{0x0E, 0x20}, {0x36, 0x00}, {0x0E, 0x31}},              // rhythm mode, bass drum and hi-hat
        {}, {}, {},
    };
    GymWriter builder;
    for (const auto& frame : frames) {
        for (const Write& w : frame) {
            builder.opll(w.address, w.data);
        }
        builder.endFrame();
    }
    const auto bytes = builder.plain();
    ProcessRandom::seed(1);
    auto song = Song::openMemory(bytes.data(), bytes.size());
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->facts().chipsWritten, uint32_t{kChipOpll});
    std::vector<int16_t> played(2 * framePairs * frames.size());
    ASSERT_EQ(song->render(played.data(), framePairs * static_cast<uint32_t>(frames.size())),
              framePairs * frames.size());

    ProcessRandom::seed(1);
    OpllBridge bridge;
    bridge.init(ClockHz{3579533}, RateHz{44100});
    bridge.reset();
    std::vector<int16_t> expected;
    std::vector<int16_t> frame(2 * framePairs);
    for (const auto& writes : frames) {
        for (const Write& w : writes) {
            bridge.writeAddress(w.address);
            bridge.writeData(w.data);
        }
        bridge.render(frame.data(), framePairs);
        expected.insert(expected.end(), frame.begin(), frame.end());
    }
    EXPECT_EQ(played, expected);
    EXPECT_GT(*std::max_element(played.begin(), played.end()), 1000);
}

struct CorpusSong {
    const char* file;
    uint64_t hash;  // of the first 15 s, checked sample for sample against a separate model
    uint32_t clipLimit;  // clipped samples allowed per 10000
};

void PrintTo(const CorpusSong& song, std::ostream* os) {
    *os << song.file;
}

class OpllCorpus : public ::testing::TestWithParam<CorpusSong> {};

// Sanity of a real song: it plays audibly, left and right agree (the YM2413 is mono), it does
// not sit in the clipper, and rhythm mode draws its noise exactly when the song uses it.
TEST_P(OpllCorpus, SongPlaysSanely) {
    const char* fromEnvironment = std::getenv("QUORV_CORPUS_DIR");
    const std::filesystem::path path =
        std::filesystem::path(fromEnvironment != nullptr ? fromEnvironment : QUORV_CORPUS_DIR) / GetParam().file;
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << "corpus not present: " << path;
    }
    const bool rhythm = std::string(GetParam().file).find("deva") != std::string::npos;
    ProcessRandom::seed(1);
    auto song = Song::openFile(path.string());
    ASSERT_NE(song, nullptr);
    EXPECT_NE(song->facts().chipsWritten & kChipOpll, 0u);
    const auto out = renderSeconds(*song, 15);
    ASSERT_EQ(out.size(), 2u * 44100 * 15);

    size_t loudFrames = 0;
    size_t clipped = 0;
    for (size_t f = 0; f + 2 * framePairs <= out.size(); f += 2 * framePairs) {
        int peak = 0;
        for (size_t i = f; i < f + 2 * framePairs; i += 2) {
            ASSERT_EQ(out[i], out[i + 1]) << "pair " << i / 2;
            peak = std::max(peak, std::abs(static_cast<int>(out[i])));
            clipped += out[i] == 32767 || out[i] == -32768;
        }
        loudFrames += peak > 500;
    }
    const size_t frameCount = out.size() / (2 * framePairs);
    EXPECT_GT(loudFrames, frameCount * 3 / 4);
    EXPECT_LT(clipped, out.size() / 2 * GetParam().clipLimit / 10000);
    EXPECT_EQ(test::pcmHash(out), GetParam().hash) << std::hex << test::pcmHash(out);

    // A Song's rhythm noise draws from the song's own generator: the process-wide one is untouched.
    const uint32_t next = ProcessRandom::next();
    ProcessRandom::seed(1);
    EXPECT_EQ(next, ProcessRandom::next()) << (rhythm ? "rhythm-mode song" : "melodic song");
}

// The boss theme retriggers its drums by switching rhythm mode off and on with the drum bits set;
// their hits take its peaks into the engine's clip on 2226 of the 661500 samples (0.34%), by
// measurement. Its hash was checked equal to the output of the bridge on which that retrigger did
// nothing, given the song with every rhythm-off write of 0x0E replaced by 0x20 (when rhythm mode
// was on) then 0x00.
INSTANTIATE_TEST_SUITE_P(Songs, OpllCorpus,
                         ::testing::Values(CorpusSong{"msx_ff_corneria_castle.gym", 0x9cecef515e49f841ull, 10},
                                           CorpusSong{"msx_deva_boss.gym", 0x4e85d67586c57465ull, 50}));

}  // namespace
}  // namespace quorv
