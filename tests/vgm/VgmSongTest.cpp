// VGM songs through Song, the player the library's callers use: the same music as a GYM song where
// the two forms hold the same events, the corpus songs' facts and tags, and hostile files.
#include <gtest/gtest.h>
#include <zlib.h>

#include <dirent.h>
#include <algorithm>
#include <cstring>

#include "VgmTestFiles.hpp"
#include "gym/GymFormat.hpp"
#include "player/Song.hpp"
#include "player/Voices.hpp"
#include "support/PlayerPeer.hpp"
#include "vgm/VgmWriter.hpp"

namespace quorv {
namespace {

using Bytes = std::vector<uint8_t>;

std::string gymCorpusDir() {
    const char* dir = std::getenv("QUORV_CORPUS_DIR");
    return dir != nullptr ? dir : QUORV_CORPUS_DIR;
}

// A GYM file's command stream (unpacked) and loop frame.
struct GymStream {
    Bytes stream;
    uint32_t loopFrame = 0;
};

GymStream gymStream(const Bytes& file) {
    GymStream g;
    if (!hasGymxHeader(file.data(), file.size())) {
        g.stream = file;
        return g;
    }
    g.loopFrame = readGymWord(file.data() + kGymxLoopFrameOffset);
    const uint32_t unpacked = readGymWord(file.data() + kGymxUnpackedSizeOffset);
    if (unpacked == 0) {
        g.stream.assign(file.begin() + kGymxHeaderSize, file.end());
        return g;
    }
    g.stream.resize(unpacked);
    uLongf length = unpacked;
    EXPECT_EQ(uncompress(g.stream.data(), &length, file.data() + kGymxHeaderSize,
                         static_cast<uLong>(file.size() - kGymxHeaderSize)),
              Z_OK);
    g.stream.resize(length);
    return g;
}

// The GYM design's clocks in a VGM header, and the song's events as VGM commands.
Bytes vgmOfGym(const GymStream& g) {
    return VgmWriter()
        .clock(VgmChip::Ym2612, 7670428)
        .clock(VgmChip::Sn76489, 3579533)
        .clock(VgmChip::Ym2413, 3579533)
        .gymStream(g.stream.data(), g.stream.size(), g.loopFrame)
        .bytes();
}

std::vector<int16_t> renderAll(Song& song) {
    const uint64_t length = song.lengthPairs();
    EXPECT_NE(length, Song::kEndless);
    std::vector<int16_t> pcm(2 * static_cast<size_t>(length) + 2);
    const uint32_t got = song.render(pcm.data(), static_cast<uint32_t>(length + 1));
    EXPECT_EQ(got, length);
    pcm.resize(2 * static_cast<size_t>(got));
    return pcm;
}

std::unique_ptr<Song> openBytes(const Bytes& bytes) {
    OpenError error = OpenError::None;
    std::string reason;
    std::unique_ptr<Song> song = Song::openMemory(bytes.data(), bytes.size(), &error, &reason);
    EXPECT_TRUE(song != nullptr) << describeOpenError(error) << ": " << reason;
    return song;
}

constexpr uint32_t kDacAndNoise = (1u << 6) | (1u << (kPsgVoiceShift + 3));

std::vector<std::string> gymCorpusSongs() {
    std::vector<std::string> names;
    if (DIR* folder = opendir(gymCorpusDir().c_str())) {
        while (const dirent* entry = readdir(folder)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.substr(name.size() - 4) == ".gym")
                names.push_back(name.substr(0, name.size() - 4));
        }
        closedir(folder);
    }
    std::sort(names.begin(), names.end());
    if (names.empty()) names.push_back("absent");  // one case, which skips
    return names;
}

class VgmAsGym : public testing::TestWithParam<std::string> {};

// A VGM whose waits fall on 735-sample frames, whose writes come before each wait and whose header
// gives the GYM design's clocks renders sample for sample as the GYM song of the same writes, the
// DAC and the noise muted (GYM spreads a frame's DAC bytes over it, VGM holds each at its sample;
// GYM has its own noise generator, a VGM song states its chip's). Both mixes, two loops and the
// module's fade. (Without the mutes the two differ within the first 100 pairs in eight of the ten
// corpus songs, by measurement.)
TEST_P(VgmAsGym, RendersAsTheGymSongOfTheSameWrites) {
    const Bytes gymFile = test::readBytes(gymCorpusDir() + "/" + GetParam() + ".gym");
    if (gymFile.empty()) GTEST_SKIP() << "no corpus at " << gymCorpusDir();
    const Bytes vgmFile = vgmOfGym(gymStream(gymFile));
    for (const bool clamp : {false, true}) {
        SCOPED_TRACE(clamp ? "saturating" : "wrapping");
        std::unique_ptr<Song> gym = openBytes(gymFile);
        std::unique_ptr<Song> vgm = openBytes(vgmFile);
        ASSERT_TRUE(gym && vgm);
        EXPECT_EQ(vgm->facts().form, SongForm::Vgm);
        EXPECT_EQ(vgm->repeats(), gym->repeats());
        EXPECT_EQ(vgm->voicesUsed(), gym->voicesUsed());
        EXPECT_EQ(vgm->facts().chipsWritten, gym->facts().chipsWritten);
        for (Song* song : {gym.get(), vgm.get()}) {
            song->setLoopLimit(2);
            song->setClamp(clamp);
            song->setVoiceMask(kDacAndNoise);
        }
        ASSERT_EQ(vgm->lengthPairs(), gym->lengthPairs());
        const std::vector<int16_t> a = renderAll(*gym);
        const std::vector<int16_t> b = renderAll(*vgm);
        ASSERT_EQ(a.size(), b.size());
        size_t firstDifference = a.size();
        for (size_t i = 0; i < a.size() && firstDifference == a.size(); ++i) {
            if (a[i] != b[i]) firstDifference = i;
        }
        EXPECT_EQ(firstDifference, a.size()) << "first different pair " << firstDifference / 2;
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, VgmAsGym, testing::ValuesIn(gymCorpusSongs()),
                         [](const testing::TestParamInfo<std::string>& song) { return song.param; });

// Every song of the VGM corpus opens and plays: its length once through (the commands' waits),
// its chips at their clocks, its noise, its tags; the AY8910-only song is no song.
TEST(VgmSong, CorpusSongsOpenWithTheirFacts) {
    struct Case {
        const char* name;
        SongForm form;
        uint32_t chips;
        uint32_t psgClock;
        uint32_t noiseFeedback, noiseWidth;
        uint64_t pairs;  // once through
        bool repeats;
        const char* title;
        const char* publisher;
        const char* system;
        const char* date;
        const char* unplayed;  // "name commands", "" for none
    };
    const Case cases[] = {
        {"Stephane-D_roadrash.vgm", SongForm::Vgm, kChipFm, 3579533, 9, 16, 8581576, true, "Pacific Coast",
         "Rob Hubbard, Mike Bartlow", "Sega Mega Drive / Genesis", "1991/09", ""},
        {"Stephane-D_shinobi01.vgz", SongForm::VgmPacked, kChipFm | kChipPsg, 3579545, 9, 16, 2069760, true,
         "", "", "", "", ""},
        {"Stephane-D_fatality.vgm", SongForm::Vgm, kChipFm | kChipPsg, 3579545, 9, 16, 117786, false,
         "Fatality Part 1", "Dan Forden, Chris Braymen, Roy Wilkins", "Sega Mega Drive / Genesis",
         "1995/10/13", ""},
        {"Stephane-D_sonic2Emerald.vgm", SongForm::Vgm, kChipFm | kChipPsg, 3579545, 9, 16, 1981734, true,
         "Emerald Hill Zone", "Masato Nakamura, Izuho Takeuchi", "Sega Mega Drive", "1992/11/21", ""},
        {"Stephane-D_bad_apple_pcm.vgm", SongForm::Vgm, kChipFm | kChipPsg, 3579545, 9, 16, 9560361, false,
         "Bad Apple!!", "Raijin", "Sega Mega Drive / Genesis", "2013/08/27", ""},
        {"aoineko-fr_mm_ff_03.vgm", SongForm::Vgm, kChipOpll, 3579533, 9, 16, 757962, true, "Corneria Castle",
         "Nobuo Uematsu, Tadahiro Nitta", "MSX2", "1989", "AY8910 1652"},
        {"aoineko-fr_mm_deva_08.vgm", SongForm::Vgm, kChipOpll, 3579533, 9, 16, 3649411, true, "Boss Theme",
         "Robert Vroemisse", "MSX2", "2020", ""},
        {"bitshifters_BotB_20609_Jredd_-_PSG_Strut.vgm", SongForm::Vgm, kChipPsg, 4000000, 3, 15, 2369052,
         false, "BotB 20609 Jredd - PSG Strut.vgm", "", "Sega Master System", "2016/01/24", ""},
        {"bitshifters_BonusZone.vgm", SongForm::Vgm, kChipPsg, 4000000, 3, 15, 7008372, false, "Bonus Zone",
         "Peter K\xC3\xBC"
         "ffner",
         "Sega Game Gear", "2011", ""},
    };
    if (test::readBytes(test::vgmCorpusDir() + "/" + cases[0].name).empty()) {
        GTEST_SKIP() << "no VGM corpus at " << test::vgmCorpusDir();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenError error = OpenError::None;
        std::unique_ptr<Song> song = Song::openFile(test::vgmCorpusDir() + "/" + c.name, &error);
        ASSERT_TRUE(song) << describeOpenError(error);
        const SongFacts& f = song->facts();
        EXPECT_EQ(f.form, c.form);
        EXPECT_EQ(f.chipsWritten, c.chips);
        EXPECT_EQ(f.chips.psg, c.psgClock);
        EXPECT_EQ(f.chips.psgConfig.noise, PsgConfig::Noise::ShiftRegister);
        EXPECT_EQ(f.chips.psgConfig.noiseFeedback, c.noiseFeedback);
        EXPECT_EQ(f.chips.psgConfig.noiseWidth, c.noiseWidth);
        EXPECT_EQ(song->repeats(), c.repeats);
        song->setLoopLimit(1);
        song->setFade(0);
        EXPECT_EQ(song->lengthPairs(), c.pairs);
        EXPECT_EQ(song->tags()[TagField::Title], c.title);
        EXPECT_EQ(song->tags()[TagField::Publisher], c.publisher);
        EXPECT_EQ(song->tags().system, c.system);
        EXPECT_EQ(song->tags().date, c.date);
        std::string unplayed;
        for (const UnplayedChip& chip : f.unplayed)
            unplayed += chip.name + " " + std::to_string(chip.commands);
        EXPECT_EQ(unplayed, c.unplayed);
        // It plays: the first ten seconds are not silent.
        std::vector<int16_t> pcm(2 * 441000);
        const uint32_t got = song->render(pcm.data(), 441000);
        EXPECT_EQ(got, std::min<uint64_t>(441000, c.pairs));
        EXPECT_TRUE(std::any_of(pcm.begin(), pcm.end(), [](int16_t v) { return v != 0; }));
    }
    OpenError error = OpenError::None;
    std::string reason;
    EXPECT_FALSE(
        Song::openFile(test::vgmCorpusDir() + "/aoineko-fr_psg_metalgear_03.vgm", &error, nullptr, &reason));
    EXPECT_EQ(error, OpenError::NotASong);
    EXPECT_EQ(reason, "uses only chips quorv does not play: AY8910");
}

// Hostile files open within their bounds, or are refused with a reason; none hangs, and each plays
// to its end or seeks there.
TEST(VgmSong, HostileFilesStayWithinBounds) {
    std::vector<uint8_t> pcm(1000, 0x80);
    const Bytes song = VgmWriter().psg(0x9F).wait(1000).bytes();
    const Bytes packed = gzipBytes(song);
    Bytes bigWaits;
    {
        VgmWriter w;
        w.loopHere();
        for (int i = 0; i < 70000; ++i) w.psg(i % 2 ? 0x90 : 0x9F).raw({0x61, 0xFF, 0xFF}, 0xFFFF);
        bigWaits = w.bytes();
    }
    struct Case {
        const char* what;
        Bytes file;
        OpenError error;
        bool repeats;
    };
    const Case cases[] = {
        {"gzip bomb", gzipBytes(Bytes(65u << 20, 0)), OpenError::UnpackedTooLarge, false},
        {"gzip cut", Bytes(packed.begin(), packed.begin() + 12), OpenError::PackedCorrupt, false},
        {"header cut", Bytes(song.begin(), song.begin() + 0x20), OpenError::TruncatedHeader, false},
        {"data offset past the end", VgmWriter().headerWord(kVgmDataOffset, 0x7FFFFFF0).wait(5).bytes(),
         OpenError::TruncatedHeader, false},
        {"block past the end",
         VgmWriter().psg(0x9F).wait(10).raw({0x67, 0x66, 0x00, 0xFF, 0xFF, 0xFF, 0x7F}).bytes(),
         OpenError::None, false},
        {"loop at the end", VgmWriter().wait(10).loopHere().bytes(), OpenError::None, false},
        {"loop without a wait", VgmWriter().wait(10).loopHere().psg(0x9F).bytes(), OpenError::None, false},
        {"loop outside", VgmWriter().wait(10).headerWord(kVgmLoopOffset, 0x10000).bytes(), OpenError::None,
         false},
        {"lying totals",
         VgmWriter()
             .wait(10)
             .headerWord(kVgmTotalSamples, 0xFFFFFFFF)
             .headerWord(kVgmLoopSamples, 7)
             .headerWord(kVgmEofOffset, 3)
             .headerWord(kVgmGd3Offset, 0xFFFFFF00)
             .bytes(),
         OpenError::None, false},
        {"waits past 2^32", bigWaits, OpenError::None, true},
        {"stream frequency 0 and 10^9",
         VgmWriter()
             .dataBlock(0, pcm)
             .streamSetup(0, 2, 0, 0x2A)
             .streamData(0, 0, 1, 0)
             .streamFrequency(0, 0)
             .streamStart(0, 0, 0x83, 0)
             .streamSetup(1, 2, 0, 0x2A)
             .streamData(1, 0, 1, 0)
             .streamFrequency(1, 1000000000)
             .streamStart(1, 0, 0x83, 0)
             .fm0(0x2B, 0x80)
             .loopHere()
             .wait(100000)
             .bytes(),
         OpenError::None, true},
        {"block and pointer past the bank",
         VgmWriter()
             .dataBlock(0, {1, 2})
             .streamSetup(0, 2, 0, 0x2A)
             .streamData(0, 0, 1, 0)
             .streamFrequency(0, 8000)
             .streamFastStart(0, 9, 1)
             .pcmSeek(0xFFFFFFF0)
             .dacWait(5)
             .wait(100)
             .bytes(),
         OpenError::None, false},
        {"undefined command", VgmWriter().wait(100).raw({0x2F}).wait(100).bytes(), OpenError::None, false},
        {"cut inside a command", Bytes(song.begin(), song.end() - 3), OpenError::None, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenError error = OpenError::None;
        std::string reason;
        std::unique_ptr<Song> s = Song::openMemory(c.file.data(), c.file.size(), &error, &reason);
        EXPECT_EQ(error, c.error) << reason;
        if (c.error != OpenError::None) {
            EXPECT_FALSE(s);
            EXPECT_FALSE(reason.empty());
            continue;
        }
        ASSERT_TRUE(s);
        EXPECT_EQ(s->repeats(), c.repeats);
        s->setLoopLimit(2);
        const uint64_t length = s->lengthPairs();
        EXPECT_NE(length, Song::kEndless);
        // The far end is reached by a fast seek, and a few pairs play there.
        EXPECT_EQ(s->seekPairs(length - std::min<uint64_t>(length, 3000), SeekMode::Fast),
                  length - std::min<uint64_t>(length, 3000));
        std::vector<int16_t> out(2 * 4000);
        EXPECT_EQ(s->render(out.data(), 4000), std::min<uint64_t>(length, 3000));
    }
}

// A far seek into a looping VGM song folds the passes that leave the chips and the source as they
// were, and lands where replaying every pass does: songs of DAC bytes through the pointer and
// through streams (started by length and by block), and one whose pointer is never set in its loop.
TEST(VgmSong, FarSeeksFoldAsReplayDoes) {
    std::vector<std::pair<std::string, Bytes>> songs;
    for (const char* name : {"Stephane-D_sonic2Emerald.vgm", "Stephane-D_sor2.vgm",
                             "Stephane-D_SMetroid_Crateria_Surface.vgm", "aoineko-fr_mm_deva_08.vgm"}) {
        Bytes file = test::readBytes(test::vgmCorpusDir() + "/" + name);
        if (!file.empty()) songs.emplace_back(name, std::move(file));
    }
    // Its pointer runs off the bank in the third pass; from there on the passes repeat.
    songs.emplace_back("drifting pointer", VgmWriter()
                                               .dataBlock(0x00, {0x70, 0x90, 0xB0})
                                               .fm0(0x2B, 0x80)
                                               .fm0(0xB6, 0xC0)
                                               .wait(300)
                                               .loopHere()
                                               .dacWait(7)
                                               .fm0(0x28, 0xF6)
                                               .wait(500)
                                               .fm0(0x28, 0x06)
                                               .wait(200)
                                               .bytes());
    for (const auto& [name, file] : songs) {
        SCOPED_TRACE(name);
        std::unique_ptr<Song> probe = openBytes(file);
        ASSERT_TRUE(probe && probe->repeats());
        // The fold can act: the source says where its passes start to repeat.
        EXPECT_NE(PlayerPeer::player(*probe).facts().periodicFrom, UINT64_MAX);
        probe->setLoopLimit(1);
        probe->setFade(0);
        const uint64_t once = probe->lengthPairs();
        for (const uint64_t target : {once + 12345, 7 * once + 999, 40 * once}) {
            std::unique_ptr<Song> folded = openBytes(file);
            std::unique_ptr<Song> replayed = openBytes(file);
            PlayerPeer::setLoopFold(*replayed, false);
            EXPECT_EQ(folded->seekPairs(target, SeekMode::Fast), target);
            EXPECT_EQ(replayed->seekPairs(target, SeekMode::Fast), target);
            std::vector<int16_t> a(2 * 8192), b(2 * 8192);
            ASSERT_EQ(folded->render(a.data(), 8192), 8192u);
            ASSERT_EQ(replayed->render(b.data(), 8192), 8192u);
            EXPECT_EQ(a, b) << "target " << target;
        }
    }
}

// The header's loop modifier and base scale the loops asked, and its volume modifier the mix.
TEST(VgmSong, LoopModifierAndVolumeModifier) {
    auto looped = [](uint8_t modifier, int8_t base) {
        return VgmWriter()
            .version(0x171)
            .psg(0x8F)
            .psg(0x0F)
            .psg(0x94)
            .wait(1000)
            .loopHere()
            .wait(500)
            .headerByte(kVgmLoopModifier, modifier)
            .headerByte(kVgmLoopBase, static_cast<uint8_t>(base))
            .bytes();
    };
    struct Case {
        uint8_t modifier;
        int8_t base;
        uint32_t asked;
        uint64_t pairs;  // 1000 + 500 per pass played, no fade
    };
    const Case cases[] = {
        {0, 0, 2, 2000}, {0x20, 0, 2, 3000}, {0x08, 0, 3, 2000}, {0, 1, 3, 2000}, {0, -2, 1, 2500}};
    for (const Case& c : cases) {
        std::unique_ptr<Song> song = openBytes(looped(c.modifier, c.base));
        ASSERT_TRUE(song);
        song->setLoopLimit(c.asked);
        song->setFade(0);
        EXPECT_EQ(song->lengthPairs(), c.pairs) << "modifier " << int{c.modifier} << " base " << int{c.base};
        std::vector<int16_t> pcm(2 * 4000);
        EXPECT_EQ(song->render(pcm.data(), 4000), c.pairs);
    }
    // 0x20 doubles every sample of the mix; 0xE0 halves it (an arithmetic shift, so -1 stays -1).
    const Bytes tone = VgmWriter().psg(0x8F).psg(0x0F).psg(0x94).wait(2000).bytes();
    auto render = [](Bytes file, int volume) {
        if (volume >= 0) file[kVgmVolumeModifier] = static_cast<uint8_t>(volume);
        std::unique_ptr<Song> song = openBytes(file);
        song->setClamp(true);
        std::vector<int16_t> pcm(2 * 2000);
        EXPECT_EQ(song->render(pcm.data(), 2000), 2000u);
        return pcm;
    };
    const std::vector<int16_t> plain = render(tone, -1);
    const std::vector<int16_t> doubled = render(tone, 0x20);
    const std::vector<int16_t> halved = render(tone, 0xE0);
    ASSERT_TRUE(std::any_of(plain.begin(), plain.end(), [](int16_t v) { return v != 0; }));
    for (size_t i = 0; i < plain.size(); ++i) {
        ASSERT_EQ(doubled[i], std::clamp(2 * plain[i], -32768, 32767)) << i;
        ASSERT_EQ(halved[i], plain[i] >> 1) << i;
    }
}

}  // namespace
}  // namespace quorv
