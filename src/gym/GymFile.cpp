/*
 * Loads a GYM song into memory, lets its tags and loop point be edited, and writes it back with a
 * GYMX header. Parsing fills the header bytes, the unpacked command stream and an index of frame
 * ends; the edits and the writer work on those three, so a parse has to succeed first. A file
 * without a header is given a zeroed one, so later steps treat both kinds alike. The loop edits
 * check their frame numbers against the index, which must therefore stay in step with the stream.
 */
#include "gym/GymFile.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include <zlib.h>

#include "player/SongBounds.hpp"

namespace quorv {

namespace {

// Stores the low byte first whatever the host's byte order: 0x11223344 becomes 44 33 22 11.
void writeGymWord(uint8_t* p, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// One UTF-8 sequence at text[at]: its code point and length, or 0 when the bytes are no UTF-8.
size_t decodeUtf8(const std::string& text, size_t at, uint32_t* code) {
    // Plain char may be signed, so bytes from 0x80 up would turn negative and break the range
    // tests without this cast.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char c = byte(at);
    size_t length = 0;
    uint32_t value = 0;
    uint32_t least = 0;  // overlong forms are not UTF-8
    if (c < 0x80) {
        *code = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        length = 2, value = c & 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3, value = c & 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4, value = c & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (at + length > text.size()) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 =
        // 0xE9.
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // The bit patterns alone let through C0 80 (value 0, below 0x80), surrogates, and F4 to F7
    // leads that pass 0x10FFFF.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    *code = value;
    return length;
}

}  // namespace

GymFrames scanGymFrames(const uint8_t* stream, size_t size) {
    GymFrames frames;
    size_t at = 0;
    while (at < size) {
        const uint8_t command = stream[at];
        // An unknown command or one cut short ends the walk. Since at < size here, the subtraction
        // cannot wrap.
        if (command > kGymLastCommand || size - at < gymCommandLength(command)) {
            break;
        }
        at += gymCommandLength(command);
        if (command == kGymFrameEnd) {
            // The offset is taken after the advance, so ends[n - 1] is the byte length of the
            // first n frames.
            frames.ends.push_back(static_cast<uint32_t>(at));
        }
    }
    frames.stop = at;
    return frames;
}

OpenError GymFile::parse(const uint8_t* file, size_t size) {
    try {
        if (size < 4) {
            return OpenError::TooShort;
        }
        header_.fill(0);
        size_t offset = 0;
        form_ = SongForm::Plain;
        if (readGymWord(file) == kGymxMagic) {
            if (size < kGymxHeaderSize) {
                return OpenError::TruncatedHeader;
            }
            std::memcpy(header_.data(), file, kGymxHeaderSize);
            offset = kGymxHeaderSize;
            form_ = readGymWord(file + kGymxUnpackedSizeOffset) != 0 ? SongForm::GymxPacked : SongForm::Gymx;
        } else {
            writeGymWord(header_.data(), kGymxMagic);
        }
        if (form_ == SongForm::GymxPacked) {
            const uint32_t stated = readGymWord(file + kGymxUnpackedSizeOffset);
            // The stated size comes from the file, so it is capped before memory is reserved. Data
            // that unpacks to more than this buffer makes uncompress fail and is reported as
            // PackedCorrupt.
            uLongf length = std::min<uLongf>(stated, kMaxUnpackedBytes);
            stream_.resize(length);
            const int result =
                uncompress(stream_.data(), &length, file + offset, static_cast<uLong>(size - offset));
            if (result != Z_OK) {
                return result == Z_MEM_ERROR ? OpenError::OutOfMemory : OpenError::PackedCorrupt;
            }
            // uncompress has put the real length here, which may be less than the stated one.
            stream_.resize(length);
        } else {
            stream_.assign(file + offset, file + size);
        }
        frames_ = scanGymFrames(stream_.data(), stream_.size());
        packed_ = form_ == SongForm::GymxPacked;
        return OpenError::None;
    } catch (const std::bad_alloc&) {
        return OpenError::OutOfMemory;
    }
}

std::string GymFile::toLatin1(const std::string& utf8, size_t limit, uint32_t* fit) {
    std::string latin;
    uint32_t notes = 0;
    for (size_t at = 0; at < utf8.size();) {
        uint32_t code = 0;
        size_t length = decodeUtf8(utf8, at, &code);
        // A byte that is not valid UTF-8 is taken as Latin-1 itself, so a lone E9 stays E9.
        if (length == 0) {
            code = static_cast<unsigned char>(utf8[at]);
            length = 1;
        }
        if (code > 0xFF) {
            code = '?';
            notes |= kTagReplaced;
        }
        // Tested before appending, so text of exactly limit characters is not marked as cut.
        if (latin.size() == limit) {
            notes |= kTagCut;
            break;
        }
        latin += static_cast<char>(code);
        at += length;
    }
    if (fit != nullptr) {
        *fit = notes;
    }
    return latin;
}

uint32_t GymFile::setTag(TagField field, const std::string& utf8) {
    const TagLayout& layout = kTagLayout[static_cast<int>(field)];
    uint32_t fit = 0;
    const std::string latin = toLatin1(utf8, layout.size, &fit);
    uint8_t* place = header_.data() + layout.offset;
    // Clearing the whole field keeps the tail of a longer old tag from showing. Text that fills
    // the field has no terminating zero.
    std::memset(place, 0, layout.size);
    std::memcpy(place, latin.data(), latin.size());
    return fit;
}

bool GymFile::setLoop(uint32_t loopFrame, uint32_t keepFrames) {
    // Frame 0 is refused as a loop start, and at least one frame must remain after loopFrame
    // frames: with 100 frames, loop 20 and keep 80 pass, keep 20 does not.
    if (loopFrame == 0 || keepFrames <= loopFrame || keepFrames > frames_.ends.size()) {
        return false;
    }
    stream_.resize(frames_.ends[keepFrames - 1]);
    frames_.ends.resize(keepFrames);
    frames_.stop = stream_.size();
    writeGymWord(header_.data() + kGymxLoopFrameOffset, loopFrame);
    return true;
}

// Changes just the header word; unlike setLoop, it leaves the stream and the index at full length.
bool GymFile::markLoop(uint32_t loopFrame) {
    if (loopFrame == 0 || loopFrame >= frames_.ends.size()) {
        return false;
    }
    writeGymWord(header_.data() + kGymxLoopFrameOffset, loopFrame);
    return true;
}

std::vector<uint8_t> GymFile::write() const {
    std::vector<uint8_t> out;
    try {
        std::array<uint8_t, kGymxHeaderSize> header = header_;
        if (!packed_) {
            // A zero size word is what makes parse read the stream as unpacked.
            writeGymWord(header.data() + kGymxUnpackedSizeOffset, 0);
            out.reserve(kGymxHeaderSize + stream_.size());
            out.assign(header.begin(), header.end());
            out.insert(out.end(), stream_.begin(), stream_.end());
            return out;
        }
        // An empty stream cannot be told from an unpacked one by its size word.
        if (stream_.empty()) {
            return {};
        }
        writeGymWord(header.data() + kGymxUnpackedSizeOffset, static_cast<uint32_t>(stream_.size()));
        // Worst-case size first; compress2 replaces it with the real one, to which the output is
        // then trimmed.
        uLongf packedSize = compressBound(static_cast<uLong>(stream_.size()));
        out.resize(kGymxHeaderSize + packedSize);
        std::memcpy(out.data(), header.data(), kGymxHeaderSize);
        if (compress2(out.data() + kGymxHeaderSize, &packedSize, stream_.data(),
                      static_cast<uLong>(stream_.size()), Z_BEST_COMPRESSION) != Z_OK) {
            return {};
        }
        out.resize(kGymxHeaderSize + packedSize);
    } catch (const std::bad_alloc&) {
        // An empty result is how callers learn of failure, so partial output is dropped.
        out.clear();
    }
    return out;
}

}  // namespace quorv
