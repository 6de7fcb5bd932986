// VgmHeader: what a VGM song's header says, read as its version lets it (vgm/VgmFormat.hpp has
// the layout).
//
// A field counts as 0 when it is newer than the file's version or when it does not lie wholly
// before the command data; the volume modifier (0x7C) counts in every file of 1.50 or later.
// Relative offsets are turned into offsets from the start of the file (0: none). Clocks keep their
// flag bits apart from their Hz.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vgm/VgmChipTable.hpp"
#include "vgm/VgmFormat.hpp"

namespace quorv {

enum class VgmHeaderError {
    None,
    NotVgm,    // no "Vgm " at the start
    TooShort,  // shorter than the header the version needs, or the commands start past the end
};

struct VgmClock {
    uint32_t hz = 0;       // 0: absent
    bool dual = false;     // bit 30: two chips
    bool variant = false;  // bit 31: T6W28 (SN76489, with bit 30), VRC7 (YM2413), YM3438 (YM2612)
};

// One entry of the extra header's list of second chips' clocks.
struct VgmSecondClock {
    uint8_t chip = 0;  // the header's clock order
    uint32_t clock = 0;
};

struct VgmHeader {
    uint32_t version = 0;       // BCD: 0x171 is 1.71
    uint32_t fileEnd = 0;       // the end-of-file offset made absolute (0: not given)
    uint32_t commandStart = 0;  // the first command's offset
    uint32_t gd3Offset = 0;     // absolute; 0: no tags
    uint32_t totalSamples = 0;
    uint32_t loopOffset = 0;  // absolute; 0: no loop
    uint32_t loopSamples = 0;
    uint32_t rate = 0;
    // The raw clock word of every chip the table names (flags included), 0 where it does not count.
    uint32_t clockWord[kVgmChipKinds] = {};
    uint16_t noiseMask = kVgmDefaultNoiseMask;   // as stated (0 allowed when no PSG is used)
    uint8_t noiseWidth = kVgmDefaultNoiseWidth;  // in bits, as stated
    uint8_t psgFlags = 0;                        // kSnFlag* bits
    int32_t volumeModifier = 0;                  // v of gain = 2^(v / 32): -64..192
    int8_t loopBase = 0;
    uint8_t loopModifier = 0;            // 0 counts as 16
    uint32_t extraHeaderOffset = 0;      // absolute; 0: none
    VgmSecondClock secondClock[8] = {};  // from the extra header
    uint32_t secondClockCount = 0;

    VgmClock clock(int chip) const;
    VgmClock clock(VgmChip chip) const { return clock(static_cast<int>(chip)); }
    // The second chip's clock of a dual chip: from the extra header when it lists one, else the
    // first chip's.
    uint32_t secondClockHz(int chip) const;
    // The mix's gain for the volume modifier, 2^(v / 32) with 16 fraction bits (0x10000 is 1):
    // a table of 32 steps shifted by whole octaves, the same on every platform.
    uint32_t volumeGain() const;
    // The loop passes to play when N are asked (N > 0): M = round(N * modifier / 16), then M less
    // the loop base, never fewer than 1.
    uint32_t loopPasses(uint32_t asked) const;

    static VgmHeaderError parse(const uint8_t* file, size_t size, VgmHeader& header);
};

// The volume modifier v for a header byte: the byte for 0x00..0xC0, -64 for 0xC1, byte - 256 above.
constexpr int32_t vgmVolumeModifier(uint8_t byte) {
    if (byte <= 0xC0) return byte;
    if (byte == 0xC1) return -64;
    return static_cast<int32_t>(byte) - 256;
}

}  // namespace quorv
