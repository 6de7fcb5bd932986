// The small types every layer of a song shares, from the formats' loaders up to Song and the C API:
// the chip mask, the forms a song file comes in, why an open failed, and the loop count callers
// start a song with.
#pragma once

#include <cstdint>
#include <string>

namespace quorv {

// Chips as bits of a mask.
enum ChipMask : uint32_t {
    kChipFm = 1,    // YM2612
    kChipPsg = 2,   // SN76489
    kChipOpll = 4,  // YM2413
};

enum class SongForm { Plain, Gymx, GymxPacked };

enum class OpenError {
    None,
    CannotOpen,       // the file could not be opened or read (see systemError)
    TooShort,         // fewer than 4 bytes
    TruncatedHeader,  // begins with "GYMX" but is shorter than its 428-byte header
    PackedCorrupt,    // the zlib payload does not unpack within the stated size
    OutOfMemory,
};

// One line, e.g. "not a GYM song: GYMX header is truncated", "packed payload is corrupt".
// For CannotOpen, systemError (an errno value) supplies the reason.
std::string describeOpenError(OpenError error, int systemError = 0);

// The passes of a song's loop section that the library's own callers (the C API, quorv-render,
// the plug-ins) play before the fade when they are not told otherwise. Song itself starts at 0,
// looping for ever as the module does.
inline constexpr uint32_t kDefaultLoopCount = 2;

// Output pairs (left and right) per second of every render.
inline constexpr uint32_t kOutputRate = 44100;

}  // namespace quorv
