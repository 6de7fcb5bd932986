#include "vgm/Gzip.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace quorv {

namespace {

struct Inflater {
    z_stream stream{};
    bool open = false;
    ~Inflater() {
        if (open) inflateEnd(&stream);
    }
};

// Moves the first `used` bytes to a buffer of `capacity` (+ spare) bytes.
std::unique_ptr<uint8_t[]> grow(std::unique_ptr<uint8_t[]> old, size_t used, size_t capacity, size_t spare) {
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[capacity + spare]);
    if (bytes && used != 0) {
        std::memcpy(bytes.get(), old.get(), used);
    }
    return bytes;
}

}  // namespace

GzipResult unpackGzip(const uint8_t* file, size_t size, size_t bound, size_t spare) {
    GzipResult result;
    if (!isGzip(file, size)) {
        result.error = GzipError::Corrupt;
        return result;
    }
    Inflater inflater;
    // 16 + the largest window: a gzip wrapper only.
    if (inflateInit2(&inflater.stream, 16 + MAX_WBITS) != Z_OK) {
        result.error = GzipError::OutOfMemory;
        return result;
    }
    inflater.open = true;
    z_stream& z = inflater.stream;
    z.next_in = const_cast<Bytef*>(file);
    size_t inputLeft = size;
    // Start at four times the input, at least 64 KiB, and double: a few copies in all.
    size_t capacity = std::min(bound, std::max<size_t>(size_t{64} << 10, size * 4)) + 1;
    std::unique_ptr<uint8_t[]> bytes = grow(nullptr, 0, capacity, spare);
    size_t used = 0;
    for (;;) {
        if (!bytes) {
            result.error = GzipError::OutOfMemory;
            return result;
        }
        // zlib counts in uInt; hand it the input and the room in pieces of at most 1 GiB.
        constexpr size_t kPiece = size_t{1} << 30;
        const size_t inPiece = std::min(inputLeft, kPiece);
        const size_t outPiece = std::min(capacity - used, kPiece);
        z.avail_in = static_cast<uInt>(inPiece);
        z.next_out = bytes.get() + used;
        z.avail_out = static_cast<uInt>(outPiece);
        const int status = inflate(&z, Z_NO_FLUSH);
        inputLeft -= inPiece - z.avail_in;
        used += outPiece - z.avail_out;
        if (used > bound) {
            result.error = GzipError::TooLarge;
            return result;
        }
        if (status == Z_STREAM_END) {
            // Another member may follow (gzip's own concatenation); anything else ends the file.
            if (inputLeft >= 2 && z.next_in[0] == 0x1F && z.next_in[1] == 0x8B) {
                if (inflateReset(&z) != Z_OK) {
                    result.error = GzipError::Corrupt;
                    return result;
                }
                continue;
            }
            break;
        }
        if (status == Z_MEM_ERROR) {
            result.error = GzipError::OutOfMemory;
            return result;
        }
        if (status != Z_OK && status != Z_BUF_ERROR) {
            result.error = GzipError::Corrupt;
            return result;
        }
        if (z.avail_out == 0 && used == capacity) {
            // One byte more than the bound is room enough to tell that the output goes past it.
            const size_t next = std::min(bound + 1, capacity * 2);
            bytes = grow(std::move(bytes), used, next, spare);
            capacity = next;
            continue;
        }
        if (inputLeft == 0 || status == Z_BUF_ERROR) {
            // The input ran out before the stream's end.
            result.error = GzipError::Corrupt;
            return result;
        }
    }
    result.bytes = std::move(bytes);
    result.size = used;
    return result;
}

}  // namespace quorv
