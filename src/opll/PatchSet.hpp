// PatchSet: the YM2413 instrument set in the "ILL" format, and its loader.
//
// A set holds the 19 instrument patches of an OpllBridge (0 the user instrument, 1-15 the fixed
// instruments, 16-18 the rhythm instruments) and three engine-wide values: the phase resolution
// (as OplEngine::phaseMask) and the percussive and sustained key-off release rows. Loading a set
// changes those three for every OPL2 engine of the process. OpllBridge::init loads the built-in set.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorv {

// One instrument. Bytes 0-7 have the layout of the YM2413 instrument registers 0x00-0x07; byte 8
// is a signed adjust of the modulator's total level, byte 9 a signed adjust of the carrier's
// level (in 0.75 dB steps); bytes 10-15 are reserved.
struct OpllPatch {
    uint8_t bytes[16];
};

inline constexpr int kOpllPatchCount = 19;

struct PatchSet {
    // "ILL", a version byte with high nibble 3, phase-resolution bits, the two release indexes,
    // a reserved byte, bytes 8-15 of patch 0, then patches 1-18 of 16 bytes each.
    static constexpr size_t kFileSize = 304;
    // The bare form: instruments 1-15, bytes 0-7 of each.
    static constexpr size_t kBareTableSize = 120;

    // data holds kFileSize bytes when it begins with the "ILL" magic, else kBareTableSize bytes.
    // Patch 0 bytes 0-7 (the user instrument's registers) are never touched.
    static void load(OpllPatch (&patchTable)[kOpllPatchCount], const uint8_t* data);
};

}  // namespace quorv
