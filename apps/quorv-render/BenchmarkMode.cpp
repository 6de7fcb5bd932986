/*
 * Plays each song through Playback and PcmStream into one reused block whose contents are
 * overwritten, then prints its length, timings and speed. A song that fails to open gets a line on
 * standard error and is skipped, while status 1 is kept for the end. An interruption returns at
 * once with the signal's status.
 */
#include "quorv-render/BenchmarkMode.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "quorv-render/PcmStream.hpp"
#include "quorv-render/RenderJob.hpp"

namespace quorv {

namespace {

double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The high-water mark of the whole process: it cannot fall between songs, so a small song after a
// big one still shows the big one's peak.
double peakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

}  // namespace

int runBenchmark(const std::vector<SongSource>& sources, const RenderOptions& options) {
    int status = 0;
    int width = 4;
    for (const SongSource& source : sources) {
        width = std::max(width, static_cast<int>(source.name.size()));
    }
    if (options.json) {
        std::printf("[");
    } else {
        std::printf("%-*s %9s %8s %8s %12s %9s\n", width, "song", "audio s", "wall s", "CPU s", "x real time",
                    "peak MiB");
    }
    std::vector<uint8_t> block(options.blockBytes);
    bool first = true;
    for (const SongSource& source : sources) {
        const auto wallStart = std::chrono::steady_clock::now();
        const double cpuStart = cpuSeconds();
        std::string error;
        std::string note;
        std::optional<Playback> p =
            Playback::open(source, options, options.mutedChips, options.mutedVoices, &error, &note);
        // An open that failed while a signal was pending ends the run instead of being reported as
        // a bad song.
        if (!p && interrupted()) return interruptStatus();
        if (!p) {
            // Rows already printed go out before the error line, so the two streams keep their
            // order on a shared terminal.
            std::fflush(stdout);
            std::fprintf(stderr, "%s\n", errorLine(source.name, error).c_str());
            status = 1;
            continue;
        }
        const auto limit =
            p->totalPairs == QUORV_ENDLESS ? std::nullopt : std::optional<uint64_t>(p->totalPairs);
        PcmStream stream(p->song.get(), limit, block.size());
        // A short read marks the end of the song. The signal flag is polled between blocks so that
        // a long render can be stopped.
        while (stream.read(block.data(), block.size()) == block.size() && !interrupted()) {
        }
        if (interrupted()) return interruptStatus();
        const double cpu = cpuSeconds() - cpuStart;
        const double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        // A stereo pair is 4 bytes, so 4 * QUORV_RATE bytes read make 1.0 second.
        const double audio = static_cast<double>(stream.bytesRead() / 4) / QUORV_RATE;
        const double speed = cpu > 0 ? audio / cpu : 0.0;
        if (options.json) {
            std::printf(
                "%s\n  {\"file\": %s, \"audioSeconds\": %.3f, \"wallSeconds\": %.4f, \"cpuSeconds\": %.4f, "
                "\"realTime\": %.1f, \"peakMiB\": %.1f}",
                first ? "" : ",", SongInfo::jsonString(source.name).c_str(), audio, wall, cpu, speed,
                peakMiB());
        } else {
            std::printf("%-*s %9.2f %8.3f %8.3f %12.1f %9.1f\n", width, source.name.c_str(), audio, wall, cpu,
                        speed, peakMiB());
        }
        first = false;
        std::fflush(stdout);
    }
    // When no object was printed, the bracket closes directly and the result is an empty array.
    if (options.json) std::printf(first ? "]\n" : "\n]\n");
    return status;
}

}  // namespace quorv
