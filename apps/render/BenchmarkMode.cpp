/*
 * Renders each song and throws the sound away, printing a table row of its length, the time taken
 * and the memory used. The timing covers opening, seeking and rendering. A song that cannot be
 * opened is reported and skipped, and makes the returned status 1.
 */
#include "render/BenchmarkMode.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "render/PcmStream.hpp"

namespace quorv {

namespace {

// CPU time of the whole process, all threads together.
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

}  // namespace

int runBenchmark(const std::vector<SongSource>& sources, const RenderOptions& options) {
    int status = 0;
    // The width of the heading "song", so short names still line up.
    int width = 4;
    for (const SongSource& source : sources) {
        width = std::max(width, static_cast<int>(source.name.size()));
    }
    std::printf("%-*s %9s %8s %8s %12s %9s\n", width, "song", "audio s", "wall s", "CPU s", "x real time", "peak MiB");
    std::vector<uint8_t> block(options.blockBytes);
    for (const SongSource& source : sources) {
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = cpuSeconds();
        std::string error;
        std::unique_ptr<Song> song = source.open(&error);
        if (!song) {
            reportError(source.name, error);
            status = 1;
            continue;
        }
        song->setLoopLimit(options.loops);
        song->setMuted(options.muted);
        song->setClamp(options.clamp);
        if (options.startMs) {
            song->seekMs(*options.startMs);
        }
        PcmStream stream(*song, options.durationPairs, block.size());
        // A short block marks the end of the stream.
        while (stream.read(block.data(), block.size()) == block.size()) {
        }
        const double cpu = cpuSeconds() - cpuStart;
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        // Four bytes make one stereo pair: 176400 bytes are 44100 pairs, or 1 second.
        const double audio = static_cast<double>(stream.bytesRead() / 4) / 44100.0;
        // The speed is measured against CPU time, not wall time. The peak belongs to the process
        // so far, so it never falls from row to row.
        std::printf("%-*s %9.2f %8.3f %8.3f %12.1f %9.1f\n", width, source.name.c_str(), audio, wall, cpu,
                    cpu > 0 ? audio / cpu : 0.0, peakMiB());
        std::fflush(stdout);
    }
    return status;
}

}  // namespace quorv
