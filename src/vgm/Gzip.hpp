// Gzip: the unpacking of a VGZ song (a VGM file compressed with gzip), bounded in size.
//
// The output grows as the stream unpacks, so a file costs memory for what it really holds, not for
// what its trailer claims; past the bound the file is refused. A file of several gzip members is
// one song made of their bytes in turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quorv {

// A VGZ song unpacks to at most this many bytes (real songs unpack to a few megabytes; 64 MiB is an
// hour of a dense song's DAC samples).
inline constexpr size_t kMaxGzipUnpackedBytes = 64u << 20;

enum class GzipError {
    None,
    Corrupt,   // not a whole gzip stream: damaged, or cut short
    TooLarge,  // unpacks to more than the bound
    OutOfMemory,
};

struct GzipResult {
    GzipError error = GzipError::None;
    std::unique_ptr<uint8_t[]> bytes;  // size bytes, then spare bytes past them
    size_t size = 0;
};

// The file begins with the gzip magic (0x1F 0x8B).
constexpr bool isGzip(const uint8_t* file, size_t size) {
    return file != nullptr && size >= 2 && file[0] == 0x1F && file[1] == 0x8B;
}

// Unpacks a gzip file into a buffer with `spare` bytes to spare past its end; refuses output past
// bound bytes (TooLarge).
GzipResult unpackGzip(const uint8_t* file, size_t size, size_t bound = kMaxGzipUnpackedBytes,
                      size_t spare = 0);

}  // namespace quorv
