// SongTags: the text fields of a GYMX header, as UTF-8.
//
// The header holds 32-byte fields at offsets 4, 36, 68, 100 and 132 (title, game, publisher,
// emulator, dumper) and a 256-byte comment at 164, each ending at its first zero byte; trailing
// spaces are dropped. Texts that are not valid UTF-8 are taken as Latin-1, so every text is valid
// UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorv {

enum class TagField { Title, Game, Publisher, Emulator, Dumper, Comment };
inline constexpr int kTagFieldCount = 6;

struct TagLayout {
    const char* label;  // "title", "game", ...
    size_t offset;
    size_t size;
};
inline constexpr TagLayout kTagLayout[kTagFieldCount] = {
    {"title", 4, 32},     {"game", 36, 32},    {"publisher", 68, 32},
    {"emulator", 100, 32}, {"dumper", 132, 32}, {"comment", 164, 256},
};

struct SongTags {
    bool present = false;  // the file has a GYMX header
    std::string text[kTagFieldCount];

    const std::string& operator[](TagField field) const { return text[static_cast<int>(field)]; }

    // The tags of a whole song file (none unless it begins with a complete GYMX header).
    static SongTags parse(const uint8_t* file, size_t size);
    // One field's bytes as UTF-8: up to the first zero byte, trailing spaces dropped, Latin-1 when
    // the bytes are not valid UTF-8.
    static std::string fieldText(const uint8_t* bytes, size_t size);
};

}  // namespace quorv
