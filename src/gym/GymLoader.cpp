#include "gym/GymLoader.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "gym/GymFormat.hpp"
#include "player/SongBounds.hpp"

namespace quorv {

namespace {

// A zlib stream unpacks to at most 1032 bytes per byte of its own: a 258-byte match costs at least
// two bits, a length and a distance code.
constexpr uint64_t kMaxUnpackRatio = 1032;

// A buffer for a stream of the given length and its end-of-data marker, or null when it cannot
// be had. The sum is checked, so a length near the top of the size range never wraps into a
// small allocation.
std::unique_ptr<uint8_t[]> allocateStream(uint64_t streamBytes) {
    if (streamBytes > std::numeric_limits<size_t>::max() - kGymMarkerBytes) {
        return nullptr;
    }
    return std::unique_ptr<uint8_t[]>(new (std::nothrow)
                                          uint8_t[static_cast<size_t>(streamBytes) + kGymMarkerBytes]);
}

// What a file's header says: its form, its loop frame, where the stream begins and, for a packed
// stream, the size stated for it unpacked.
struct SongLayout {
    SongForm form = SongForm::Plain;
    uint32_t loopFrame = 0;
    size_t streamOffset = 0;
    uint32_t unpackedSize = 0;
};

// The song's command stream, followed by its end-of-data marker.
struct SongStream {
    std::unique_ptr<uint8_t[]> bytes;
    size_t length = 0;
};

OpenError readHeader(const uint8_t* file, size_t size, SongLayout& layout) {
    if (size < 4 || file == nullptr) {
        return OpenError::TooShort;
    }
    if (readGymWord(file) != kGymxMagic) {
        layout = SongLayout{};
        return OpenError::None;
    }
    if (size < kGymxHeaderSize) {
        return OpenError::TruncatedHeader;
    }
    layout.loopFrame = readGymWord(file + kGymxLoopFrameOffset);
    layout.unpackedSize = readGymWord(file + kGymxUnpackedSizeOffset);
    layout.form = layout.unpackedSize == 0 ? SongForm::Gymx : SongForm::GymxPacked;
    layout.streamOffset = kGymxHeaderSize;
    return OpenError::None;
}

OpenError copyStream(const uint8_t* bytes, size_t size, SongStream& stream) {
    stream.bytes = allocateStream(size);
    if (!stream.bytes) {
        return OpenError::OutOfMemory;
    }
    if (size != 0) {
        std::memcpy(stream.bytes.get(), bytes, size);
    }
    stream.length = size;
    return OpenError::None;
}

// The stream is unpacked into room for the stated size or for what the payload can give at most,
// whichever is smaller: the outcome is the same, but a header that overstates the size (up to
// 4 GiB) costs no more memory than its payload warrants, and opens alike on every platform.
// Beyond kMaxUnpackedBytes the stream is refused as damaged.
OpenError unpackStream(const uint8_t* payload, size_t size, uint32_t unpackedSize, SongStream& stream) {
    const uint64_t capacity =
        std::min({uint64_t{unpackedSize}, kMaxUnpackRatio * size, uint64_t{kMaxUnpackedBytes}});
    stream.bytes = allocateStream(capacity);
    if (!stream.bytes) {
        return OpenError::OutOfMemory;
    }
    uLongf unpackedLength = static_cast<uLongf>(capacity);
    const int result = uncompress(stream.bytes.get(), &unpackedLength, payload, static_cast<uLong>(size));
    if (result != Z_OK) {
        return result == Z_MEM_ERROR ? OpenError::OutOfMemory : OpenError::PackedCorrupt;
    }
    stream.length = unpackedLength;
    return OpenError::None;
}

OpenError readStream(const uint8_t* file, size_t size, const SongLayout& layout, SongStream& stream) {
    const uint8_t* payload = file + layout.streamOffset;
    const size_t payloadSize = size - layout.streamOffset;
    const OpenError error = layout.form == SongForm::GymxPacked
                                ? unpackStream(payload, payloadSize, layout.unpackedSize, stream)
                                : copyStream(payload, payloadSize, stream);
    if (error == OpenError::None) {
        std::memset(stream.bytes.get() + stream.length, kGymEndOfData, kGymMarkerBytes);
    }
    return error;
}

// The stream of a file the caller hands over (with kGymMarkerBytes to spare past its end): a
// packed stream is unpacked from it, any other is read where it lies.
OpenError adoptStream(std::unique_ptr<uint8_t[]> file, size_t size, const SongLayout& layout,
                      SongStream& stream, size_t& streamOffset) {
    streamOffset = 0;
    if (layout.form == SongForm::GymxPacked) {
        return readStream(file.get(), size, layout, stream);
    }
    std::memset(file.get() + size, kGymEndOfData, kGymMarkerBytes);
    stream.bytes = std::move(file);
    stream.length = size;
    streamOffset = layout.streamOffset;
    return OpenError::None;
}

// The last step of a load: the stream (at streamOffset in its buffer) scanned into a source.
OpenError makeSource(OpenError error, const SongLayout& layout, SongStream& stream, size_t streamOffset,
                     std::unique_ptr<SongSource>& source) {
    source.reset();
    if (error != OpenError::None) {
        return error;
    }
    source.reset(new (std::nothrow)
                     GymSource(std::move(stream.bytes), streamOffset, layout.form, layout.loopFrame));
    return source ? OpenError::None : OpenError::OutOfMemory;
}

}  // namespace

// Loading takes these steps, each of which may end it with its error: read the header, read the
// stream (copied, or unpacked), then scan it.
OpenError loadGym(const uint8_t* file, size_t size, std::unique_ptr<SongSource>& source) {
    SongLayout layout;
    SongStream stream;
    OpenError error = readHeader(file, size, layout);
    if (error == OpenError::None) {
        error = readStream(file, size, layout, stream);
    }
    return makeSource(error, layout, stream, 0, source);
}

OpenError loadGymFile(std::unique_ptr<uint8_t[]> file, size_t size, std::unique_ptr<SongSource>& source) {
    SongLayout layout;
    SongStream stream;
    size_t streamOffset = 0;
    OpenError error = readHeader(file.get(), size, layout);
    if (error == OpenError::None) {
        error = adoptStream(std::move(file), size, layout, stream, streamOffset);
    }
    return makeSource(error, layout, stream, streamOffset, source);
}

}  // namespace quorv
