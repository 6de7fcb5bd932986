/*
 * Loads the demo and the corpus files into memory once, looks them up by name and turns pair
 * counts into benchmark counters. The list is built on the first call and does not change after
 * that, so references and pointers into it stay valid while the benchmarks run.
 */
#include "BenchSongs.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "demo/DemoSong.hpp"

namespace quorv::bench {

std::string corpusDir() {
    const char* fromEnvironment = std::getenv("QUORV_CORPUS_DIR");
    return fromEnvironment != nullptr ? fromEnvironment : QUORV_CORPUS_DIR;
}

const std::vector<BenchSong>& benchSongs() {
    static const std::vector<BenchSong> songs = [] {
        std::vector<BenchSong> list;
        list.push_back({"demo", DemoSong::file()});
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        // With the error code passed in, a missing folder gives an empty range instead of an
        // exception, which leaves just the demo.
        for (const auto& entry : std::filesystem::directory_iterator(corpusDir(), ec)) {
            if (entry.path().extension() == ".gym") {
                files.push_back(entry.path());
            }
        }
        // Directory order is unspecified; sorting keeps the songs in the same order from run to
        // run.
        std::sort(files.begin(), files.end());
        for (const auto& path : files) {
            std::ifstream in(path, std::ios::binary);
            list.push_back({path.stem().string(),
                            std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
        }
        return list;
    }();
    return songs;
}

const BenchSong* findSong(const std::string& name) {
    for (const BenchSong& song : benchSongs()) {
        if (song.name == name) {
            return &song;
        }
    }
    return nullptr;
}

void reportAudio(benchmark::State& state, uint64_t pairs) {
    // For example, 441000 pairs are 10 seconds of audio; if they took 2 seconds of CPU time,
    // x_real_time is 5.
    const double audioSeconds = static_cast<double>(pairs) / kPairsPerSecond;
    state.counters["x_real_time"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
    state.counters["ns_per_pair"] =
        benchmark::Counter(static_cast<double>(pairs), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace quorv::bench
