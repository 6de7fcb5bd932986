// VGM songs through the C API: forms, the probe, statuses and their reasons, and the facts calls.
#include <gtest/gtest.h>

#include "VgmTestFiles.hpp"
#include "quorv/quorv.h"
#include "vgm/VgmFormat.hpp"
#include "vgm/VgmWriter.hpp"

namespace quorv {
namespace {

using Bytes = std::vector<uint8_t>;

// Lets a unique_ptr own a song, so a test that stops at a failed ASSERT still closes it.
// unique_ptr does not call its deleter on null, so a refused open needs no special case.
struct Closer {
    void operator()(quorv_song* song) const { quorv_close(song); }
};
using Handle = std::unique_ptr<quorv_song, Closer>;

// Opens a file and checks the status, printing the library's reason when it differs. The handle is
// empty when no song was made, so a caller that goes on to use it should ASSERT on it first. The
// default expectation is success; tests of refusals pass their own status.
Handle open(const Bytes& file, quorv_status expected = QUORV_OK) {
    quorv_song* song = nullptr;
    EXPECT_EQ(quorv_open_memory(file.data(), file.size(), &song), expected) << quorv_open_error_text();
    return Handle(song);
}

TEST(VgmCApi, ProbeTellsVgmAndVgz) {
    const Bytes song = VgmWriter().psg(0x9F).wait(10).bytes();
    // A fresh writer already states clocks for the SN76489 and the YM2612. Both are set to 0 here,
    // or the file would count as playable whatever else it names.
    const Bytes ayOnly = VgmWriter()
                             .clock(VgmChip::Sn76489, 0)
                             .clock(VgmChip::Ym2612, 0)
                             .clock(vgmchip::kAy8910, 1789772)
                             .wait(10)
                             .bytes();
    // Dual and variant set together on the SN76489's clock mean a T6W28, which is not played; with
    // the YM2612 at 0 nothing playable is left.
    const Bytes t6w28 = VgmWriter()
                            .clock(VgmChip::Sn76489, 3072000 | kVgmClockDual | kVgmClockVariant)
                            .clock(VgmChip::Ym2612, 0)
                            .wait(10)
                            .bytes();
    // Before version 1.10 the header has no YM2612 clock of its own, and the YM2413's stands for
    // both chips. The file therefore counts as playable even though its SN76489 clock is 0.
    const Bytes old = VgmWriter()
                          .version(0x101)
                          .clock(VgmChip::Sn76489, 0)
                          .clock(VgmChip::Ym2413, 7670453)
                          .wait(10)
                          .bytes();
    struct Case {
        const char* what;
        Bytes data;
        quorv_status status;
        quorv_form form;
    };
    // The probe needs only the header: the first 0x40 bytes of a song are enough, while 0x30 bytes
    // cut into it and give the truncated status.
    const Case cases[] = {
        {"vgm", song, QUORV_OK, QUORV_FORM_VGM},
        {"vgm head", Bytes(song.begin(), song.begin() + 0x40), QUORV_OK, QUORV_FORM_VGM},
        {"1.01: the YM2413's clock for both", old, QUORV_OK, QUORV_FORM_VGM},
        {"vgz", gzipBytes(song), QUORV_OK, QUORV_FORM_VGZ},
        {"AY8910 only", ayOnly, QUORV_ERR_NOT_A_SONG, QUORV_FORM_PLAIN},
        {"T6W28", t6w28, QUORV_ERR_NOT_A_SONG, QUORV_FORM_PLAIN},
        {"header cut", Bytes(song.begin(), song.begin() + 0x30), QUORV_ERR_TRUNCATED_HEADER,
         QUORV_FORM_PLAIN},
    };
    for (const Case& c : cases) {
        quorv_form form = QUORV_FORM_PLAIN;
        EXPECT_EQ(quorv_probe(c.data.data(), c.data.size(), &form), c.status) << c.what;
        // The form means something only on success; the refused rows hold PLAIN just to fill the
        // field.
        if (c.status == QUORV_OK) {
            EXPECT_EQ(form, c.form) << c.what;
        }
    }
}

TEST(VgmCApi, RefusalsHaveTheirStatusAndReason) {
    const Bytes song = VgmWriter().psg(0x9F).wait(10).bytes();
    Bytes corrupt = gzipBytes(song);
    // The gzip trailer is a four-byte CRC and then a four-byte length, so the fifth byte from the
    // end is the CRC's last. The data itself still inflates, and only the check at the end can
    // refuse it.
    corrupt[corrupt.size() - 5] ^= 0x40;
    struct Case {
        const char* what;
        Bytes data;
        quorv_status status;
        const char* reason;
    };
    // The bomb unpacks to 65 MiB of zeros, 1 MiB past the bound. The reason names the chips that
    // are not played, so its wording depends on the file and not on the status alone.
    const Case cases[] = {
        {"header cut", Bytes(song.begin(), song.begin() + 0x30), QUORV_ERR_TRUNCATED_HEADER,
         "not a VGM song: the header is cut short"},
        {"gzip damaged", corrupt, QUORV_ERR_PACKED_CORRUPT, "not a VGZ song: the gzip data is damaged"},
        {"gzip bomb", gzipBytes(Bytes(65u << 20, 0)), QUORV_ERR_UNPACKED_TOO_LARGE,
         "not a VGZ song: it unpacks to more than 64 MiB"},
        {"AY8910 only",
         VgmWriter()
             .clock(VgmChip::Sn76489, 0)
             .clock(VgmChip::Ym2612, 0)
             .clock(vgmchip::kAy8910, 1789772)
             .wait(10)
             .bytes(),
         QUORV_ERR_NOT_A_SONG, "uses only chips quorv does not play: AY8910"},
    };
    // The reason belongs to the open just made, so it is read before the next case opens another
    // file.
    for (const Case& c : cases) {
        EXPECT_FALSE(open(c.data, c.status)) << c.what;
        EXPECT_STREQ(quorv_open_error_text(), c.reason) << c.what;
    }
    // The status text is a fixed phrase for the code, worded differently from the open's own
    // reason for the same refusal.
    EXPECT_STREQ(quorv_status_text(QUORV_ERR_UNPACKED_TOO_LARGE), "packed song unpacks past its bound");
}

TEST(VgmCApi, FactsOfAVgmSong) {
    // Each fact checked below gets a value unlike the usual one: a 4 MHz PSG, a 15-bit XNOR noise
    // register, and a YM2413 clock with the variant bit, which from version 1.51 on means a VRC7.
    // The opll() and raw 0xA0 writes give the two unplayed chips one command each.
    const Bytes file =
        VgmWriter()
            .version(0x161)
            .clock(VgmChip::Sn76489, 4000000)
            .clock(VgmChip::Ym2612, 7600489)
            .clock(vgmchip::kAy8910, 1789772)
            .clock(VgmChip::Ym2413, 3579545 | kVgmClockVariant)
            .noise(0x0003, 15, kSnFlagXnorNoise)
            .psg(0x9F)
            .opll(0x30, 0x10)
            .raw({0xA0, 0x07, 0x38})
            .wait(1000)
            .gd3({"Title", "", "", "Game JP", "System", "", "Author", "", "1992", "Logger", "Notes"})
            .bytes();
    const Handle song = open(file);
    ASSERT_TRUE(song);
    EXPECT_EQ(quorv_get_form(song.get()), QUORV_FORM_VGM);
    EXPECT_EQ(quorv_vgm_version(song.get()), 0x161u);
    EXPECT_EQ(quorv_chip_clock(song.get(), QUORV_CHIP_PSG), 4000000u);
    EXPECT_EQ(quorv_chip_clock(song.get(), QUORV_CHIP_FM), 7600489u);
    EXPECT_EQ(quorv_chip_clock(song.get(), QUORV_CHIP_OPLL), 0u);  // a VRC7 is not played
    // The call takes a single chip; two bits joined in one mask match none and give 0.
    EXPECT_EQ(quorv_chip_clock(song.get(), QUORV_CHIP_FM | QUORV_CHIP_PSG), 0u);
    uint32_t feedback = 0, width = 0;
    EXPECT_EQ(quorv_psg_noise(song.get(), &feedback, &width), QUORV_NOISE_SHIFT_XNOR);
    EXPECT_EQ(feedback, 0x0003u);
    EXPECT_EQ(width, 15u);
    // Either output pointer may be null when the caller wants only the kind of noise.
    EXPECT_EQ(quorv_psg_noise(song.get(), nullptr, nullptr), QUORV_NOISE_SHIFT_XNOR);
    // The VRC7 comes first although the writer set the AY8910's clock before it: the list does not
    // follow the order of the calls. An index past the end or below 0 gives a null name, and one
    // past the end gives a count of 0.
    ASSERT_EQ(quorv_unplayed_count(song.get()), 2);
    EXPECT_STREQ(quorv_unplayed_name(song.get(), 0), "VRC7");
    EXPECT_EQ(quorv_unplayed_commands(song.get(), 0), 1u);
    EXPECT_STREQ(quorv_unplayed_name(song.get(), 1), "AY8910");
    EXPECT_EQ(quorv_unplayed_commands(song.get(), 1), 1u);
    EXPECT_EQ(quorv_unplayed_name(song.get(), 2), nullptr);
    EXPECT_EQ(quorv_unplayed_name(song.get(), -1), nullptr);
    EXPECT_EQ(quorv_unplayed_commands(song.get(), 2), 0u);
    // The C API's tags are mapped onto the GD3 texts: the publisher is the author, and the
    // emulator and the dumper both give the logger. The game has only its Japanese text here, so
    // that one is returned.
    const std::pair<int, const char*> tags[] = {
        {QUORV_TAG_TITLE, "Title"},     {QUORV_TAG_GAME, "Game JP"},  {QUORV_TAG_PUBLISHER, "Author"},
        {QUORV_TAG_EMULATOR, "Logger"}, {QUORV_TAG_DUMPER, "Logger"}, {QUORV_TAG_COMMENT, "Notes"},
        {QUORV_TAG_SYSTEM, "System"},   {QUORV_TAG_DATE, "1992"},
    };
    for (const auto& [tag, text] : tags) {
        EXPECT_STREQ(quorv_get_tag(song.get(), tag), text) << tag;
    }
    // The song has one wait of 1000 samples and no loop, so its length is those 1000 pairs.
    EXPECT_EQ(quorv_length_pairs(song.get()), 1000u);
    // No tag block: null tags, as a plain GYM song's.
    const Handle untagged = open(VgmWriter().psg(0x9F).wait(10).bytes());
    EXPECT_EQ(quorv_get_tag(untagged.get(), QUORV_TAG_TITLE), nullptr);
    EXPECT_EQ(quorv_unplayed_count(untagged.get()), 0);
}

TEST(VgmCApi, GymSongsAndNullSongsHaveTheDesignsFacts) {
    // A PSG write (0x03 with its byte 0x9F), then two frame waits.
    const uint8_t gym[] = {0x03, 0x9F, 0x00, 0x00};
    quorv_song* raw = nullptr;
    ASSERT_EQ(quorv_open_memory(gym, sizeof gym, &raw), QUORV_OK);
    const Handle song(raw);
    EXPECT_EQ(quorv_vgm_version(song.get()), 0u);
    EXPECT_EQ(quorv_chip_clock(song.get(), QUORV_CHIP_FM), 7670428u);
    EXPECT_EQ(quorv_chip_clock(song.get(), QUORV_CHIP_PSG), 3579533u);
    EXPECT_EQ(quorv_chip_clock(song.get(), QUORV_CHIP_OPLL), 3579533u);
    // Both start at 1, so the zeros below prove that the call writes its outputs for classic noise
    // too and does not leave them as they were.
    uint32_t feedback = 1, width = 1;
    EXPECT_EQ(quorv_psg_noise(song.get(), &feedback, &width), QUORV_NOISE_CLASSIC);
    EXPECT_EQ(feedback, 0u);
    EXPECT_EQ(width, 0u);
    EXPECT_EQ(quorv_unplayed_count(song.get()), 0);
    EXPECT_EQ(quorv_get_tag(song.get(), QUORV_TAG_SYSTEM), nullptr);
    // The facts calls accept a null song and answer as if there were nothing to tell: 0, or
    // classic noise.
    EXPECT_EQ(quorv_vgm_version(nullptr), 0u);
    EXPECT_EQ(quorv_chip_clock(nullptr, QUORV_CHIP_FM), 0u);
    EXPECT_EQ(quorv_psg_noise(nullptr, nullptr, nullptr), QUORV_NOISE_CLASSIC);
    EXPECT_EQ(quorv_unplayed_count(nullptr), 0);
}

// The MSX song with an AY8910 part plays its YM2413 and names the AY8910 with its share.
TEST(VgmCApi, CorpusMsxSongNamesItsAy8910) {
    const std::string path = test::vgmCorpusDir() + "/aoineko-fr_mm_ff_03.vgm";
    quorv_song* raw = nullptr;
    // Without the corpus the test is skipped, not failed; an empty read is taken as the sign that
    // the file is not there.
    if (test::readBytes(path).empty()) GTEST_SKIP() << "no VGM corpus";
    ASSERT_EQ(quorv_open_file(path.c_str(), &raw), QUORV_OK);
    const Handle song(raw);
    // Equality, not a bit test: the song must play on the OPLL alone, with no PSG or FM bit set.
    EXPECT_EQ(quorv_chips(song.get()), QUORV_CHIP_OPLL);
    EXPECT_EQ(quorv_chip_clock(song.get(), QUORV_CHIP_OPLL), 3579545u);
    ASSERT_EQ(quorv_unplayed_count(song.get()), 1);
    EXPECT_STREQ(quorv_unplayed_name(song.get(), 0), "AY8910");
    EXPECT_EQ(quorv_unplayed_commands(song.get(), 0), 1652u);
    quorv_song* none = nullptr;
    // This song's only chip is the AY8910, so the open must refuse it where the song above opens
    // with its AY8910 part left out.
    EXPECT_EQ(quorv_open_file((test::vgmCorpusDir() + "/aoineko-fr_psg_metalgear_03.vgm").c_str(), &none),
              QUORV_ERR_NOT_A_SONG);
    EXPECT_STREQ(quorv_open_error_text(), "uses only chips quorv does not play: AY8910");
}

}  // namespace
}  // namespace quorv
