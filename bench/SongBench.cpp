// Songs through the module's entry points, as a host drives them: rendering, opening, seeking,
// and the memory each open song holds.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "BenchSongs.hpp"
#include "gym/GymFormat.hpp"
#include "module/ModuleRecord.hpp"
#include "player/Song.hpp"

namespace quorv::bench {
namespace {

constexpr uint32_t kBlockBytes = 4096;

const ModuleRecord& module() {
    return *kmp_GetTestModule();
}

QuorvHandle openSong(const BenchSong& song, SoundInfo* info) {
    return module().openFromBuffer(song.bytes.data(), static_cast<uint32_t>(song.bytes.size()), info);
}

// One second of audio per iteration, in 4096-byte blocks; a song that ends starts again (the
// seek back to its start is not timed).
void songRender(benchmark::State& state, const BenchSong* song) {
    SoundInfo info{};
    QuorvHandle handle = openSong(*song, &info);
    if (handle == nullptr) {
        state.SkipWithError("the song does not open");
        return;
    }
    std::vector<uint8_t> block(kBlockBytes);
    uint64_t bytes = 0;
    for (auto _ : state) {
        uint32_t left = 4 * kPairsPerSecond;
        while (left > 0) {
            const uint32_t want = std::min(left, kBlockBytes);
            const uint32_t got = module().render(handle, block.data(), want);
            bytes += got;
            left -= got;
            if (got < want) {
                state.PauseTiming();
                module().setPosition(handle, 0);
                state.ResumeTiming();
            }
        }
        benchmark::DoNotOptimize(block.data());
    }
    module().close(handle);
    reportAudio(state, bytes / 4);
}

// openFromBuffer (which unpacks, scans and renders the first frame) and close.
void songOpen(benchmark::State& state, const BenchSong* song) {
    for (auto _ : state) {
        SoundInfo info{};
        QuorvHandle handle = openSong(*song, &info);
        benchmark::DoNotOptimize(handle);
        module().close(handle);
    }
    state.counters["file_bytes"] = static_cast<double>(song->bytes.size());
}

// A seek to the song's last frame and one back to its start: frames are only interpreted, and
// one frame is rendered where each seek lands.
void songSeek(benchmark::State& state, const BenchSong* song) {
    std::unique_ptr<Song> player = Song::openMemory(song->bytes.data(), song->bytes.size());
    if (!player) {
        state.SkipWithError("the song does not open");
        return;
    }
    const uint32_t last = player->facts().frameCount;
    for (auto _ : state) {
        benchmark::DoNotOptimize(player->seekFrame(last));
        benchmark::DoNotOptimize(player->seekFrame(0));
    }
    state.counters["frames"] = static_cast<double>(last);
    state.counters["song_seconds"] = static_cast<double>(last) / 60.0;
}

// The command stream's own size: the file, less the GYMX header, unpacked when it is packed.
double streamBytes(const BenchSong& song) {
    const std::vector<uint8_t>& b = song.bytes;
    if (!quorv::hasGymxHeader(b.data(), b.size())) {
        return static_cast<double>(b.size());
    }
    const uint32_t unpacked = quorv::readGymWord(b.data() + quorv::kGymxUnpackedSizeOffset);
    return unpacked != 0 ? unpacked : static_cast<double>(b.size() - quorv::kGymxHeaderSize);
}

size_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// 64 copies of the song open at once: the heap each holds, and what it holds beyond the file's
// own size and beyond its command stream (a packed song holds its stream unpacked). One song
// stays open throughout so that the shared tables are not counted.
void songMemory(benchmark::State& state, const BenchSong* song) {
    constexpr int kOpenSongs = 64;
    SoundInfo info{};
    QuorvHandle holder = openSong(*song, &info);
    double perSong = 0;
    for (auto _ : state) {
        std::vector<QuorvHandle> handles(kOpenSongs);
        const size_t before = heapInUse();
        for (QuorvHandle& h : handles) {
            h = openSong(*song, &info);
        }
        const size_t after = heapInUse();
        for (QuorvHandle h : handles) {
            module().close(h);
        }
        perSong = static_cast<double>(after - before) / kOpenSongs;
    }
    module().close(holder);
    state.counters["bytes_per_song"] = perSong;
    state.counters["file_bytes"] = static_cast<double>(song->bytes.size());
    state.counters["beyond_file"] = perSong - static_cast<double>(song->bytes.size());
    state.counters["beyond_stream"] = perSong - streamBytes(*song);
}

}  // namespace

void registerSongBenchmarks() {
    for (const BenchSong& song : benchSongs()) {
        benchmark::RegisterBenchmark(("Song/" + song.name).c_str(), songRender, &song)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Open/" + song.name).c_str(), songOpen, &song)->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("SeekToEndAndBack/" + song.name).c_str(), songSeek, &song)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("Memory64/" + song.name).c_str(), songMemory, &song)->Iterations(1);
    }
}

}  // namespace quorv::bench
