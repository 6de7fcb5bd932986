// Shared helpers of the player tests: opening fixtures and reading frames back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "gym/GymWriter.hpp"
#include "player/Song.hpp"
#include "player/SongPlayer.hpp"
#include "support/PlayerPeer.hpp"

namespace quorv::test {

inline std::unique_ptr<Song> openBytes(const std::vector<uint8_t>& bytes) {
    OpenError error = OpenError::None;
    std::unique_ptr<Song> song = Song::openMemory(bytes.data(), bytes.size(), &error);
    EXPECT_EQ(error, OpenError::None);
    EXPECT_NE(song, nullptr);
    return song;
}

// Renders count pairs (fewer if the song ends) and returns the interleaved samples delivered.
inline std::vector<int16_t> renderPairs(Song& song, uint32_t count) {
    std::vector<int16_t> out(size_t{count} * 2);
    const uint32_t got = song.render(out.data(), count);
    out.resize(size_t{got} * 2);
    return out;
}

inline int16_t peak(const std::vector<int16_t>& samples) {
    return samples.empty() ? int16_t{0} : *std::max_element(samples.begin(), samples.end());
}

// Tone 0 of the SN76489 running at period register 256 (about 437 Hz), left and right.
inline GymWriter& startTone(GymWriter& b) { return b.psg(0x80).psg(0x10); }

// Frames that tell themselves apart by tone 0's volume: frame k sets volume 3k, so a frame's
// peak (half of the chip's level) is about 4096 >> k.
inline GymWriter volumeFrames(uint32_t frames) {
    GymWriter b;
    startTone(b);
    for (uint32_t k = 0; k < frames; ++k) {
        b.psg(static_cast<uint8_t>(0x90 | (3 * k))).endFrame();
    }
    return b;
}

// Which volumeFrames frame a rendered frame is, from its peak.
inline int frameId(const std::vector<int16_t>& frame) {
    const int p = peak(frame);
    int id = 0;
    while (id < 5 && p < (4096 >> id) * 3 / 4) {
        ++id;
    }
    return id;
}

}  // namespace quorv::test
