// Conversion between GYM and VGM songs: the DAC's spread pairs against the chip's own rule, the
// corpus songs rendered alike in both formats, the round trips, what a GYM cannot hold said in
// the notes, and the statuses of bad input.
#include <gtest/gtest.h>
#include <quorv/quorv.h>

#include <string>

#include "tool/ToolFixtures.hpp"
#include "vgm/SongConvert.hpp"
#include "vgm/VgmWriter.hpp"

namespace quorv::test {
namespace {

struct Converted {
    quorv_status status = QUORV_ERR_ARGUMENT;
    std::vector<uint8_t> bytes;
    std::vector<std::string> notes;
};

Converted convert(const std::vector<uint8_t>& in, int form, uint32_t flags = 0) {
    Converted out;
    quorv_conversion* c = nullptr;
    out.status = quorv_convert(in.data(), in.size(), form, flags, &c);
    if (out.status != QUORV_OK) return out;
    const void* data = nullptr;
    size_t size = 0;
    EXPECT_EQ(quorv_conversion_data(c, &data, &size), QUORV_OK);
    out.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    for (int i = 0; const char* note = quorv_conversion_note(c, i); ++i) out.notes.push_back(note);
    quorv_conversion_close(c);
    return out;
}

// One pass of a song, muted voices left out, no fade.
std::vector<int16_t> renderOnce(const std::vector<uint8_t>& bytes, uint32_t muted) {
    quorv_song* song = nullptr;
    if (quorv_open_memory(bytes.data(), bytes.size(), &song) != QUORV_OK) {
        ADD_FAILURE() << quorv_open_error_text();
        return {};
    }
    quorv_set_loops(song, 1);
    quorv_set_fade(song, 0);
    quorv_set_voice_mute(song, muted);
    std::vector<int16_t> out(quorv_length_pairs(song) * 2);
    size_t written = 0;
    EXPECT_EQ(quorv_render(song, out.data(), out.size() / 2, &written), QUORV_OK);
    out.resize(written * 2);
    quorv_close(song);
    return out;
}

GymFile parsed(const std::vector<uint8_t>& bytes) {
    GymFile file;
    EXPECT_EQ(file.parse(bytes.data(), bytes.size()), OpenError::None);
    return file;
}

bool hasNote(const std::vector<std::string>& notes, const std::string& part) {
    for (const std::string& n : notes)
        if (n.find(part) != std::string::npos) return true;
    return false;
}

// The mix spreads n bytes over a frame's 735 pairs: pair p plays byte (p * step) >> 16 while
// p * step < n << 16, then holds the last. The last byte written at or before each pair must be
// the one the mix plays there; a last byte the mix reaches only as the next frame's held value
// (734 bytes: step 65446) is written at the frame's last pair.
TEST(SongConvert, DacBytesLandOnThePairsTheMixPlaysThem) {
    for (const uint32_t n : {1u, 2u, 3u, 100u, 367u, 734u, 735u, 736u, 1470u, 1650u, 8192u}) {
        const uint32_t step = (n << 16) / 735;
        const bool reachesLast = uint64_t{734} * step >= uint64_t{n - 1} << 16;
        uint32_t k = 0;
        for (uint32_t p = 0; p < 735; ++p) {
            while (k + 1 < n && spreadPair(k + 1, n) <= p) ++k;
            const uint64_t pos = uint64_t{p} * step;
            const uint32_t played = pos < (uint64_t{n} << 16) ? static_cast<uint32_t>(pos >> 16) : n - 1;
            if (p == 734 && !reachesLast) {
                EXPECT_EQ(k, n - 1) << n << " bytes";
            } else {
                ASSERT_EQ(k, played) << n << " bytes, pair " << p;
            }
        }
    }
}

TEST(SongConvert, CorpusGymSongsRenderAlikeAsVgm) {
    const auto songs = corpusSongs();
    if (songs.empty()) GTEST_SKIP() << "no corpus at " << QUORV_CORPUS_DIR;
    const uint32_t muted = (1u << quorv_voice_index("dac")) | (1u << quorv_voice_index("noise"));
    for (const auto& path : songs) {
        const std::vector<uint8_t> gym = readFile(path);
        const Converted vgm = convert(gym, QUORV_FORM_VGM);
        ASSERT_EQ(vgm.status, QUORV_OK) << path;
        const std::vector<int16_t> a = renderOnce(gym, muted), b = renderOnce(vgm.bytes, muted);
        ASSERT_EQ(a.size(), b.size()) << path;
        size_t first = 0;
        while (first < a.size() && a[first] == b[first]) ++first;
        EXPECT_EQ(first, a.size()) << path << ": first difference at pair " << first / 2;
    }
}

// Each frame's writes as (the writes other than DAC bytes, the DAC bytes), each in order.
std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> framesOf(const GymFile& file) {
    std::vector<std::pair<std::vector<uint8_t>, std::vector<uint8_t>>> frames(1);
    const std::vector<uint8_t>& s = file.stream();
    for (size_t p = 0; p < file.frames().stop; p += gymCommandLength(s[p])) {
        if (s[p] == kGymFrameEnd) {
            frames.emplace_back();
            continue;
        }
        auto& to = s[p] == kGymFmPort0 && s[p + 1] == 0x2A ? frames.back().second : frames.back().first;
        to.insert(to.end(), s.begin() + static_cast<std::ptrdiff_t>(p),
                  s.begin() + static_cast<std::ptrdiff_t>(p + gymCommandLength(s[p])));
    }
    return frames;
}

// The way back keeps every frame's writes and its DAC bytes, each in order; a DAC byte the mix
// plays after the frame's first pair comes back after the frame's other writes, which the GYM
// player plays alike (it mixes a frame's DAC bytes after all its writes): sample for sample.
TEST(SongConvert, GymToVgmToGymKeepsTheStream) {
    const auto songs = corpusSongs();
    if (songs.empty()) GTEST_SKIP() << "no corpus at " << QUORV_CORPUS_DIR;
    for (const auto& path : songs) {
        const std::vector<uint8_t> gym = readFile(path);
        for (const int form : {QUORV_FORM_VGM, QUORV_FORM_VGZ}) {
            const Converted vgm = convert(gym, form);
            ASSERT_EQ(vgm.status, QUORV_OK);
            const Converted back = convert(vgm.bytes, QUORV_FORM_GYMX);
            ASSERT_EQ(back.status, QUORV_OK) << path;
            const GymFile a = parsed(gym), b = parsed(back.bytes);
            EXPECT_EQ(a.loopFrame(), b.loopFrame()) << path;
            if (a.stream() == b.stream()) continue;
            EXPECT_TRUE(framesOf(a) == framesOf(b)) << path;
            EXPECT_TRUE(renderOnce(gym, 0) == renderOnce(back.bytes, 0)) << path;
        }
    }
}

// The corpus's GYM songs were made from these VGM songs, frame by frame.
TEST(SongConvert, CorpusVgmSongsGiveTheCorpusGymStreams) {
    const std::filesystem::path vgmDir = QUORV_CORPUS_DIR "-vgm";
    const std::pair<const char*, const char*> pairs[] = {
        {"Stephane-D_roadrash.vgm", "md_roadrash_pacific_coast.gym"},
        {"Stephane-D_shinobi01.vgz", "md_shinobi01.gym"},
        {"Stephane-D_midnight.vgm", "md_midnight.gym"},
        {"Stephane-D_fatality.vgm", "md_mk3_fatality.gym"},
        {"Stephane-D_sonic2Emerald.vgm", "md_sonic2_emerald_hill.gym"},
        {"Stephane-D_sor2.vgm", "md_sor2.gym"},
        {"aoineko-fr_mm_ff_03.vgm", "msx_ff_corneria_castle.gym"},
        {"aoineko-fr_mm_deva_08.vgm", "msx_deva_boss.gym"},
        {"bitshifters_BotB_20609_Jredd_-_PSG_Strut.vgm", "sms_botb_jredd_psg_strut.gym"},
        {"bitshifters_BonusZone.vgm", "gg_bonus_zone.gym"},
    };
    int compared = 0;
    for (const auto& [vgmName, gymName] : pairs) {
        const auto vgmPath = vgmDir / vgmName;
        const auto gymPath = std::filesystem::path(QUORV_CORPUS_DIR) / gymName;
        if (!std::filesystem::exists(vgmPath) || !std::filesystem::exists(gymPath)) continue;
        const Converted gym = convert(readFile(vgmPath), QUORV_FORM_GYMX_PACKED);
        ASSERT_EQ(gym.status, QUORV_OK) << vgmName;
        const GymFile made = parsed(gym.bytes), corpus = parsed(readFile(gymPath));
        EXPECT_EQ(made.stream(), corpus.stream()) << vgmName;
        EXPECT_EQ(made.loopFrame(), corpus.loopFrame()) << vgmName;
        ++compared;
    }
    if (compared == 0) GTEST_SKIP() << "no corpus at " << vgmDir;
}

// A VGM song with what a GYM cannot hold: writes inside frames, a loop point inside a frame, an
// AY8910, texts beyond Latin-1 and their fields.
TEST(SongConvert, VgmToGymSaysWhatWasDropped) {
    VgmWriter w;
    w.clock(VgmChip::Ym2612, 7670453).clock(VgmChip::Sn76489, 3579545).headerWord(0x74, 1789772);
    w.fm0(0x28, 0xF0).wait(100).psg(0x9F).wait(200).raw({0xA0, 0x07, 0x38}).raw({0xA0, 0x08, 0x0F});
    w.wait(735 - 300 + 400).loopHere().fm1(0x30, 0x01).wait(735 * 2).fm0(0x28, 0x00).wait(735);
    w.gd3({"\xE2\x98\x95 Tea", "", std::string(40, 'g'), "", "Sega Mega Drive", "", "Author", "", "1992"});
    const std::vector<uint8_t> vgm = w.bytes();
    const Converted gym = convert(vgm, QUORV_FORM_GYMX);
    ASSERT_EQ(gym.status, QUORV_OK);
    const GymFile file = parsed(gym.bytes);
    // Frame 0 (samples 0-734) holds the two writes; the loop point at sample 1135 closes frame 1
    // early; frames of 735 follow from there.
    const std::vector<uint8_t> expected = {0x01, 0x28, 0xF0, 0x03, 0x9F, 0x00, 0x00, 0x02,
                                           0x30, 0x01, 0x00, 0x00, 0x01, 0x28, 0x00, 0x00};
    EXPECT_EQ(file.stream(), expected);
    EXPECT_EQ(file.loopFrame(), 2u);
    EXPECT_TRUE(hasNote(gym.notes, "dropped 2 writes to the AY8910")) << gym.notes.size();
    // The PSG write moved 100 samples, the other three none.
    EXPECT_TRUE(hasNote(gym.notes, "largest 2.268 ms, mean 0.567 ms"));
    EXPECT_TRUE(hasNote(gym.notes, "title has characters Latin-1 has not"));
    EXPECT_TRUE(hasNote(gym.notes, "game was cut at 32 bytes"));
    EXPECT_TRUE(hasNote(gym.notes, "no system or date"));
    quorv_song* song = nullptr;
    ASSERT_EQ(quorv_open_memory(gym.bytes.data(), gym.bytes.size(), &song), QUORV_OK);
    EXPECT_STREQ(quorv_get_tag(song, QUORV_TAG_TITLE), "? Tea");
    EXPECT_STREQ(quorv_get_tag(song, QUORV_TAG_PUBLISHER), "Author");
    quorv_close(song);
    // A plain GYM says it drops the loop and the texts.
    const Converted plain = convert(vgm, QUORV_FORM_PLAIN);
    ASSERT_EQ(plain.status, QUORV_OK);
    EXPECT_EQ(plain.bytes, expected);
    EXPECT_TRUE(hasNote(plain.notes, "holds no loop"));
}

// A loop from the very start cannot be marked at frame 0: frame 1 is, and frame 0 is played once
// more at the end, so the looped song plays the same.
TEST(SongConvert, LoopFromTheStartIsMarkedAtFrameOne) {
    VgmWriter w;
    w.clock(VgmChip::Ym2612, 7670453).loopHere().fm0(0xA0, 1).wait(735).fm0(0xA0, 2).wait(735);
    const Converted gym = convert(w.bytes(), QUORV_FORM_GYMX);
    ASSERT_EQ(gym.status, QUORV_OK);
    const GymFile file = parsed(gym.bytes);
    const std::vector<uint8_t> expected = {0x01, 0xA0, 1, 0x00, 0x01, 0xA0, 2, 0x00, 0x01, 0xA0, 1, 0x00};
    EXPECT_EQ(file.stream(), expected);
    EXPECT_EQ(file.loopFrame(), 1u);
}

TEST(SongConvert, GymToVgmHeader) {
    GymWriter song;
    song.psg(0x9F).endFrame().fm(0x28, 0xF0).endFrame(2);
    const std::vector<uint8_t> gym = song.gymx(1, {"Title", "Game", "Pub", "Emu", "", "Notes"});
    for (const auto& [flags, fm, psg] : {std::tuple{0u, 7670428u, 3579533u},
                                         std::tuple{QUORV_CONVERT_STANDARD_CLOCKS, 7670453u, 3579545u}}) {
        const Converted vgm = convert(gym, QUORV_FORM_VGM, flags);
        ASSERT_EQ(vgm.status, QUORV_OK);
        quorv_song* s = nullptr;
        ASSERT_EQ(quorv_open_memory(vgm.bytes.data(), vgm.bytes.size(), &s), QUORV_OK);
        EXPECT_EQ(quorv_vgm_version(s), 0x171u);
        EXPECT_EQ(quorv_chip_clock(s, QUORV_CHIP_FM), fm);
        EXPECT_EQ(quorv_chip_clock(s, QUORV_CHIP_PSG), psg);
        EXPECT_EQ(quorv_chip_clock(s, QUORV_CHIP_OPLL), 0u);
        EXPECT_EQ(quorv_loop_frame(s), 1u);
        EXPECT_EQ(quorv_frame_count(s), 3u);
        EXPECT_STREQ(quorv_get_tag(s, QUORV_TAG_TITLE), "Title");
        EXPECT_STREQ(quorv_get_tag(s, QUORV_TAG_PUBLISHER), "Pub");
        EXPECT_STREQ(quorv_get_tag(s, QUORV_TAG_COMMENT), "Notes");
        quorv_close(s);
    }
}

TEST(SongConvert, BadInputHasItsStatus) {
    const std::vector<uint8_t> gym = recordingOf(run(0, 3));
    const std::vector<uint8_t> vgm = VgmWriter().clock(VgmChip::Ym2612, 7670453).wait(735).bytes();
    const std::vector<uint8_t> junk = {0x47, 0x59, 0x4D, 0x58, 1, 2};
    EXPECT_EQ(convert(gym, QUORV_FORM_GYMX).status, QUORV_ERR_ARGUMENT) << "a GYM to GYM";
    EXPECT_EQ(convert(vgm, QUORV_FORM_VGZ).status, QUORV_ERR_ARGUMENT) << "a VGM to VGM";
    EXPECT_EQ(convert(gym, 5).status, QUORV_ERR_ARGUMENT);
    EXPECT_EQ(convert(junk, QUORV_FORM_VGM).status, QUORV_ERR_TRUNCATED_HEADER);
    EXPECT_EQ(convert({0x07, 0, 0, 0}, QUORV_FORM_VGM).status, QUORV_ERR_NOT_A_SONG);
    std::vector<uint8_t> cut(vgm.begin(), vgm.begin() + 0x30);
    EXPECT_EQ(convert(cut, QUORV_FORM_PLAIN).status, QUORV_ERR_VGM_TRUNCATED);
    quorv_conversion* c = nullptr;
    EXPECT_EQ(quorv_convert(nullptr, 4, QUORV_FORM_VGM, 0, &c), QUORV_ERR_ARGUMENT);
    EXPECT_EQ(quorv_convert(gym.data(), gym.size(), QUORV_FORM_VGM, 0, nullptr), QUORV_ERR_ARGUMENT);
    EXPECT_EQ(quorv_conversion_note(nullptr, 0), nullptr);
    quorv_conversion_close(nullptr);
}

}  // namespace
}  // namespace quorv::test
