// VgmChipReport: which of the chips a VGM song names are played, at which clocks, and which are
// not, with their share of the song (the commands they were sent).
//
// Played are the SN76489, YM2413 and YM2612 whose header clock is not 0, except a T6W28 pair
// (SN76489 clock bits 31 and 30) and a VRC7 (YM2413 bit 31); a YM3438 plays as a YM2612. In files
// before 1.10 the YM2413's clock also gives the YM2612's, and the commands tell which of the two
// the song uses. A second chip of a played kind (bit 30) plays only where `secondPlayable` says
// the engines take it. Every other chip with a clock is named as not played.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vgm/VgmHeader.hpp"
#include "vgm/VgmScan.hpp"

namespace quorv {

struct UnplayedChip {
    std::string name;       // "AY8910", "T6W28", "VRC7", "second YM2612", ...
    uint64_t commands = 0;  // the commands the song sends it
};

struct VgmChipReport {
    bool played[3] = {};  // SN76489, YM2413, YM2612 (VgmChip order)
    uint32_t clockHz[3] = {};
    bool secondPlayed[3] = {};
    uint32_t secondClockHz[3] = {};
    std::vector<UnplayedChip> unplayed;

    bool playsAny() const { return played[0] || played[1] || played[2]; }
    // The names of the chips not played, joined by ", " ("AY8910, second YM2612").
    std::string unplayedNames() const;

    // secondPlayable(chip) (chip in VgmChip order): two chips of that kind can be played.
    static VgmChipReport make(const VgmHeader& header, const VgmScan& scan, bool (*secondPlayable)(int chip));
};

}  // namespace quorv
