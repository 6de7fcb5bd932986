// Whole-song output, pinned as hashes of the PCM the player hands out: the demo song, fixtures of
// varied register writes for every chip path, and the corpus songs when they are present.
//
// The demo and the corpus songs were checked before their hashes were taken by measurement: the
// sanity tests of tests/fm (levels, no wrapped jumps, spectra) and tests/opll (mono, audible, not
// clipping) and spectrograms; nobody has listened to them. The fixtures drive each engine through states a song seldom reaches (every
// algorithm and feedback, the LFO at every rate, channel 3's special mode, DAC bursts, standing
// and fast tones, both noise kinds, the YM2413's user instrument and rhythm mode); their hashes
// pin the engines as their unit tests left them. Whatever a hash guards, a change of it means the
// output changed: an optimisation that moves one of them is a bug.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/Fnv1a.hpp"
#include "common/ProcessRandom.hpp"
#include "demo/DemoSong.hpp"
#include "gym/GymWriter.hpp"
#include "player/Song.hpp"

namespace quorv {
namespace {


constexpr uint32_t kPairsPerSecond = 44100;

struct Rendered {
    Fnv1a hash;
    uint32_t pairs = 0;
    uint32_t audible = 0;  // values of magnitude 256 or more
};

void addToHash(Rendered& r, const int16_t* pcm, uint32_t pairs) {
    for (uint32_t i = 0; i < 2 * pairs; ++i) {
        r.audible += pcm[i] >= 256 || pcm[i] <= -256;
    }
    r.hash.addSamples(pcm, 2 * size_t{pairs});
    r.pairs += pairs;
}

// Renders up to `pairs` pairs in blocks of an awkward size, as a host would pull them.
Rendered renderHash(Song& song, uint32_t pairs) {
    Rendered r;
    std::vector<int16_t> block(2 * 1000);
    while (r.pairs < pairs) {
        const uint32_t want = std::min<uint32_t>(1000, pairs - r.pairs);
        const uint32_t got = song.render(block.data(), want);
        addToHash(r, block.data(), got);
        if (got < want) {
            break;
        }
    }
    return r;
}

std::unique_ptr<Song> openBytes(const std::vector<uint8_t>& bytes) {
    std::unique_ptr<Song> song = Song::openMemory(bytes.data(), bytes.size());
    EXPECT_NE(song, nullptr);
    return song;
}

// A small deterministic generator for the fixtures (not the process-wide one, which the YM2413
// rhythm noise draws from).
class Lcg {
public:
    explicit Lcg(uint32_t seed) : state_(seed) {}
    uint32_t next(uint32_t bound) {
        state_ = state_ * 1664525u + 1013904223u;
        return (state_ >> 8) % bound;
    }
    uint8_t byte() { return static_cast<uint8_t>(next(256)); }

private:
    uint32_t state_;
};

uint8_t u8(uint32_t v) {
    return static_cast<uint8_t>(v);
}

enum FixtureChips : uint32_t {
    kFm = 1,
    kFmLfo = 2,   // the LFO switched on at varied rates
    kDac = 4,
    kPsg = 8,
    kOpll = 16,
    kRhythm = 32,  // YM2413 rhythm mode on and drums keyed
};

// A song of `frames` frames of varied writes to the chips in `chips`.
std::vector<uint8_t> fixtureSong(uint32_t chips, uint32_t frames, uint32_t seed) {
    Lcg rng(seed);
    GymWriter b;
    if ((chips & kFm) != 0) {
        b.fm(0x22, (chips & kFmLfo) != 0 ? 0x0B : 0x00);
    }
    for (uint32_t f = 0; f < frames; ++f) {
        if ((chips & kFm) != 0) {
            for (uint32_t w = rng.next(14); w > 0; --w) {
                const uint32_t port = rng.next(2);
                uint32_t reg = 0x30 + rng.next(0x88);
                if ((reg & 3) == 3) {
                    reg &= ~1u;
                }
                uint8_t data = rng.byte();
                if ((reg & 0xF0) == 0x40) {
                    data = u8(data & 0x3F);  // keep most operators audible
                } else if ((reg & 0xF0) == 0x90) {
                    data = 0;
                }
                port == 0 ? b.fm(u8(reg), data) : b.fmPort1(u8(reg), data);
            }
            if (rng.next(3) == 0) {
                b.fm(0x28, u8((rng.next(16) << 4) | rng.next(7)));
            }
            if (rng.next(40) == 0) {
                b.fm(0x27, rng.next(2) == 0 ? 0x40 : 0x00);  // channel 3 special mode on and off
            }
            if ((chips & kFmLfo) != 0 && rng.next(60) == 0) {
                b.fm(0x22, u8(0x08 | rng.next(8)));
            }
        }
        if ((chips & kDac) != 0) {
            if (rng.next(50) == 0) {
                b.fm(0x2B, rng.next(4) == 0 ? 0x00 : 0x80);
            }
            const uint32_t bytes = rng.next(4) == 0 ? rng.next(400) : 0;
            for (uint32_t i = 0; i < bytes; ++i) {
                b.fm(0x2A, u8(128 + static_cast<int>((i * 37 + f * 11) % 160) - 80));
            }
        }
        if ((chips & kPsg) != 0) {
            for (uint32_t w = rng.next(7); w > 0; --w) {
                b.psg(rng.byte());
            }
            if (rng.next(30) == 0) {
                b.psgStereo(rng.byte());
            }
        }
        if ((chips & kOpll) != 0) {
            for (uint32_t w = rng.next(6); w > 0; --w) {
                const uint32_t pick = rng.next(4);
                const uint8_t address = pick == 0 ? u8(rng.next(8)) : u8(0x10 + rng.next(0x29));
                b.opll(address, rng.byte());
            }
            if ((chips & kRhythm) != 0 && rng.next(3) == 0) {
                b.opll(0x0E, u8(0x20 | rng.next(0x20)));
            }
        }
        b.endFrame();
    }
    return b.gymx(frames / 2);
}

struct FixtureCase {
    const char* name;
    uint32_t chips;
    uint64_t hash;
};

void PrintTo(const FixtureCase& c, std::ostream* os) {
    *os << c.name;
}

class FixtureHash : public ::testing::TestWithParam<FixtureCase> {};

// 40 s of each fixture: its 1200 frames and then its looped second half once more.
TEST_P(FixtureHash, OutputIsPinned) {
    ProcessRandom::seed(1);
    std::unique_ptr<Song> song = openBytes(fixtureSong(GetParam().chips, 1200, 0x5EED0000u + GetParam().chips));
    ASSERT_NE(song, nullptr);
    const Rendered r = renderHash(*song, 40 * kPairsPerSecond);
    EXPECT_EQ(r.pairs, 40 * kPairsPerSecond);
    EXPECT_GT(r.audible, r.pairs / 2) << "the fixture hardly sounds";
    EXPECT_EQ(r.hash.value(), GetParam().hash) << std::hex << "0x" << r.hash.value();
}

INSTANTIATE_TEST_SUITE_P(
    Chips, FixtureHash,
    ::testing::Values(FixtureCase{"fm", kFm, 0xd89aa62d8c9f5436ull},
                      FixtureCase{"fm_lfo", kFm | kFmLfo, 0xb5c03539009a7da7ull},
                      FixtureCase{"fm_lfo_dac", kFm | kFmLfo | kDac, 0x28957af47cdca7aaull},
                      FixtureCase{"psg", kPsg, 0x6ebb264a8ee85059ull},
                      FixtureCase{"opll_melodic", kOpll, 0x3000bc0c997a4f95ull},
                      FixtureCase{"opll_rhythm", kOpll | kRhythm, 0x6f10ff4e87343a11ull},
                      FixtureCase{"everything", kFm | kFmLfo | kDac | kPsg | kOpll | kRhythm, 0x9732c4bf4342d462ull}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(DemoHash, WholeSongAndSeeksArePinned) {
    const std::vector<uint8_t> file = DemoSong::file();
    ProcessRandom::seed(1);
    std::unique_ptr<Song> song = openBytes(file);
    ASSERT_NE(song, nullptr);
    const Rendered whole = renderHash(*song, 600 * kPairsPerSecond);
    EXPECT_EQ(whole.pairs, song->facts().frameCount * 735u);
    EXPECT_EQ(whole.hash.value(), 0xfe99a893023c19b0ull) << std::hex << "0x" << whole.hash.value();

    // Backward and forward seeks replay writes without rendering; what plays after them is pinned.
    // A Song's rhythm noise has its own generator, started afresh by the backward seek's reset.
    EXPECT_EQ(song->seekFrame(600), 601u);
    const Rendered middle = renderHash(*song, 5 * kPairsPerSecond);
    EXPECT_EQ(middle.hash.value(), 0x0e9a890edfea1b7aull) << std::hex << "0x" << middle.hash.value();
    EXPECT_EQ(song->seekFrame(1500), 1501u);
    const Rendered late = renderHash(*song, 5 * kPairsPerSecond);
    EXPECT_EQ(late.hash.value(), 0xd94f255ec13e2dd3ull) << std::hex << "0x" << late.hash.value();
}

std::string corpusDir() {
    const char* fromEnvironment = std::getenv("QUORV_CORPUS_DIR");
    return fromEnvironment != nullptr ? fromEnvironment : QUORV_CORPUS_DIR;
}

struct CorpusCase {
    const char* file;
    uint32_t seconds;  // rendered from the start, the full mix
    uint64_t hash;
};

void PrintTo(const CorpusCase& c, std::ostream* os) {
    *os << c.file;
}

class CorpusHash : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(CorpusHash, OutputIsPinned) {
    const std::string path = corpusDir() + "/" + GetParam().file;
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << "corpus song not found: " << path;
    }
    ProcessRandom::seed(1);
    std::unique_ptr<Song> song = Song::openFile(path);
    ASSERT_NE(song, nullptr);
    const Rendered r = renderHash(*song, GetParam().seconds * kPairsPerSecond);
    EXPECT_EQ(r.hash.value(), GetParam().hash) << std::hex << "0x" << r.hash.value();
}

// Sonic 2's 60 s run past its loop point; the short songs play to their end.
// The boss theme retriggers its drums by switching rhythm mode off and on. Its hash was checked
// equal to the output of the bridge on which that retrigger did nothing, given the song with every
// rhythm-off write of 0x0E replaced by 0x20 (when rhythm mode was on) then 0x00.
INSTANTIATE_TEST_SUITE_P(Songs, CorpusHash,
                         ::testing::Values(CorpusCase{"gg_bonus_zone.gym", 30, 0x721d685e044e17d1ull},
                                           CorpusCase{"md_midnight.gym", 30, 0x460dd1599ed7d57cull},
                                           CorpusCase{"md_mk3_fatality.gym", 10, 0x786c9077edfd1861ull},
                                           CorpusCase{"md_roadrash_pacific_coast.gym", 30, 0x9ccde30521b0e231ull},
                                           CorpusCase{"md_shinobi01.gym", 30, 0x72eb8d86fd021f39ull},
                                           CorpusCase{"md_sonic2_emerald_hill.gym", 60, 0xd7c429abb5f58859ull},
                                           CorpusCase{"md_sor2.gym", 30, 0x22421c2d74b4e0f4ull},
                                           CorpusCase{"msx_deva_boss.gym", 40, 0xd73886d1f93bc695ull},
                                           CorpusCase{"msx_ff_corneria_castle.gym", 30, 0x2071acb2fb809a75ull},
                                           CorpusCase{"sms_botb_jredd_psg_strut.gym", 60, 0x5336bfea27613d99ull}),
                         [](const auto& param) {
                             const std::string name = param.param.file;
                             return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace quorv
