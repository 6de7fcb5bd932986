// Gd3Tags: the GD3 tag block of a VGM song, its eleven UTF-16LE texts as UTF-8.
//
// The block is "Gd3 ", a version word, a byte count, then the texts, each ended by a 16-bit 0:
// title, game, system and author in English and in Japanese, then the release date, the person
// who logged the song and notes. Texts are read as far as the byte count and the file reach; a
// text without its terminator ends there and the texts after it are empty. Surrogate pairs are
// decoded; a lone surrogate, and an odd byte left at the end, become U+FFFD; a byte-order mark at
// a text's start is dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quorv {

enum class Gd3Field {
    Title,
    TitleJapanese,
    Game,
    GameJapanese,
    System,
    SystemJapanese,
    Author,
    AuthorJapanese,
    Date,
    Logger,
    Notes
};
inline constexpr int kGd3FieldCount = 11;

struct Gd3Tags {
    enum class Status {
        Absent,  // no tag offset
        Present,
        Outside,    // the offset lies outside the file
        NotGd3,     // no "Gd3 " where the offset points
        Truncated,  // the block or a text ends before its terminator
    };
    Status status = Status::Absent;
    std::string text[kGd3FieldCount];

    const std::string& operator[](Gd3Field field) const { return text[static_cast<int>(field)]; }
    // The English text, or the Japanese one when the English is empty (for the four paired fields).
    const std::string& preferred(Gd3Field english) const;

    // The tags at the absolute offset (0: none) of a file.
    static Gd3Tags parse(const uint8_t* file, size_t size, uint32_t offset);
};

// UTF-16LE bytes as UTF-8, as Gd3Tags describes; bytes is the byte count.
std::string utf16leToUtf8(const uint8_t* data, size_t bytes);

}  // namespace quorv
