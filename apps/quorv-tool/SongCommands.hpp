// SongCommands: what quorv-tool does with one song, by the C API alone: its report (the summary
// line and any notes, each ending in a newline) and its status (0 done, 1 failed).
#pragma once

#include <string>

#include "quorv-tool/ToolOptions.hpp"

namespace quorv {

struct SongOutcome {
    std::string report;  // for standard output
    std::string errors;  // for standard error
    int status = 0;
};

// target: where the song is written ("" when nothing is to be written).
SongOutcome runSongCommand(const ToolOptions& options, const std::string& song, const std::string& target);

// Frames of 1/60 s as m:ss.mmm (milliseconds rounded down).
std::string frameTime(uint64_t frames);

}  // namespace quorv
