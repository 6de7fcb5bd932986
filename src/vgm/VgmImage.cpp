/*
 * Turns the bytes of a song file, plain or gzip, into a filled VgmImage or an error with a line of
 * text. Both loaders reset the image, then put the playable bytes into image.bytes by unpacking,
 * copying or taking over the buffer. From there readImage runs the same steps whatever the source,
 * so header, scan and tags are all read from image.bytes. After an error the image may be partly
 * filled.
 */
#include "vgm/VgmImage.hpp"

#include <cstring>
#include <new>

#include "vgm/Gzip.hpp"

namespace quorv {

namespace {

// The text is set only here, so a successful load leaves *reason as the caller had it.
VgmLoadError fail(VgmLoadError error, std::string* reason, const std::string& text) {
    if (reason != nullptr) *reason = text;
    return error;
}

// The steps after the bytes are in place (unpacked when they were packed).
VgmLoadError readImage(VgmImage& image, std::string* reason) {
    const uint8_t* file = image.bytes.get();
    switch (VgmHeader::parse(file, image.size, image.header)) {
    case VgmHeaderError::None:
        break;
    case VgmHeaderError::NotVgm:
        return fail(VgmLoadError::NotVgm, reason,
                    image.packed ? "not a VGM song: the gzip file holds no VGM song" : "not a VGM song");
    case VgmHeaderError::TooShort:
        return fail(VgmLoadError::TooShort, reason, "not a VGM song: the header is cut short");
    }
    // The order matters: the tags need the header's GD3 offset, and the chip report needs the
    // finished scan. Running out of memory in these steps comes back as an error code.
    try {
        image.scan = VgmScan::walk(file, image.size, image.header, image.banks);
        image.tags = Gd3Tags::parse(file, image.size, image.header.gd3Offset);
        // Second chips of a kind play when the player can hold two; this one holds one of each.
        image.chips = VgmChipReport::make(image.header, image.scan, nullptr);
    } catch (const std::bad_alloc&) {
        return fail(VgmLoadError::OutOfMemory, reason, "out of memory");
    }
    if (!image.chips.playsAny()) {
        const std::string names = image.chips.unplayedNames();
        return fail(VgmLoadError::NoPlayedChip, reason,
                    names.empty() ? "names no chip quorv plays"
                                  : "uses only chips quorv does not play: " + names);
    }
    return VgmLoadError::None;
}

VgmLoadError unpack(const uint8_t* file, size_t size, VgmImage& image, std::string* reason) {
    GzipResult unpacked = unpackGzip(file, size);
    switch (unpacked.error) {
    case GzipError::None:
        break;
    case GzipError::Corrupt:
        return fail(VgmLoadError::GzipCorrupt, reason, "not a VGZ song: the gzip data is damaged");
    case GzipError::TooLarge:
        return fail(VgmLoadError::GzipTooLarge, reason, "not a VGZ song: it unpacks to more than 64 MiB");
    case GzipError::OutOfMemory:
        return fail(VgmLoadError::OutOfMemory, reason, "out of memory");
    }
    // The image changes only once unpacking has succeeded; readImage later uses packed to word its
    // NotVgm text.
    image.bytes = std::move(unpacked.bytes);
    image.size = unpacked.size;
    image.packed = true;
    return VgmLoadError::None;
}

}  // namespace

bool looksLikeVgm(const uint8_t* file, size_t size) {
    return file != nullptr && size >= 4 && (readVgmWord(file) == kVgmMagic || isGzip(file, size));
}

VgmLoadError loadVgmImage(const uint8_t* file, size_t size, VgmImage& image, std::string* reason) {
    // This frees what the image held, so file must not point into its old bytes.
    image = VgmImage{};
    if (isGzip(file, size)) {
        const VgmLoadError error = unpack(file, size, image, reason);
        return error != VgmLoadError::None ? error : readImage(image, reason);
    }
    // An empty file still gets a one-byte buffer, then fails in the header parse as TooShort
    // because its size stays 0.
    image.bytes.reset(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
    if (!image.bytes) {
        return fail(VgmLoadError::OutOfMemory, reason, "out of memory");
    }
    if (size != 0) std::memcpy(image.bytes.get(), file, size);
    image.size = size;
    return readImage(image, reason);
}

VgmLoadError adoptVgmImage(std::unique_ptr<uint8_t[]> file, size_t size, VgmImage& image,
                           std::string* reason) {
    image = VgmImage{};
    if (isGzip(file.get(), size)) {
        const VgmLoadError error = unpack(file.get(), size, image, reason);
        // The unpacked bytes have their own buffer, so the packed ones can go before readImage
        // allocates more.
        file.reset();
        return error != VgmLoadError::None ? error : readImage(image, reason);
    }
    image.bytes = std::move(file);
    image.size = size;
    return readImage(image, reason);
}

}  // namespace quorv
