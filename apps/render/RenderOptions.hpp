// RenderOptions: the command line of quorv-render, parsed and checked.
//
// Times: start in milliseconds (as the module's seek takes them), duration in output pairs
// (44100 per second, from a decimal number of seconds, truncated). parse() never exits or prints;
// a usage error comes back as one line of text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorv {

struct RenderOptions {
    std::vector<std::string> songs;
    std::string output;     // -o: one song's output file, "-" for standard output
    std::string directory;  // -d: outputs go to DIRECTORY/NAME.wav
    bool stems = false;
    bool clamp = false;
    bool info = false;
    bool json = false;
    bool benchmark = false;  // --benchmark: render to nowhere and print speed figures
    bool quiet = false;
    bool help = false;
    std::optional<uint32_t> startMs;
    std::optional<uint64_t> durationPairs;
    uint32_t loops = 2;
    uint32_t muted = 0;  // ChipMask bits
    uint32_t blockBytes = 4096;

    struct Result;
    // args excludes the program name.
    static Result parse(const std::vector<std::string>& args);
    // "1.5" -> 66150 pairs; null for anything but digits with at most one decimal point.
    static std::optional<uint64_t> parseSeconds(const std::string& text);

    static const char* helpText();
};

struct RenderOptions::Result {
    RenderOptions options;
    std::string error;  // empty when the command line is usable
};

}  // namespace quorv
