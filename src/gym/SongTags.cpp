/*
 * Turns the fixed-width text fields of a song header into UTF-8 strings. Without a complete GYMX
 * header the tags stay empty; otherwise each field is cut at its padding, checked by a strict
 * decoder, and either kept or re-encoded byte by byte.
 */
#include "gym/SongTags.hpp"

#include <cstring>

#include "gym/GymFormat.hpp"

namespace quorv {

namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(const std::string& text) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = byte(i);
        size_t length = 1;
        unsigned char low = 0x80, high = 0xBF;  // range of the second byte
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            // E0 80 80 would be an overlong form, so E0 needs a second byte from A0 up; ED A0 80
            // would be the surrogate U+D800, so ED stops at 9F.
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // The length test comes first, as it keeps the reads after it inside the text. A character
        // cut off by the field's end fails here, and the whole text is then taken as Latin-1.
        if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high) {
            return false;
        }
        for (size_t k = 2; k < length; ++k) {
            if ((byte(i + k) >> 6) != 0x2) return false;
        }
        i += length;
    }
    return true;
}

}  // namespace

std::string SongTags::fieldText(const uint8_t* bytes, size_t size) {
    const size_t length = strnlen(reinterpret_cast<const char*>(bytes), size);
    std::string text(reinterpret_cast<const char*>(bytes), length);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (validUtf8(text)) {
        return text;
    }
    std::string latin;
    for (unsigned char c : text) {
        if (c < 0x80) {
            latin += static_cast<char>(c);
        } else {
            // 80-FF take two bytes: E9 becomes C3 (C0 | 3), then A9 (80 | 29).
            latin += static_cast<char>(0xC0 | c >> 6);
            latin += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return latin;
}

SongTags SongTags::parse(const uint8_t* file, size_t size) {
    SongTags tags;
    if (!hasGymxHeader(file, size)) {
        return tags;
    }
    tags.present = true;
    for (int i = 0; i < kTagFieldCount; ++i) {
        tags.text[i] = fieldText(file + kTagLayout[i].offset, kTagLayout[i].size);
    }
    return tags;
}

}  // namespace quorv
