// The loop finder on the corpus's looped songs played out as plain recordings: the song, its loop
// section once more and a third of it again, as a dump recorded past the loop would be. Timed
// through quorv_find_loop (the file taken apart, the frames hashed and compared, the writes
// replayed once); minutes is the recording's length.
#include <benchmark/benchmark.h>
#include <quorv/quorv.h>

#include "BenchSongs.hpp"
#include "gym/GymFile.hpp"

namespace quorv::bench {

namespace {

struct Recording {
    std::string name;
    std::vector<uint8_t> bytes;
    uint32_t frames = 0;
};

// The song played to its end, then its loop section again and again, cut after `frames` frames.
std::vector<uint8_t> playedOut(const GymFile& song, uint32_t frames) {
    const std::vector<uint8_t>& stream = song.stream();
    const auto stop = static_cast<std::ptrdiff_t>(song.frames().stop);
    const auto loopAt = static_cast<std::ptrdiff_t>(song.frames().ends[song.loopFrame() - 1]);
    std::vector<uint8_t> out(stream.begin(), stream.begin() + stop);
    while (scanGymFrames(out.data(), out.size()).ends.size() < frames) {
        out.insert(out.end(), stream.begin() + loopAt, stream.begin() + stop);
    }
    out.resize(scanGymFrames(out.data(), out.size()).ends[frames - 1]);
    return out;
}

void findLoop(benchmark::State& state, const Recording* recording) {
    int verdict = -1;
    for (auto _ : state) {
        quorv_find_loop(recording->bytes.data(), recording->bytes.size(), 0, &verdict, nullptr, nullptr,
                        nullptr);
        benchmark::DoNotOptimize(verdict);
    }
    if (verdict != QUORV_LOOP_FOUND) {
        state.SkipWithError("no loop found");
    }
    state.counters["minutes"] = recording->frames / 3600.0;  // of recording
}

}  // namespace

void registerLoopBenchmarks() {
    static std::vector<Recording> recordings;
    for (const BenchSong& song : benchSongs()) {
        GymFile file;
        if (file.parse(song.bytes.data(), song.bytes.size()) != OpenError::None || file.loopFrame() == 0) {
            continue;
        }
        const auto frames = static_cast<uint32_t>(file.frames().ends.size());
        const uint32_t period = frames - file.loopFrame();
        const uint32_t length = frames + period + period / 3;
        recordings.push_back({song.name, playedOut(file, length), length});
    }
    for (const Recording& recording : recordings) {
        benchmark::RegisterBenchmark(("FindLoop/" + recording.name).c_str(), findLoop, &recording)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace quorv::bench
