// The YM2413 rendered in runs of any length and at other clocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "common/RandomState.hpp"
#include "fmopl/OplTestEngine.hpp"
#include "opll/OpllBridge.hpp"

namespace quorv {
namespace {

// Six melodic voices on built-in and user instruments with vibrato and tremolo, and the five
// drums, on a generator of its own.
struct RunScene {
    explicit RunScene(uint32_t clock = 3579545) {
        bridge.setRandom(&random);
        bridge.init(ClockHz{clock}, RateHz{44100});
        const int user[8] = {0xE1, 0x61, 0x1E, 0x17, 0xF0, 0x7F, 0x00, 0x17};
        for (int i = 0; i < 8; ++i) {
            write(i, user[i]);
        }
        for (int ch = 0; ch < 6; ++ch) {
            write(0x30 + ch, (ch * 3 % 16) << 4 | ch);
            write(0x10 + ch, 0x40 + 29 * ch);
            write(0x20 + ch, 0x10 | 0x08 | (ch & 1));
        }
        write(0x0E, 0x20);
        const int drumFrequency[3][2] = {{0x20, 0x05}, {0x50, 0x05}, {0xC0, 0x01}};
        for (int ch = 6; ch < 9; ++ch) {
            write(0x10 + ch, drumFrequency[ch - 6][0]);
            write(0x20 + ch, drumFrequency[ch - 6][1]);
            write(0x30 + ch, 0x11);
        }
        write(0x0E, 0x3F);
    }
    void write(int address, int data) {
        bridge.writeAddress(static_cast<uint8_t>(address));
        bridge.writeData(static_cast<uint8_t>(data));
    }
    // pairs pairs in renders of the sizes given, in turn; a drum struck again every 1000 pairs.
    std::vector<int16_t> play(uint32_t pairs, const std::vector<uint32_t>& sizes) {
        std::vector<int16_t> out;
        std::vector<int16_t> run(2 * 736);
        uint32_t done = 0;
        for (size_t k = 0; done < pairs; ++k) {
            const uint32_t toStrike = 1000 - done % 1000;
            const uint32_t n = std::min({sizes[k % sizes.size()], pairs - done, toStrike});
            bridge.render(run.data(), n);
            out.insert(out.end(), run.begin(), run.begin() + 2 * static_cast<ptrdiff_t>(n));
            done += n;
            if (done % 1000 == 0) {
                write(0x0E, 0x20);
                write(0x0E, 0x20 | (done / 1000 % 31 + 1));
            }
        }
        return out;
    }
    RandomState random;
    OpllBridge bridge;
};

TEST(OpllRuns, RendersCutAnywhereGiveTheSamePairs) {
    RunScene reference;
    const std::vector<int16_t> frames = reference.play(8000, {735});
    ASSERT_NE(frames, std::vector<int16_t>(frames.size()));
    ASSERT_NE(reference.random.state, 1u);  // the drums' noise drew
    EXPECT_EQ(RunScene().play(8000, {1, 2, 3, 4, 5, 6, 7, 8, 9, 100, 736}), frames);
    EXPECT_EQ(RunScene().play(8000, {7}), frames);
}

// A note's frequency is F-number * (clock / 72) * 2^(block - 1) / 2^18 for multiple 1.
TEST(OpllRuns, PitchFollowsTheClock) {
    for (const uint32_t clock : {3579545u, 3546893u, 4000000u}) {
        OpllBridge bridge;
        bridge.init(ClockHz{clock}, RateHz{44100});
        const int user[8] = {0x20, 0x21, 0x3F, 0x00, 0x00, 0xF0, 0x00, 0x0F};  // a plain sine
        const auto write = [&bridge](int address, int data) {
            bridge.writeAddress(static_cast<uint8_t>(address));
            bridge.writeData(static_cast<uint8_t>(data));
        };
        for (int i = 0; i < 8; ++i) {
            write(i, user[i]);
        }
        write(0x30, 0x00);
        write(0x10, 288 & 0xFF);
        write(0x20, 0x10 | (4 << 1) | (288 >> 8));
        std::vector<int16_t> second(2 * 44100);
        for (uint32_t p = 0; p < 44100; p += 735) {
            bridge.render(second.data() + 2 * p, 735);
        }
        const double hz = 288 * (clock / 72.0) * 8 / (1 << 18);
        EXPECT_NEAR(test::risingCrossings(second, 2), hz, 1.5) << clock;
    }
}

}  // namespace
}  // namespace quorv
