// BenchmarkMode: quorv-render --benchmark. Each song is opened and rendered as a normal run
// would play it (loops, fade, start, duration, mutes, mix and block size as given), but the PCM
// goes nowhere; one line per song tells how fast that was.
//
// Columns: seconds of audio rendered, wall and CPU seconds (open included), x real time (audio
// seconds per CPU second) and the process's peak resident memory so far, in MiB. With --json the
// table is a JSON array of objects with these fields.
#pragma once

#include <vector>

#include "quorv-render/RenderOptions.hpp"
#include "quorv-render/SongSource.hpp"

namespace quorv {

// Prints the table on standard output; returns the exit status (1 when a song failed to open).
int runBenchmark(const std::vector<SongSource>& sources, const RenderOptions& options);

}  // namespace quorv
