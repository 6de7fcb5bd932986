// The chip mixed in runs of any length, at any clock, and two chips in one process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "FmTestChip.hpp"
#include "fm/FmTables.hpp"

namespace quorv {
namespace {

using fmtest::TestChip;

// A register write at an output pair; address 0x2A is a DAC byte.
struct TimedWrite {
    uint32_t pair;
    uint32_t address;
    uint32_t data;
};

// Five channels of varied algorithms and feedback with envelopes that move (attack and decay
// rates below the top), the LFO on with pitch and amplitude sensitivities, the DAC on.
void setUpScene(Ym2612Chip& chip) {
    chip.reset();
    chip.setReg(0x29, 0x9F);
    chip.setReg(0x2A, 0x80);
    chip.setReg(0x2B, 0x00);
    chip.setReg(0x22, 0x0C);
    for (uint32_t ch = 0; ch < 5; ++ch) {
        const uint32_t port = ch < 3 ? 0 : 0x100;
        const uint32_t c = ch % 3;
        for (uint32_t o = 0; o < 16; o += 4) {
            chip.setReg(port + 0x30 + o + c, 0x10 * (o / 4) + (ch + o / 4) % 4 + 1);
            chip.setReg(port + 0x40 + o + c, o == 12 ? 8 : 30);
            chip.setReg(port + 0x50 + o + c, 0x0C + ch);
            chip.setReg(port + 0x60 + o + c, 0x88);
            chip.setReg(port + 0x70 + o + c, 0x04);
            chip.setReg(port + 0x80 + o + c, 0x35);
        }
        chip.setReg(port + 0xB0 + c, ((ch + 2) % 8) << 3 | (ch + 1));
        chip.setReg(port + 0xB4 + c, 0xC0 | (ch << 4 & 0x30) | (ch + 2));
        const uint32_t fnum = 600 + 90 * ch;
        chip.setReg(port + 0xA4 + c, (4u << 3) | (fnum >> 8));
        chip.setReg(port + 0xA0 + c, fnum & 0xFF);
        chip.setReg(0x28, 0xF0 | (ch < 3 ? ch : ch + 1));
    }
    chip.setReg(0x2B, 0x80);
}

// The song: a DAC byte every 7 pairs, and now and then a key-off, a key-on, a new F-number, a
// pan change, the DAC off and on again.
std::vector<TimedWrite> sceneWrites(uint32_t pairs) {
    std::vector<TimedWrite> writes;
    for (uint32_t p = 0; p < pairs; p += 7) {
        writes.push_back({p, 0x2A, (p * 37 / 7) & 0xFF});
        if (p % 497 == 0) {
            writes.push_back({p, 0x28, 0x01});
        }
        if (p % 497 == 280) {
            writes.push_back({p, 0xA5, 0x22});
            writes.push_back({p, 0xA1, 0x51});
            writes.push_back({p, 0x28, 0xF1});
        }
        if (p % 1001 == 700) {
            writes.push_back({p, 0x1B6, 0x80});
            writes.push_back({p, 0x2B, 0x00});
        }
        if (p % 1001 == 840) {
            writes.push_back({p, 0x1B6, 0xC0});
            writes.push_back({p, 0x2B, 0x80});
        }
    }
    return writes;
}

enum class Runs {
    BetweenWrites,  // a mix from each write to the next (at most a frame)
    Pieces,         // those runs cut again into pieces of 1 to 11 pairs
    Queued,         // DAC bytes queued; mixes only between other writes
};

// The left and right sums of pairs pairs of the scene, mixed as runs says.
std::vector<int32_t> playScene(Ym2612Chip& chip, uint32_t pairs, Runs runs) {
    const std::vector<TimedWrite> writes = sceneWrites(pairs);
    std::vector<int32_t> out(2 * size_t{pairs});
    StereoAccumulator acc{};
    uint32_t cut = 0;
    const auto mixTo = [&](uint32_t from, uint32_t to) {
        while (from < to) {
            uint32_t n = std::min(to - from, kFrameCapacity);
            if (runs == Runs::Pieces) {
                n = std::min(n, 1 + cut++ % 11);
            }
            std::memset(&acc, 0, sizeof acc);
            chip.mix(acc, n);
            std::copy_n(acc.samples, 2 * n, out.begin() + 2 * static_cast<ptrdiff_t>(from));
            from += n;
        }
    };
    uint32_t done = 0;
    for (const TimedWrite& w : writes) {
        if (runs == Runs::Queued && w.address == 0x2A) {
            chip.queueDacByte(w.pair - done, w.data);
            continue;
        }
        mixTo(done, w.pair);
        done = w.pair;
        chip.setReg(w.address, w.data);
    }
    mixTo(done, pairs);
    return out;
}

std::vector<int32_t> freshScene(uint32_t pairs, Runs runs, DacTiming timing) {
    TestChip chip;
    chip.setDacTiming(timing);
    setUpScene(chip);
    return playScene(chip, pairs, runs);
}

// The FM channels and the held DAC give the same pairs however the runs are cut, and queued DAC
// bytes give what bytes written between runs give.
TEST(FmRuns, RunsCutAnywhereGiveTheSamePairs) {
    constexpr uint32_t kPairs = 6000;
    const std::vector<int32_t> reference = freshScene(kPairs, Runs::BetweenWrites, DacTiming::Held);
    ASSERT_NE(reference, std::vector<int32_t>(reference.size()));
    EXPECT_EQ(freshScene(kPairs, Runs::Pieces, DacTiming::Held), reference);
    EXPECT_EQ(freshScene(kPairs, Runs::Queued, DacTiming::Held), reference);
    // The spread DAC interpolates between bytes within a mix, so it differs from the held one.
    EXPECT_NE(freshScene(kPairs, Runs::BetweenWrites, DacTiming::Spread), reference);
}

// The YM2612's pitch scales with its clock: the engine runs at clock / 144 internal samples a
// second. Block 4, F-number 1083 is 17328 phase units of 2^21 per internal sample.
TEST(FmRuns, PitchFollowsTheClock) {
    for (const uint32_t clock : {7670453u, 7670454u, 7600489u, 7670428u, 8000000u}) {
        TestChip c;
        c.init(ClockHz{clock}, RateHz{44100}, true);
        c.playerReset();
        c.tone(0, 0x2000 | 1083);
        c.keyOn(0);
        std::vector<int32_t> left;
        for (int f = 0; f < 60; ++f) {
            const StereoAccumulator& out = c.frame();
            for (uint32_t p = 0; p < kFramePairs; ++p) {
                left.push_back(out.samples[2 * p]);
            }
        }
        const double hz = 17328.0 * static_cast<double>(clock / 144) / 2097152.0;
        EXPECT_NEAR(fmtest::meanPeriod(left), 44100.0 / hz, 0.02) << clock;
    }
}

// A song's chip renders frames: the claim (when asked) before its writes and its mix.
struct ClockedSong {
    explicit ClockedSong(uint32_t clock) {
        chip.init(ClockHz{clock}, RateHz{44100}, true);
        chip.setDacTiming(DacTiming::Held);
    }
    std::vector<int32_t> play(uint32_t frames, bool claim) {
        std::vector<int32_t> out;
        for (uint32_t f = 0; f < frames; ++f) {
            if (claim) {
                chip.claimRateTables();
            }
            if (frame == 0) {
                setUpScene(chip);
            }
            chip.setReg(0x28, (frame & 1) != 0 ? 0xF2 : 0x02);  // a key-on every other frame
            std::memset(&acc, 0, sizeof acc);
            chip.mix(acc, kFramePairs);
            out.insert(out.end(), acc.samples, acc.samples + 2 * kFramePairs);
            ++frame;
        }
        return out;
    }
    fmtest::TestChip chip;
    StereoAccumulator acc{};
    uint32_t frame = 0;
};

// Two chips in one process, played frame by frame in turn. At 7.67 and 7.60 MHz both run 256
// operator updates per internal sample and share the process-wide tables as they are; at 4 MHz
// the converter is off and the tables differ, and each chip keeps its own output when it claims
// them before its turn.
TEST(FmRuns, TwoChipsInOneProcessKeepTheirOwnClocks) {
    struct Case {
        uint32_t a, b;
        bool claim;
    };
    const Case cases[] = {{7670453, 7600489, false}, {7670453, 4000000, true}, {4000000, 7600489, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b);
        const std::vector<int32_t> soloA = ClockedSong(c.a).play(8, c.claim);
        const std::vector<int32_t> soloB = ClockedSong(c.b).play(8, c.claim);
        ASSERT_NE(soloA, soloB);
        ClockedSong a(c.a);
        ClockedSong b(c.b);
        std::vector<int32_t> gotA;
        std::vector<int32_t> gotB;
        for (int f = 0; f < 8; ++f) {
            const std::vector<int32_t> fa = a.play(1, c.claim);
            const std::vector<int32_t> fb = b.play(1, c.claim);
            gotA.insert(gotA.end(), fa.begin(), fa.end());
            gotB.insert(gotB.end(), fb.begin(), fb.end());
        }
        EXPECT_EQ(gotA, soloA);
        EXPECT_EQ(gotB, soloB);
    }
    // Without a claim the 4 MHz chip plays with the tables of the chip set up after it: what the
    // claims prevent.
    const std::vector<int32_t> solo = ClockedSong(4000000).play(8, false);
    ClockedSong unclaimed(4000000);
    ClockedSong later(7670453);
    EXPECT_NE(unclaimed.play(8, false), solo);
    TestChip restore;  // the default set-up's tables for the tests that follow
}

}  // namespace
}  // namespace quorv
