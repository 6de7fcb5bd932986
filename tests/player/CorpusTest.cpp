// Real songs from the shared corpus: loading facts, and whole-song lengths with a loop limit.
// Skips when the corpus is absent; QUORV_CORPUS_DIR in the environment overrides its place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "player/Song.hpp"
#include "support/PlayerPeer.hpp"

namespace quorv {
namespace {

std::string corpusDir() {
    const char* fromEnvironment = std::getenv("QUORV_CORPUS_DIR");
    return fromEnvironment != nullptr ? fromEnvironment : QUORV_CORPUS_DIR;
}

struct CorpusSong {
    const char* file;
    SongForm form;
    uint32_t frameCount, loopFrame, chips;
    bool renderWhole;  // short enough to render through in a unit test
};

// Frame counts agree with the corpus list's durations (frames / 60) and loop frames.
const CorpusSong kSongs[] = {
    {"gg_bonus_zone.gym", SongForm::Gymx, 9535, 0, kChipPsg, false},
    {"md_midnight.gym", SongForm::GymxPacked, 5256, 428, kChipFm | kChipPsg, false},
    {"md_mk3_fatality.gym", SongForm::Plain, 160, 0, kChipFm | kChipPsg, true},
    {"md_roadrash_pacific_coast.gym", SongForm::Gymx, 11676, 28, kChipFm, false},
    {"md_shinobi01.gym", SongForm::Gymx, 2816, 111, kChipFm | kChipPsg, false},
    {"md_sonic2_emerald_hill.gym", SongForm::Gymx, 2697, 209, kChipFm | kChipPsg, false},
    {"md_sor2.gym", SongForm::GymxPacked, 6272, 896, kChipFm | kChipPsg, false},
    {"msx_deva_boss.gym", SongForm::Gymx, 4965, 31, kChipOpll, false},
    {"msx_ff_corneria_castle.gym", SongForm::Gymx, 1032, 8, kChipOpll, true},
    {"sms_botb_jredd_psg_strut.gym", SongForm::Plain, 3223, 0, kChipPsg, true},
};

TEST(Corpus, SongsLoadWithTheirFacts) {
    const std::string dir = corpusDir();
    if (!std::filesystem::is_directory(dir)) {
        GTEST_SKIP() << "no corpus at " << dir;
    }
    for (const CorpusSong& c : kSongs) {
        SCOPED_TRACE(c.file);
        OpenError error = OpenError::None;
        int systemError = 0;
        auto song = Song::openFile(dir + "/" + c.file, &error, &systemError);
        ASSERT_NE(song, nullptr) << describeOpenError(error, systemError);
        const SongFacts& f = song->facts();
        EXPECT_EQ(f.form, c.form);
        EXPECT_EQ(f.frameCount, c.frameCount);
        EXPECT_EQ(f.loopFrame, c.loopFrame);
        EXPECT_EQ(f.loops, c.loopFrame != 0);
        EXPECT_EQ(f.chipsWritten, c.chips);
        const uint32_t frames = c.loopFrame != 0 ? 2 * c.frameCount + 600 - c.loopFrame : c.frameCount;
        EXPECT_EQ(f.lengthMs, frames * 1000 / 60);
        if (!c.renderWhole) {
            continue;
        }
        // With two passes of the loop the song plays one frame short of its reported length.
        song->setLoopLimit(2);
        uint64_t pairs = 0;
        for (;;) {
            const uint32_t n = song->render(nullptr, 44100);
            pairs += n;
            if (n < 44100) {
                break;
            }
        }
        EXPECT_EQ(pairs, uint64_t{c.loopFrame != 0 ? frames - 1 : frames} * 735);
        // A seek past the end of a song without a loop lands on its end.
        if (c.loopFrame == 0) {
            EXPECT_EQ(song->seekMs(0xFFFFFFFFu), PlayerPeer::framesToMs(c.frameCount));
        }
    }
}

}  // namespace
}  // namespace quorv
