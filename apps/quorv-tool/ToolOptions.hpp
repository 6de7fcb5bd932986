// ToolOptions: quorv-tool's command line (see --help and quorv-tool(1)). parse() never exits or
// prints; a usage error comes back as one line of text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorv {

enum class ToolCommand { Loop, Tag, Pack, Unpack, Convert };

struct ToolOptions {
    ToolCommand command = ToolCommand::Loop;
    std::vector<std::string> songs;
    std::string output;                  // --write: a file, or for several songs an existing folder
    bool inPlace = false;                // --in-place
    bool overwrite = false;              // -y
    bool force = false;                  // --force: look for a loop in a song that has one
    bool dryRun = false;                 // --dry-run
    uint32_t jobs = 1;                   // -j
    uint32_t minPeriodFrames = 60;       // --min-period, in frames
    std::optional<std::string> tags[8];  // --title ... --comment, --system, --date: quorv_tag order
    bool japanese = false;               // tag: a VGM song's Japanese texts
    bool standardClocks = false;         // convert: --clocks standard
    bool pack = false;                   // convert: --pack (a .gymx output packed)
    bool help = false;
    bool version = false;

    bool writes() const { return inPlace || !output.empty(); }
    bool setsTags() const {
        for (const auto& tag : tags) {
            if (tag) return true;
        }
        return false;
    }
};

// The options, or nothing with *error set to the usage error.
std::optional<ToolOptions> parseToolOptions(int argc, char** argv, std::string* error);

const char* toolUsage();

}  // namespace quorv
