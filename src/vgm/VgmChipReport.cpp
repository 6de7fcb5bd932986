/*
 * Decides which of a song's chips will be played and which are listed as unplayed with their
 * command counts. make starts from the header's clocks and uses the scan's counts to settle
 * headers where two chips share one clock; chips after the YM2612 that have a clock go straight to
 * the unplayed list. unplayedNames joins that list into one line.
 */
#include "vgm/VgmChipReport.hpp"

namespace quorv {

namespace {

constexpr int kSn = static_cast<int>(VgmChip::Sn76489);
constexpr int kOpll = static_cast<int>(VgmChip::Ym2413);
constexpr int kFm = static_cast<int>(VgmChip::Ym2612);

}  // namespace

std::string VgmChipReport::unplayedNames() const {
    std::string names;
    for (const UnplayedChip& chip : unplayed) {
        names += (names.empty() ? "" : ", ") + chip.name;
    }
    return names;
}

VgmChipReport VgmChipReport::make(const VgmHeader& header, const VgmScan& scan,
                                  bool (*secondPlayable)(int chip)) {
    VgmChipReport report;
    for (int chip = kSn; chip <= kFm; ++chip) {
        const VgmClock clock = header.clock(chip);
        const uint64_t all = scan.commands[chip] + scan.secondCommands[chip];
        // A clock of 0 means the song does not have the chip, so it goes in neither list, even if
        // commands for it were scanned.
        if (clock.hz == 0) {
            continue;
        }
        if (clock.variant && chip == kSn) {
            report.unplayed.push_back({"T6W28", all});
            continue;
        }
        if (clock.variant && chip == kOpll) {
            report.unplayed.push_back({"VRC7", all});
            continue;
        }
        if (header.version < 0x110 && chip != kSn) {
            // One clock for both: the YM2612 plays when the song writes it, the YM2413 unless the
            // song writes only the YM2612.
            const bool writesFm = scan.commands[kFm] + scan.secondCommands[kFm] != 0;
            const bool writesOpll = scan.commands[kOpll] + scan.secondCommands[kOpll] != 0;
            // Of these two chips, a song that writes both plays both, and one that writes neither
            // plays the YM2413 alone.
            if (chip == kFm ? !writesFm : writesFm && !writesOpll) {
                continue;
            }
        }
        report.played[chip] = true;
        report.clockHz[chip] = clock.hz;
        if (clock.dual) {
            // With a null secondPlayable a second chip is listed as unplayed; the first still
            // plays.
            if (secondPlayable != nullptr && secondPlayable(chip)) {
                report.secondPlayed[chip] = true;
                report.secondClockHz[chip] = header.secondClockHz(chip);
            } else {
                report.unplayed.push_back(
                    {std::string("second ") + vgmChipFieldTable[chip].name, scan.secondCommands[chip]});
            }
        }
    }
    for (int chip = kFm + 1; chip < kVgmChipKinds; ++chip) {
        // The clock alone decides, so a chip can be listed with 0 commands.
        if (header.clock(chip).hz != 0) {
            report.unplayed.push_back({vgmChipFieldTable[chip].name, scan.commands[chip]});
        }
    }
    return report;
}

}  // namespace quorv
