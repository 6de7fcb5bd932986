// Shared helpers of the loop finder and rewrite tests: recordings made of numbered frames, real
// songs turned into plain recordings, and renders through the C API.
#pragma once

#include <gtest/gtest.h>
#include <quorv/quorv.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gym/GymFile.hpp"
#include "gym/GymWriter.hpp"

namespace quorv::test {

inline constexpr int kSilence = -1;   // a frame without writes
inline constexpr int kHeldTone = -2;  // a frame that sets the same tone as the last

// A plain recording whose frame i holds writes that stand for symbols[i]: equal symbols give
// equal frames, different ones different frames (an FM channel's frequency, up to 2^14 values).
inline std::vector<uint8_t> recordingOf(const std::vector<int>& symbols) {
    GymWriter song;
    for (const int s : symbols) {
        if (s == kHeldTone) {
            song.psg(0x80).psg(0x10).psg(0x90);
        } else if (s != kSilence) {
            song.fm(0xA4, static_cast<uint8_t>((s >> 8) & 0x3F)).fm(0xA0, static_cast<uint8_t>(s & 0xFF));
        }
        song.endFrame();
    }
    return song.plain();
}

// Symbols first, first + 1, ..., count of them.
inline std::vector<int> run(int first, int count) {
    std::vector<int> symbols;
    for (int i = 0; i < count; ++i) symbols.push_back(first + i);
    return symbols;
}

inline std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::vector<int> times(const std::vector<int>& a, int count) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i) out = out + a;
    return out;
}

inline std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The corpus songs, with the folder's path; empty when the corpus is absent.
inline std::vector<std::filesystem::path> corpusSongs() {
    std::vector<std::filesystem::path> songs;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(QUORV_CORPUS_DIR, error)) {
        if (entry.path().extension() == ".gym") songs.push_back(entry.path());
    }
    std::sort(songs.begin(), songs.end());
    return songs;
}

// A looped song as its player plays it, written out as a plain recording of `frames` frames:
// the stream up to its end, then its loop section again and again (the frame in which playback
// wraps holds the writes after the stream's last frame end and then the loop frame's).
inline std::vector<uint8_t> playedOut(const GymFile& song, uint32_t frames) {
    const std::vector<uint8_t>& stream = song.stream();
    const size_t stop = song.frames().stop;
    const size_t loopAt = song.frames().ends[song.loopFrame() - 1];
    std::vector<uint8_t> out(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(stop));
    while (scanGymFrames(out.data(), out.size()).ends.size() < frames) {
        out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(loopAt),
                   stream.begin() + static_cast<std::ptrdiff_t>(stop));
    }
    out.resize(scanGymFrames(out.data(), out.size()).ends[frames - 1]);
    return out;
}

// The first `pairs` pairs a song renders, looping without end.
inline std::vector<int16_t> renderStart(const std::vector<uint8_t>& bytes, size_t pairs) {
    quorv_song* song = nullptr;
    std::vector<int16_t> out(pairs * 2);
    if (quorv_open_memory(bytes.data(), bytes.size(), &song) != QUORV_OK) {
        ADD_FAILURE() << quorv_open_error_text();
        return {};
    }
    quorv_set_loops(song, 0);
    size_t written = 0;
    EXPECT_EQ(quorv_render(song, out.data(), pairs, &written), QUORV_OK);
    out.resize(written * 2);
    quorv_close(song);
    return out;
}

struct Found {
    int verdict = -1;
    uint32_t loop = 0, period = 0, frames = 0;
};

inline Found findLoopOf(const std::vector<uint8_t>& bytes, uint32_t minPeriod = 0) {
    Found found;
    EXPECT_EQ(quorv_find_loop(bytes.data(), bytes.size(), minPeriod, &found.verdict, &found.loop,
                              &found.period, &found.frames),
              QUORV_OK);
    return found;
}

// The song with the loop marked and cut after its first pass, through the C API.
inline std::vector<uint8_t> trimmed(const std::vector<uint8_t>& bytes, uint32_t loop, uint32_t period,
                                    uint32_t* marked = nullptr) {
    quorv_edit* edit = nullptr;
    EXPECT_EQ(quorv_edit_open(bytes.data(), bytes.size(), &edit), QUORV_OK);
    EXPECT_EQ(quorv_edit_set_loop(edit, loop, period, marked), QUORV_OK);
    const void* data = nullptr;
    size_t size = 0;
    EXPECT_EQ(quorv_edit_write(edit, &data, &size), QUORV_OK);
    std::vector<uint8_t> out(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    quorv_edit_close(edit);
    return out;
}

}  // namespace quorv::test
