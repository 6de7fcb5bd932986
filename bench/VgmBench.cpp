// VGM and VGZ songs of the VGM corpus through the player's Song, as the C API drives them:
// rendering a second of audio at a time (in the module's wrapping mix) and opening.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "BenchSongs.hpp"
#include "player/Song.hpp"

namespace quorv::bench {
namespace {

constexpr uint32_t kBlockPairs = 1024;

std::string vgmCorpusDir() {
    const char* fromEnvironment = std::getenv("QUORV_VGM_CORPUS_DIR");
    return fromEnvironment != nullptr ? fromEnvironment : QUORV_VGM_CORPUS_DIR;
}

const std::vector<BenchSong>& vgmSongs() {
    static const std::vector<BenchSong> songs = [] {
        std::vector<std::filesystem::path> files;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(vgmCorpusDir(), ec)) {
            if (entry.path().extension() == ".vgm" || entry.path().extension() == ".vgz") {
                files.push_back(entry.path());
            }
        }
        std::sort(files.begin(), files.end());
        std::vector<BenchSong> list;
        for (const auto& path : files) {
            std::ifstream in(path, std::ios::binary);
            list.push_back(
                {path.filename().string(), std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {})});
        }
        return list;
    }();
    return songs;
}

// One second of audio per iteration, in blocks of 1,024 pairs; a song that ends starts again
// (the seek back to its start is not timed).
void vgmRender(benchmark::State& state, const BenchSong* song) {
    std::unique_ptr<Song> player = Song::openMemory(song->bytes.data(), song->bytes.size());
    if (!player) {
        state.SkipWithError("the song does not open");
        return;
    }
    std::vector<int16_t> block(2 * kBlockPairs);
    uint64_t pairs = 0;
    for (auto _ : state) {
        uint32_t left = kPairsPerSecond;
        while (left > 0) {
            const uint32_t want = std::min(left, kBlockPairs);
            const uint32_t got = player->render(block.data(), want);
            pairs += got;
            left -= got;
            if (got < want) {
                state.PauseTiming();
                player->seekPairs(0, SeekMode::Fast);
                state.ResumeTiming();
            }
        }
        benchmark::DoNotOptimize(block.data());
    }
    reportAudio(state, pairs);
}

// An open from memory (unpacking, scanning, finding where the DAC streams repeat) and a close.
void vgmOpen(benchmark::State& state, const BenchSong* song) {
    for (auto _ : state) {
        std::unique_ptr<Song> player = Song::openMemory(song->bytes.data(), song->bytes.size());
        benchmark::DoNotOptimize(player.get());
    }
    state.counters["file_bytes"] = static_cast<double>(song->bytes.size());
}

}  // namespace

void registerVgmBenchmarks() {
    for (const BenchSong& song : vgmSongs()) {
        benchmark::RegisterBenchmark(("VgmSong/" + song.name).c_str(), vgmRender, &song)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("VgmOpen/" + song.name).c_str(), vgmOpen, &song)
            ->Unit(benchmark::kMicrosecond);
    }
}

}  // namespace quorv::bench
