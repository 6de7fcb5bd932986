// SongInfo: what --info shows about a song: the library's facts, the exact length of what a render
// with the same options writes (loops, fade, start, duration and rate), and the GYMX header texts
// (as UTF-8, from quorv_get_tag). A loop frame is shown only for a song that loops.
#pragma once

#include <quorv/quorv.h>

#include <cstdint>
#include <string>

#include "quorv-render/SongSource.hpp"

namespace quorv {

struct SongInfo {
    std::string name;  // as given on the command line
    quorv_form form = QUORV_FORM_PLAIN;
    uint32_t rate = QUORV_RATE;  // of the output: lengthPairs counts pairs at this rate
    uint64_t lengthPairs = 0;    // QUORV_ENDLESS for a song that loops without end
    uint32_t frameCount = 0;
    uint32_t loopFrame = 0;
    bool loops = false;
    uint32_t chips = 0;
    uint32_t voices = 0;
    SongTexts tags;

    // The song's loop count and fade must be set already; lengthPairs is the song's whole length.
    static SongInfo make(std::string name, const quorv_song* song);

    std::string text() const;
    std::string json() const;  // one JSON object, no trailing newline

    static std::string formName(quorv_form form);
    static std::string clock(uint64_t ms);  // mm:ss.mmm (hh:mm:ss.mmm past an hour)
    static std::string jsonString(const std::string& utf8);
    // "fm, psg" or with quotes for JSON; the voices' names likewise.
    static std::string chipList(uint32_t chips, const char* separator, bool quoted);
    static std::string voiceList(uint32_t voices, const char* separator, bool quoted);
};

}  // namespace quorv
