// SongTags: the text fields of a GYMX header (their places: gym/GymFormat.hpp), as UTF-8.
//
// Each field ends at its first zero byte; trailing spaces are dropped. Texts that are not valid
// UTF-8 are taken as Latin-1, so every text is valid UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "gym/GymFormat.hpp"

namespace quorv {

struct SongTags {
    bool present = false;  // the file has a GYMX header (or a VGM song its GD3 tags)
    std::string text[kTagFieldCount];
    // What only a VGM song's tags hold: the system it was made for, its release date as written.
    std::string system;
    std::string date;

    const std::string& operator[](TagField field) const { return text[static_cast<int>(field)]; }

    // The tags of a whole song file (none unless it begins with a complete GYMX header).
    static SongTags parse(const uint8_t* file, size_t size);
    // One field's bytes as UTF-8: up to the first zero byte, trailing spaces dropped, Latin-1 when
    // the bytes are not valid UTF-8.
    static std::string fieldText(const uint8_t* bytes, size_t size);
};

}  // namespace quorv
