// readWholeFile: reads a song file into memory with the standard I/O functions, as both the
// module's open entry point and Song::openFile do: open "rb", seek to the end, tell the size,
// seek back, one read of size-many bytes.
//
// Sizes are unsigned 32-bit, as the module takes them. A file of 4 GiB or more fails (EFBIG) rather
// than being taken as its size modulo 2^32; so does a file whose size cannot be told.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "player/SongTypes.hpp"

namespace quorv {

// Bytes allocated past a file's end, so that a format's loader can take the buffer over and mark
// the stream's end in place.
inline constexpr size_t kWholeFileSpareBytes = 4;

struct WholeFile {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t size = 0;
};

// On failure returns the reason; for CannotOpen, *systemError gets an errno value.
OpenError readWholeFile(const char* path, WholeFile& file, int* systemError);

}  // namespace quorv
