/*
 * Checks which chips of a VGM file are reported as played and which are named as unplayed, with
 * the number of commands each of those was sent. Every case goes the whole way: a written file,
 * its parsed header, a scan of its commands, then the report made from both. The header alone is
 * not enough, since the scan supplies the command counts and settles which chip an old file's
 * shared clock belongs to.
 */
#include "vgm/VgmChipReport.hpp"

#include <gtest/gtest.h>

#include "vgm/VgmWriter.hpp"

namespace quorv {
namespace {

// The file, header and scan end with this function, so the report it returns must not point into
// them. With no secondPlayable callback, second chips are listed as unplayed.
VgmChipReport reportOf(const VgmWriter& writer, bool (*secondPlayable)(int) = nullptr) {
    const std::vector<uint8_t> file = writer.bytes();
    VgmHeader header;
    EXPECT_EQ(VgmHeader::parse(file.data(), file.size(), header), VgmHeaderError::None);
    PcmBanks banks;
    const VgmScan scan = VgmScan::walk(file.data(), file.size(), header, banks);
    return VgmChipReport::make(header, scan, secondPlayable);
}

// A fresh writer states SN76489 and YM2612 clocks; clearing them leaves only the chips a case
// names. The "many" case starts from a plain writer instead, so both show up as played.
VgmWriter noChips() {
    VgmWriter w;
    w.clock(VgmChip::Sn76489, 0).clock(VgmChip::Ym2612, 0);
    return w;
}

TEST(VgmChipReport, NamesWhatIsNotPlayedWithItsCommands) {
    struct Case {
        const char* what;
        VgmWriter writer;
        // Indexed as the report is: 0 the PSG, 1 the YM2413, 2 the YM2612.
        bool played[3];
        const char* unplayed;
        uint64_t firstCount;
    };
    // Commands to either half of a chip count together: the T6W28's two come from psg() and the
    // raw 0x30. With a second YM2612 only the second chip's write (0xA2) is counted, and the first
    // still plays. The names in "many" come out in another order than the clocks were set. With no
    // commands to decide by, a 1.01 file's clock goes to the YM2413.
    const Case cases[] = {
        {"AY8910 only",
         noChips().clock(vgmchip::kAy8910, 1789772).raw({0xA0, 7, 0x38}).raw({0xA0, 8, 15}),
         {false, false, false},
         "AY8910",
         2},
        {"T6W28",
         noChips()
             .clock(VgmChip::Sn76489, 3072000 | kVgmClockDual | kVgmClockVariant)
             .psg(0x9F)
             .raw({0x30, 0x9F}),
         {false, false, false},
         "T6W28",
         2},
        {"VRC7",
         noChips().clock(VgmChip::Ym2413, 3579545 | kVgmClockVariant).opll(0x30, 0),
         {false, false, false},
         "VRC7",
         1},
        {"second YM2612",
         noChips().clock(VgmChip::Ym2612, 7670453 | kVgmClockDual).raw({0xA2, 0x28, 0}),
         {false, false, true},
         "second YM2612",
         1},
        {"YM3438 plays",
         noChips().clock(VgmChip::Ym2612, 7670453 | kVgmClockVariant),
         {false, false, true},
         "",
         0},
        {"many",
         VgmWriter().clock(vgmchip::kYm2151, 3579545).clock(vgmchip::kGa20, 3579545).clock(vgmchip::kScsp, 1),
         {true, false, true},
         "YM2151, SCSP, GA20",
         0},
        // A 1.01 file: one clock at 0x10 for the YM2413 and the YM2612; the commands say which plays.
        {"1.01 YM2612",
         noChips().version(0x101).clock(VgmChip::Ym2413, 7670453).fm0(0x28, 0),
         {false, false, true},
         "",
         0},
        {"1.01 YM2413",
         noChips().version(0x101).clock(VgmChip::Ym2413, 3579545).opll(0x30, 0),
         {false, true, false},
         "",
         0},
        {"1.01 silent",
         noChips().version(0x101).clock(VgmChip::Ym2413, 3579545),
         {false, true, false},
         "",
         0},
    };
    for (const Case& c : cases) {
        const VgmChipReport report = reportOf(c.writer);
        for (int chip = 0; chip < 3; ++chip)
            EXPECT_EQ(report.played[chip], c.played[chip]) << c.what << " chip " << chip;
        EXPECT_EQ(report.unplayedNames(), c.unplayed) << c.what;
        EXPECT_EQ(report.playsAny(), c.played[0] || c.played[1] || c.played[2]) << c.what;
        // The rows with nothing unplayed have no first entry to look at; their firstCount of 0 is
        // not checked.
        if (!report.unplayed.empty()) {
            EXPECT_EQ(report.unplayed[0].commands, c.firstCount) << c.what;
        }
    }
}

TEST(VgmChipReport, SecondChipsPlayWhereTheEnginesTakeThem) {
    const VgmWriter writer = VgmWriter()
                                 .clock(VgmChip::Sn76489, 3579545 | kVgmClockDual)
                                 .clock(VgmChip::Ym2612, 7670453 | kVgmClockDual);
    // The callback takes a chip index and accepts a second chip only for the PSG, so the second
    // YM2612 goes to the unplayed list. The file has no extra header with clocks for second chips,
    // so the second PSG runs at the first one's 3579545 Hz.
    const VgmChipReport report = reportOf(writer, [](int chip) { return chip == 0; });
    EXPECT_TRUE(report.secondPlayed[0]);
    EXPECT_EQ(report.secondClockHz[0], 3579545u);
    EXPECT_FALSE(report.secondPlayed[2]);
    EXPECT_EQ(report.unplayedNames(), "second YM2612");
}

}  // namespace
}  // namespace quorv
