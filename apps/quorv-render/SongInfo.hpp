// SongInfo: what --info shows about a song: the library's facts, the exact length of what a render
// with the same options writes (loops, fade, start, duration and rate), the chips' clocks, the
// SN76489's noise, the chips a VGM song names that are not played with the commands it sends
// them, and the song's texts (as UTF-8, from quorv_get_tag). A loop frame is shown only for a song
// that loops.
#pragma once

#include <quorv/quorv.h>

#include <cstdint>
#include <string>
#include <vector>

#include "quorv-render/SongSource.hpp"

namespace quorv {

// A chip the song names but quorv does not play, and the commands the song sends it.
struct UnplayedChip {
    std::string name;  // "AY8910", "second YM2612", ...
    uint64_t commands = 0;

    static std::vector<UnplayedChip> of(const quorv_song* song);
    // "AY8910 (1204 commands), T6W28 (1 command)".
    static std::string list(const std::vector<UnplayedChip>& chips);
};

struct SongInfo {
    struct Clock {
        uint32_t chip;  // one QUORV_CHIP_* bit
        uint32_t hz;
    };

    std::string name;  // as given on the command line
    quorv_form form = QUORV_FORM_PLAIN;
    uint32_t vgmVersion = 0;     // BCD, 0 for a GYM song
    uint32_t rate = QUORV_RATE;  // of the output: lengthPairs counts pairs at this rate
    uint64_t lengthPairs = 0;    // QUORV_ENDLESS for a song that loops without end
    uint32_t frameCount = 0;
    uint32_t loopFrame = 0;
    bool loops = false;
    uint32_t chips = 0;
    uint32_t voices = 0;
    // The chips a GYM song writes, or a VGM header names, in the library's chip order.
    std::vector<Clock> clocks;
    bool hasNoise = false;  // among them an SN76489
    int noise = QUORV_NOISE_CLASSIC;
    uint32_t noiseFeedback = 0;
    uint32_t noiseWidth = 0;
    std::vector<UnplayedChip> unplayed;
    SongTexts tags;

    // The song's loop count and fade must be set already; lengthPairs is the song's whole length.
    static SongInfo make(std::string name, const quorv_song* song);

    std::string text() const;
    std::string json() const;  // one JSON object, no trailing newline

    // "GYMX packed" for people, "gymx-packed" for JSON.
    static std::string formName(quorv_form form, bool json = false);
    static std::string versionText(uint32_t bcd);  // 0x171 -> "1.71"
    static std::string clock(uint64_t ms);         // mm:ss.mmm (hh:mm:ss.mmm past an hour)
    static std::string jsonString(const std::string& utf8);
    // "fm, psg" or with quotes for JSON; the voices' names likewise.
    static std::string chipList(uint32_t chips, const char* separator, bool quoted);
    static std::string voiceList(uint32_t voices, const char* separator, bool quoted);
};

}  // namespace quorv
