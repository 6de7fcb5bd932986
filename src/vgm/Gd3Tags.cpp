/*
 * Decodes a tag block into UTF-8 without reading past the file. parse() checks the offset and the
 * magic, then walks the texts in order, passing each to utf16leToUtf8, which joins surrogate pairs
 * and encodes through appendUtf8. Damage found on the way goes into the status, and the texts read
 * before it are kept.
 */
#include "vgm/Gd3Tags.hpp"

#include "vgm/VgmFormat.hpp"

namespace quorv {

namespace {

constexpr size_t kGd3HeaderBytes = 12;  // magic, version, byte count
constexpr uint32_t kReplacement = 0xFFFD;

// The value's range picks one to four bytes: U+20AC falls in the three-byte range and gives E2 82
// AC.
void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool highSurrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool lowSurrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string utf16leToUtf8(const uint8_t* data, size_t bytes) {
    std::string out;
    const size_t units = bytes / 2;
    // A byte-order mark at the start is no text.
    const size_t first = units != 0 && readVgmHalf(data) == 0xFEFF ? 1 : 0;
    for (size_t i = first; i < units; ++i) {
        const uint32_t u = readVgmHalf(data + 2 * i);
        if (highSurrogate(u) && i + 1 < units && lowSurrogate(readVgmHalf(data + 2 * i + 2))) {
            const uint32_t low = readVgmHalf(data + 2 * i + 2);
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
            ++i;
        } else if (highSurrogate(u) || lowSurrogate(u)) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, u);
        }
    }
    if (bytes % 2 != 0) {
        appendUtf8(out, kReplacement);
    }
    return out;
}

const std::string& Gd3Tags::preferred(Gd3Field english) const {
    const int i = static_cast<int>(english);
    // Paired fields have the English text at an even index and the Japanese right after it. The
    // upper bound matters too: Notes is index 10, also even, and index 11 would be past the array.
    const bool paired = i <= static_cast<int>(Gd3Field::AuthorJapanese) && i % 2 == 0;
    return paired && text[i].empty() ? text[i + 1] : text[i];
}

Gd3Tags Gd3Tags::parse(const uint8_t* file, size_t size, uint32_t offset) {
    Gd3Tags tags;
    if (offset == 0) {
        return tags;
    }
    // Testing offset >= size first keeps the subtraction from wrapping around.
    if (offset >= size || size - offset < kGd3HeaderBytes) {
        tags.status = Status::Outside;
        return tags;
    }
    const uint8_t* block = file + offset;
    if (readVgmWord(block) != kGd3Magic) {
        tags.status = Status::NotGd3;
        return tags;
    }
    const size_t stated = readVgmWord(block + 8);
    const size_t room = size - offset - kGd3HeaderBytes;
    const size_t length = stated < room ? stated : room;
    const uint8_t* p = block + kGd3HeaderBytes;
    size_t left = length;
    tags.status = stated > room ? Status::Truncated : Status::Present;
    for (int field = 0; field < kGd3FieldCount; ++field) {
        size_t units = 0;
        // Both bytes of a unit must lie inside what is left: with 5 bytes left, units 0 and 1 are
        // examined and the odd fifth byte is not.
        while (2 * units + 1 < left && readVgmHalf(p + 2 * units) != 0) {
            ++units;
        }
        const bool ended = 2 * units + 1 < left;
        // A block that runs out exactly between two texts also comes here, with left at 0: the
        // text is empty and the status becomes Truncated.
        if (!ended) {
            // No terminator before the block's end: the text takes what is left, the rest are empty.
            tags.text[field] = utf16leToUtf8(p, left);
            tags.status = Status::Truncated;
            break;
        }
        tags.text[field] = utf16leToUtf8(p, 2 * units);
        p += 2 * units + 2;
        left -= 2 * units + 2;
    }
    return tags;
}

}  // namespace quorv
