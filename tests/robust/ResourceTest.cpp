// Load on the module: thousands of open/close cycles leave no memory behind, and many songs open
// at once each play exactly as they do alone, whatever order the host renders and seeks them in.
#include <gtest/gtest.h>

#include <malloc.h>

#include <array>
#include <cstdint>
#include <vector>

#include "gym/GymWriter.hpp"
#include "support/LoadedModule.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORV_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QUORV_UNDER_ASAN 1
#endif
#ifdef QUORV_UNDER_ASAN
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace quorv::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Bytes the process holds from the allocator right now.
size_t bytesInUse() {
#ifdef QUORV_UNDER_ASAN
    return __sanitizer_get_current_allocated_bytes();
#elif defined(_WIN32)
    // The module and the test share the Windows C runtime's heap; add up its blocks in use.
    _HEAPINFO entry{};
    size_t used = 0;
    while (_heapwalk(&entry) == _HEAPOK) {
        used += entry._useflag == _USEDENTRY ? entry._size : 0;
    }
    return used;
#else
    return mallinfo2().uordblks;
#endif
}

// Song k of a set that differ in every chip: an FM note (algorithm k % 8, LFO on for odd k, a
// few DAC bytes for k % 4 == 0), an SN76489 tone and noise, a YM2413 melodic note (instrument
// k % 15 + 1). None selects a YM2612 prescaler or YM2413 rhythm mode: those act process-wide.
Bytes distinctSong(uint32_t k, uint32_t frames) {
    GymWriter b;
    b.fm(0x22, (k & 1) != 0 ? 0x0B : 0x00).fm(0xB0, static_cast<uint8_t>(k % 8 | 0x28)).fm(0xB4, 0xC3);
    for (uint8_t op = 0; op < 16; op += 4) {
        b.fm(static_cast<uint8_t>(0x30 + op), static_cast<uint8_t>(1 + (k + op) % 7))
            .fm(static_cast<uint8_t>(0x40 + op), static_cast<uint8_t>(op == 12 ? 0 : 20 + k % 16))
            .fm(static_cast<uint8_t>(0x50 + op), 0x1F)
            .fm(static_cast<uint8_t>(0x60 + op), static_cast<uint8_t>(0x80 | (k % 8)))
            .fm(static_cast<uint8_t>(0x70 + op), 0x04)
            .fm(static_cast<uint8_t>(0x80 + op), 0x46);
    }
    b.fm(0xA4, static_cast<uint8_t>(0x20 | (k % 4))).fm(0xA0, static_cast<uint8_t>(k * 37)).fm(0x28, 0xF0);
    b.psg(static_cast<uint8_t>(0x80 | (k & 15))).psg(static_cast<uint8_t>(4 + k % 50)).psg(0x92)
        .psg(static_cast<uint8_t>(0xE4 | (k % 4))).psg(0xF6).psgStereo(static_cast<uint8_t>(0x5A ^ k));
    b.opll(static_cast<uint8_t>(0x30), static_cast<uint8_t>(((k % 15 + 1) << 4) | 2))
        .opll(0x10, static_cast<uint8_t>(0x80 + k)).opll(0x20, 0x1A);
    for (uint32_t f = 0; f < frames; ++f) {
        if (k % 4 == 0) {
            b.fm(0x2B, 0x80).fm(0x2A, static_cast<uint8_t>(f * 29 + k)).fm(0x2A, static_cast<uint8_t>(f * 13));
        }
        if (f == frames / 2) {
            b.fm(0x28, 0x00).opll(0x20, 0x0A).psg(0x9F);
        }
        b.endFrame();
    }
    return b.packed(frames / 3);
}

class Resources : public LoadedModule {};

TEST_F(Resources, TenThousandOpenCloseCyclesHoldNoMemory) {
    const Bytes song = distinctSong(5, 8);
    std::vector<uint8_t> block(4000);
    size_t settled = 0;
    for (int cycle = 0; cycle < 10'000; ++cycle) {
        SoundInfo info{};
        QuorvHandle h = openBytes(song, &info);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(record_->render(h, block.data(), static_cast<uint32_t>(block.size())), block.size());
        if (cycle % 7 == 0) {
            record_->setPosition(h, 50);
        }
        record_->close(h);
        if (cycle == 99) {
            settled = bytesInUse();
        }
    }
    // A song leaking even its smallest allocation would have left tens of kilobytes by now.
    EXPECT_LE(bytesInUse(), settled + 4096) << "before: " << settled;
}

TEST_F(Resources, SixtyFourSongsOpenAtOncePlayAsAlone) {
    // Each song is rendered alone first, then all at once, interleaved in a shuffled order with
    // seeks, while other songs are opened and closed; every song's PCM must come out the same.
    constexpr uint32_t kSongs = 64;
    constexpr uint32_t kFrames = 30;
    constexpr uint32_t kRounds = 24;
    constexpr uint32_t kSeekRound = 9;
    // Each song's own block size, odd ones among them; the seek goes back into the song.
    auto blockOf = [](uint32_t k) { return 2000u + 997u * (k % 5) + k; };
    auto seekOf = [](uint32_t k) { return 16u * (k % 9); };

    std::vector<Bytes> songs;
    for (uint32_t k = 0; k < kSongs; ++k) {
        songs.push_back(distinctSong(k, kFrames));
    }
    auto play = [&](QuorvHandle h, uint32_t k, std::vector<uint8_t>& pcm, uint32_t round) {
        if (round == kSeekRound) {
            record_->setPosition(h, seekOf(k));
        }
        std::vector<uint8_t> block(blockOf(k));
        const uint32_t got = record_->render(h, block.data(), static_cast<uint32_t>(block.size()));
        pcm.insert(pcm.end(), block.begin(), block.begin() + got);
    };

    std::vector<std::vector<uint8_t>> alone(kSongs);
    for (uint32_t k = 0; k < kSongs; ++k) {
        SoundInfo info{};
        QuorvHandle h = openBytes(songs[k], &info);
        ASSERT_NE(h, nullptr);
        for (uint32_t round = 0; round < kRounds; ++round) {
            play(h, k, alone[k], round);
        }
        record_->close(h);
    }

    std::array<QuorvHandle, kSongs> handles{};
    for (uint32_t k = 0; k < kSongs; ++k) {
        SoundInfo info{};
        handles[k] = openBytes(songs[k], &info);
        ASSERT_NE(handles[k], nullptr);
    }
    std::vector<std::vector<uint8_t>> together(kSongs);
    for (uint32_t round = 0; round < kRounds; ++round) {
        // Songs come and go meanwhile: chips are created, tables shared and released.
        SoundInfo info{};
        QuorvHandle visitor = openBytes(distinctSong(kSongs + round, 4), &info);
        ASSERT_NE(visitor, nullptr);
        std::vector<uint8_t> block(5000);
        record_->render(visitor, block.data(), static_cast<uint32_t>(block.size()));
        record_->close(visitor);
        // The host visits the songs in a different order every round.
        for (uint32_t i = 0; i < kSongs; ++i) {
            const uint32_t k = (i * 37 + round * 11) % kSongs;
            play(handles[k], k, together[k], round);
        }
    }
    for (uint32_t k = 0; k < kSongs; ++k) {
        record_->close(handles[k]);
        // The songs loop, so every render was served in full (whole pairs of the block).
        EXPECT_EQ(alone[k].size(), size_t{kRounds} * (blockOf(k) / 4 * 4)) << "song " << k;
        EXPECT_TRUE(alone[k] == together[k]) << "song " << k << " played differently among the others";
    }
    // The songs do differ, so equality above is not a coincidence of silence.
    EXPECT_NE(alone[1], alone[2]);
}

}  // namespace
}  // namespace quorv::test
