// The engine as the song player drives it: fixtures built as GYM songs, and the FM songs of the
// corpus when it is present.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "FmTestChip.hpp"
#include "common/Fnv1a.hpp"
#include "gym/GymWriter.hpp"
#include "player/Song.hpp"

namespace quorv {
namespace {


std::unique_ptr<Song> open(const std::vector<uint8_t>& bytes) {
    std::unique_ptr<Song> song = Song::openMemory(bytes.data(), bytes.size());
    EXPECT_NE(song, nullptr);
    return song;
}

std::vector<int16_t> render(Song& song, uint32_t pairs) {
    std::vector<int16_t> pcm(size_t{pairs} * 2);
    pcm.resize(size_t{song.render(pcm.data(), pairs)} * 2);
    return pcm;
}

uint8_t u8(int v) {
    return static_cast<uint8_t>(v);
}

uint64_t fnv1a(const std::vector<int16_t>& pcm) {
    Fnv1a hash;
    hash.addSamples(pcm.data(), pcm.size());
    return hash.value();
}

// Channel `ch` (0-2, port 0) as a plain tone: algorithm 7, operator 4 alone at TL 0, AR 31,
// SL 0, SR 0, MUL 1.
GymWriter& tone(GymWriter& b, uint8_t ch, uint16_t fnumValue) {
    static const uint8_t offsets[4] = {0x0, 0x8, 0x4, 0xC};
    for (int k = 0; k < 4; ++k) {
        const int o = offsets[k] + ch;
        b.fm(u8(0x30 + o), 0x01).fm(u8(0x40 + o), k == 3 ? 0 : 127).fm(u8(0x50 + o), 0x1F).fm(u8(0x60 + o), 0);
        b.fm(u8(0x70 + o), 0).fm(u8(0x80 + o), 0x0F);
    }
    return b.fm(u8(0xB0 + ch), 0x07).fm(u8(0xB4 + ch), 0xC0).fm(u8(0xA4 + ch), u8(fnumValue >> 8))
        .fm(u8(0xA0 + ch), u8(fnumValue & 0xFF));
}

TEST(FmSongTest, NoteThroughThePlayerHasItsPitch) {
    GymWriter b;
    tone(b, 0, 0x2000 | 1083).fm(0x28, 0x80).endFrame(70);
    std::unique_ptr<Song> song = open(b.plain());
    ASSERT_NE(song, nullptr);
    const std::vector<int16_t> pcm = render(*song, 60 * kFramePairs);
    const double hz = 17328.0 * 53266.0 / 2097152.0;  // block 4, F-number 1083: 440.1 Hz
    EXPECT_NEAR(fmtest::meanPeriod(pcm, 2), 44100.0 / hz, 0.02);
    int peak = 0;
    for (int16_t s : pcm) {
        peak = std::max(peak, std::abs(static_cast<int>(s)));
    }
    // One full operator at level 1, through the converter's weight 19204 / 16384.
    EXPECT_NEAR(peak, (518528 >> 6) * 19204 / 16384, 40);
}

TEST(FmSongTest, DacBytesThroughThePlayer) {
    // Frame 0 turns the DAC on with one byte; frame 1 has none and holds it; frame 2 ends the DAC.
    GymWriter b;
    b.fm(0x2B, 0x80).fm(0x2A, 0xFF).endFrame().endFrame().fm(0x2B, 0x00).endFrame().fm(0x2A, 0xFF).endFrame(3);
    std::unique_ptr<Song> song = open(b.plain());
    ASSERT_NE(song, nullptr);
    const std::vector<int16_t> pcm = render(*song, 4 * kFramePairs);
    ASSERT_EQ(pcm.size(), 8u * kFramePairs);
    // Frame 0 ramps from the reset's silent byte 0x80 to 0xFF, frame 1 holds 0xFF (8126),
    // frame 2 still plays (the switch-off waits for the end of the render), frame 3 is silent.
    EXPECT_EQ(pcm[0], 0);
    EXPECT_GT(pcm[2 * 734], 7900);
    for (uint32_t p = kFramePairs; p < 3 * kFramePairs; ++p) {
        ASSERT_EQ(pcm[2 * p], 8126) << p;
        ASSERT_EQ(pcm[2 * p + 1], 8126) << p;
    }
    for (uint32_t p = 3 * kFramePairs; p < 4 * kFramePairs; ++p) {
        ASSERT_EQ(pcm[2 * p], 0) << p;
    }
}

// Six channels through every algorithm with feedback, the LFO on three of them, channel 3's
// special mode, and a DAC stream replacing channel 6's fourth operator.
std::vector<uint8_t> featureSong() {
    GymWriter b;
    b.fm(0x22, 0x0B).fm(0x27, 0x40);
    for (uint8_t port = 0; port < 2; ++port) {
        for (uint8_t ch = 0; ch < 3; ++ch) {
            const auto w = [&](int reg, int data) -> GymWriter& {
                return port == 0 ? b.fm(u8(reg), u8(data)) : b.fmPort1(u8(reg), u8(data));
            };
            const int voice = port * 3 + ch;
            for (int o = 0; o < 16; o += 4) {
                w(0x30 + o + ch, (0x11 * (o / 4 + voice)) & 0x7F);
                w(0x40 + o + ch, o == 12 ? 4 : 20 + 3 * o);
                w(0x50 + o + ch, 0x40 | (20 + o));
                w(0x60 + o + ch, (o == 4 ? 0x80 : 0) | 8);
                w(0x70 + o + ch, 4);
                w(0x80 + o + ch, 0x26);
            }
            w(0xB0 + ch, ((voice + 2) & 7) << 3 | ((voice + 1) & 7));
            w(0xB4 + ch, 0xC0 | (voice % 2 == 0 ? 0x25 : 0));
        }
    }
    b.fm(0xAD, 0x22).fm(0xA9, 0x40).fm(0xAE, 0x1A).fm(0xAA, 0x10).fm(0xAC, 0x12).fm(0xA8, 0x80);
    for (int note = 0; note < 48; ++note) {
        for (uint8_t ch = 0; ch < 3; ++ch) {
            const int f = ((note + ch * 5) % 4 + 2) << 11 | (600 + 37 * ((note * 3 + ch) % 12));
            b.fm(u8(0xA4 + ch), u8(f >> 8)).fm(u8(0xA0 + ch), u8(f & 0xFF));
            b.fmPort1(u8(0xA4 + ch), u8((f >> 8) - 0x08)).fmPort1(u8(0xA0 + ch), u8(f & 0xFF));
            b.fm(0x28, u8(0xF0 | ch)).fm(0x28, u8(0xF4 | ch));
        }
        if (note == 8) {
            b.fm(0x2B, 0x80);
        }
        for (int frame = 0; frame < 10; ++frame) {
            for (int i = 0; i < (note % 3) * 40; ++i) {
                b.fm(0x2A, u8(128 + (frame * 7 + i * 13) % 200 - 100));
            }
            b.endFrame();
        }
        for (uint8_t ch = 0; ch < 3; ++ch) {
            b.fm(0x28, ch).fm(0x28, u8(4 | ch));
        }
        b.endFrame(2);
    }
    return b.plain();
}

// The pinned hashes were taken after the engine's parts were checked by the unit tests of this
// directory and the rendered songs were measured: levels well inside 16 bits, no sample-to-sample
// jumps of wrapped sums, harmonic spectra and LFO vibrato in spectrograms, and the DAC drums
// where the songs play them. A change of the engine's output changes them; it must be deliberate.
TEST(FmSongTest, FeatureSongIsReproducible) {
    std::unique_ptr<Song> song = open(featureSong());
    ASSERT_NE(song, nullptr);
    const std::vector<int16_t> pcm = render(*song, 570 * kFramePairs);
    ASSERT_EQ(pcm.size(), 2u * 570 * kFramePairs);
    double energy = 0;
    for (int16_t s : pcm) {
        energy += static_cast<double>(s) * s;
    }
    EXPECT_GT(std::sqrt(energy / static_cast<double>(pcm.size())), 500.0);
    EXPECT_EQ(fnv1a(pcm), 0x55670c720c6d9155ull) << std::hex << fnv1a(pcm);
}

struct CorpusSong {
    const char* file;
    uint64_t hash;  // of the first 20 s, PSG and YM2413 muted
};

void PrintTo(const CorpusSong& song, std::ostream* os) {
    *os << song.file;
}

class FmCorpusTest : public ::testing::TestWithParam<CorpusSong> {};

TEST_P(FmCorpusTest, RendersPlausiblyAndReproducibly) {
    // QUORV_CORPUS_DIR in the environment points a build outside the usual layout at the songs.
    const char* dir = std::getenv("QUORV_CORPUS_DIR");
    const std::string path = std::string(dir != nullptr ? dir : QUORV_CORPUS_DIR) + "/" + GetParam().file;
    std::unique_ptr<Song> song = Song::openFile(path);
    if (song == nullptr) {
        GTEST_SKIP() << "corpus song not found: " << path;
    }
    song->setMuted(kChipPsg | kChipOpll);
    const std::vector<int16_t> pcm = render(*song, 20 * 44100);
    ASSERT_EQ(pcm.size(), 2u * 20 * 44100);
    double energy = 0;
    long jumps = 0;
    for (size_t i = 0; i < pcm.size(); ++i) {
        energy += static_cast<double>(pcm[i]) * pcm[i];
        if (i >= 2 && std::abs(pcm[i] - pcm[i - 2]) > 30000) {
            ++jumps;
        }
    }
    const double rms = std::sqrt(energy / static_cast<double>(pcm.size()));
    EXPECT_GT(rms, 500.0);
    EXPECT_LT(rms, 8000.0);
    EXPECT_EQ(jumps, 0);
    EXPECT_EQ(fnv1a(pcm), GetParam().hash) << std::hex << fnv1a(pcm);
}

INSTANTIATE_TEST_SUITE_P(Songs, FmCorpusTest,
                         ::testing::Values(CorpusSong{"md_roadrash_pacific_coast.gym", 0xe5e662f4132ef71dull},
                                           CorpusSong{"md_sonic2_emerald_hill.gym", 0xcbbea6efc57db076ull},
                                           CorpusSong{"md_sor2.gym", 0x77b9a684e60d124dull},
                                           CorpusSong{"md_shinobi01.gym", 0x0f290e7c0b6012b1ull}),
                         [](const auto& param) {
                             std::string name = param.param.file;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace quorv
