// BatchRunner: renders the songs of a command line, one after another or, with -j N, in up to N
// worker processes at once.
//
// The library serialises its calls with one process-wide lock, so threads would take turns;
// processes render side by side. Each worker is forked for one song, opens it afresh and renders
// it exactly as a run of its own would (every song has its own generator, so the bytes are the
// same), and tells the parent its progress and its error and note lines through a pipe, one line
// each: "S total", "P pairs", "F pairs", "M text". The parent draws every song in flight and
// prints the lines. On SIGINT or SIGTERM the parent stops starting songs and sends SIGTERM to
// the workers, each of which removes its partial files.
#pragma once

#include <string>
#include <vector>

#include "quorv-render/ProgressBoard.hpp"
#include "quorv-render/RenderOptions.hpp"
#include "quorv-render/SongSource.hpp"

namespace quorv {

struct BatchItem {
    SongSource source;
    std::string output;
};

// The exit status: 0 when every song rendered (or was skipped), 1 when any failed, 130 when
// interrupted.
int runBatch(const std::vector<BatchItem>& items, const RenderOptions& options, ProgressBoard& board);

}  // namespace quorv
