// SongInfo: what --info shows about a song: the facts the player reports and the text fields
// of a GYMX header, which the host program reads from the file itself (the player never does).
//
// Header texts are 32-byte fields at offsets 4, 36, 68, 100 and 132 (title, game, publisher,
// emulator, dumper) and a 256-byte comment at 164, each ending at its first zero byte. Texts that
// are not valid UTF-8 are taken as Latin-1, so the output is always valid UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "player/Song.hpp"

namespace quorv {

struct SongInfo {
    std::string name;  // as given on the command line
    SongFacts facts;
    bool hasHeader = false;
    std::string title, game, publisher, emulator, dumper, comment;

    // header: the file's first bytes (at least the 428 of a GYMX header, when it has one).
    static SongInfo make(std::string name, const SongFacts& facts, const uint8_t* header, size_t size);

    std::string text() const;
    std::string json() const;  // one JSON object, no trailing newline

    static std::string formName(SongForm form);
    static std::string clock(uint32_t ms);  // mm:ss.mmm
    static std::string jsonString(const std::string& utf8);
    static std::string headerText(const uint8_t* bytes, size_t size);
};

}  // namespace quorv
