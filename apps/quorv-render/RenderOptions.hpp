// RenderOptions: the command line of quorv-render, parsed and checked.
//
// Options follow getopt_long's habits: short options bundle (-qo out.wav), values attach
// (-oout.wav, --output=out.wav), "--" ends the options and "-" names standard input (as a song)
// or standard output (as -o). Times are seconds ("90", "12.5") or [hh:]mm:ss[.frac], and
// milliseconds with an "ms" suffix; they are kept in output pairs (44100 per second, truncated).
// parse() never exits or prints; a usage error comes back as one line of text.
#pragma once

#include <quorv/quorv.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorv {

enum class StemKind { None, Chips, Voices };

struct RenderOptions {
    std::vector<std::string> songs;
    std::string output;        // -o: one song's output file, "-" for standard output
    std::string directory;     // -d: outputs go to DIRECTORY/NAME.wav
    std::string nameTemplate;  // --name: output names from tags (%t %g %n %i)
    bool makeDirectory = false;
    bool noClobber = false;
    StemKind stems = StemKind::None;
    bool wrap = false;  // the module's wrapping mix instead of the saturating one
    bool info = false;
    bool json = false;
    bool benchmark = false;
    bool play = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    bool fastSeek = false;
    std::optional<uint64_t> startPairs;
    std::optional<uint64_t> durationPairs;
    uint32_t loops = QUORV_DEFAULT_LOOPS;
    int32_t fadeMs = -1;  // QUORV_FADE_MODULE
    uint32_t fadeDelayMs = 0;
    uint32_t mutedChips = 0;   // QUORV_CHIP_* bits
    uint32_t mutedVoices = 0;  // voice bits
    uint32_t blockBytes = 4096;
    uint32_t rate = QUORV_RATE;
    int bits = 16;
    bool floatSamples = false;
    unsigned jobs = 1;

    struct Result;
    // args excludes the program name.
    static Result parse(const std::vector<std::string>& args);
    // "1.5", "2:03", "1:02:03.25", "1500ms" -> pairs (truncated); null for anything else.
    static std::optional<uint64_t> parseTime(const std::string& text);
    // A list of chips and voices (case-insensitive) -> chip and voice bits; false with *bad, the
    // word that names neither, otherwise.
    static bool parseSounds(const std::string& list, uint32_t* chips, uint32_t* voices, std::string* bad);

    static std::string helpText();
    // Every option parse() takes, as written on a command line: "--output", "-o", ...
    static std::vector<std::string> optionNames();
};

struct RenderOptions::Result {
    RenderOptions options;
    std::string error;  // empty when the command line is usable
};

}  // namespace quorv
