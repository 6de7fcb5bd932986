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

// Vgm and VgmPacked: a VGM song, plain or compressed with gzip (a VGZ file).
enum class SongForm { Plain, Gymx, GymxPacked, Vgm, VgmPacked };

enum class OpenError {
    None,
    CannotOpen,       // the file could not be opened or read (see systemError)
    TooShort,         // fewer than 4 bytes
    TruncatedHeader,  // begins with "GYMX" but is shorter than its 428-byte header
    PackedCorrupt,    // the zlib payload does not unpack within the stated size
    OutOfMemory,
    NotASong,          // a VGM song none of whose chips is played; a GYM stream with no frame end
                       // before its end: a byte that is no command, or the end
                       // of data, comes first (for a plain file: its first byte is no command)
    UnpackedTooLarge,  // a packed song (VGZ) unpacks to more than its bound
};

// The one line each way of failing is known by, e.g. "not a GYM song: GYMX header is truncated",
// "packed payload is corrupt"; static text, never null. For CannotOpen, systemError picks the line
// of the system errors a song's file meets (ENOENT, EACCES or EPERM, EISDIR, EFBIG); any other
// is "cannot open: the file could not be read". The C API's status texts are these lines.
const char* openErrorText(OpenError error, int systemError = 0);
// The same line, told more precisely where the system can: for CannotOpen with another errno
// value, the system's own text of it ("cannot open: Input/output error").
std::string describeOpenError(OpenError error, int systemError = 0);

// The passes of a song's loop section that the library's own callers (the C API, quorv-render,
// the plug-ins) play before the fade when they are not told otherwise. Song itself starts at 0,
// looping for ever as the module does.
inline constexpr uint32_t kDefaultLoopCount = 2;

// Output pairs (left and right) per second of every render.
inline constexpr uint32_t kOutputRate = 44100;

}  // namespace quorv
