/*
 * Replaces a song's tag texts in an unpacked copy of the file held in memory. open() loads that
 * copy and its texts and decides whether the old block can be replaced in place; write() builds a
 * new block, splices it in or appends it, then patches both header offsets. write() leaves the
 * members alone, so it can be called again after more set() calls.
 */
#include "vgm/Gd3Edit.hpp"

#include <new>

#include "vgm/VgmFormat.hpp"
#include "vgm/VgmWriter.hpp"

namespace quorv {

namespace {

void setWord(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

VgmLoadError Gd3Edit::open(const uint8_t* file, size_t size, std::string* reason) {
    VgmImage image;
    const VgmLoadError error = loadVgmImage(file, size, image, reason);
    // Returning before any member is touched keeps the previously opened song intact when a load
    // fails.
    if (error != VgmLoadError::None) {
        return error;
    }
    bytes_.assign(image.bytes.get(), image.bytes.get() + image.size);
    packed_ = image.packed;
    // A truncated block counts as no tags here, yet the texts that could be read from it are still
    // copied below.
    hadTags_ = image.tags.status == Gd3Tags::Status::Present;
    for (int i = 0; i < kGd3FieldCount; ++i) texts_[i] = image.tags.text[i];
    // Cleared so that a second open() cannot inherit the last song's block. Zero can mean "append"
    // because an accepted block starts at 0x40 or later.
    blockAt_ = blockEnd_ = 0;
    const uint32_t relative = readVgmWord(bytes_.data() + kVgmGd3Offset);
    const uint64_t at = uint64_t{kVgmGd3Offset} + relative;
    if (relative != 0 && at + 12 <= bytes_.size() && readVgmWord(bytes_.data() + at) == kGd3Magic) {
        const uint64_t end = at + 12 + readVgmWord(bytes_.data() + at + 8);
        const uint64_t eof = uint64_t{kVgmEofOffset} + readVgmWord(bytes_.data() + kVgmEofOffset);
        // Only a block that ends the file's bytes (or what the end-of-file offset covers) and lies
        // past the header is replaced where it stands.
        if (at >= 0x40 && (end == bytes_.size() || end == eof) && end <= bytes_.size()) {
            blockAt_ = static_cast<size_t>(at);
            blockEnd_ = static_cast<size_t>(end);
        }
    }
    return VgmLoadError::None;
}

std::vector<uint8_t> Gd3Edit::write() const {
    try {
        const std::vector<uint8_t> block =
            gd3Block(std::vector<std::string>(texts_, texts_ + kGd3FieldCount));
        std::vector<uint8_t> out;
        size_t at = bytes_.size();
        if (blockAt_ != 0) {
            at = blockAt_;
            out.assign(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(blockAt_));
            out.insert(out.end(), block.begin(), block.end());
            out.insert(out.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(blockEnd_), bytes_.end());
        } else {
            out = bytes_;
            out.insert(out.end(), block.begin(), block.end());
        }
        setWord(out, kVgmGd3Offset, static_cast<uint32_t>(at - kVgmGd3Offset));
        // The end-of-file offset follows the file's growth or shrinking when it covered the old
        // end; a block added at the end makes it cover the new one.
        const uint64_t eof = uint64_t{kVgmEofOffset} + readVgmWord(bytes_.data() + kVgmEofOffset);
        if (eof == bytes_.size() || blockAt_ == 0 || eof >= blockEnd_) {
            // Signed, since shorter texts shrink the file. With 1000 bytes, a block at 900 to 1000
            // and a new block of 150 bytes, grown is 50 and an end offset of 1000 becomes 1050.
            const int64_t grown = static_cast<int64_t>(out.size()) - static_cast<int64_t>(bytes_.size());
            const uint64_t newEof =
                blockAt_ == 0 ? out.size() : static_cast<uint64_t>(static_cast<int64_t>(eof) + grown);
            setWord(out, kVgmEofOffset, static_cast<uint32_t>(newEof - kVgmEofOffset));
        }
        // Compression comes last because both offsets count unpacked bytes.
        if (packed_) {
            out = gzipBytes(out);
        }
        return out;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace quorv
