// The songs the benchmarks play (the demo, and the corpus songs when present) and the figures
// every rendering benchmark reports.
//
// x_real_time is seconds of audio rendered per second of CPU time; ns_per_pair is CPU
// nanoseconds per output pair (44100 pairs make a second).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorv::bench {

inline constexpr uint32_t kPairsPerSecond = 44100;
inline constexpr uint32_t kFramePairs = 735;

struct BenchSong {
    std::string name;            // "demo" or the file name without its extension
    std::vector<uint8_t> bytes;  // the whole file
};

// The corpus folder: QUORV_CORPUS_DIR from the environment, else the one next to the sources.
std::string corpusDir();
// The demo first, then every corpus song found, in name order.
const std::vector<BenchSong>& benchSongs();
// The corpus song of this name, or null when it is absent.
const BenchSong* findSong(const std::string& name);

// Sets x_real_time and ns_per_pair from the pairs rendered over all iterations.
void reportAudio(benchmark::State& state, uint64_t pairs);

void registerSongBenchmarks();
void registerLoopBenchmarks();
void registerVgmBenchmarks();

}  // namespace quorv::bench
