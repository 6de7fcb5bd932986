#include <gtest/gtest.h>

#include <vector>

#include "FmTestChip.hpp"

namespace quorv {
namespace {

// All seven voices sounding: six tones of different pitches (channels 1-3 with feedback through
// algorithm 4, the LFO on) and the DAC streaming a ramp that differs from frame to frame. While
// the DAC plays, channel 6's fourth operator is silent; its algorithm 7 keeps three carriers.
struct VoiceScene : fmtest::TestChip {
    VoiceScene() {
        for (uint32_t ch = 0; ch < 6; ++ch) {
            tone(ch, 0x2000 | (0x180 + 0x50 * ch), 0xF, 8);
            if (ch < 3) {
                setReg(0xB0 + ch, 0x34);
            }
            keyOn(ch);
        }
        setReg(0x22, 0x0B);
        setReg(0xB4, 0xC7);
        setReg(0x2B, 0x80);
    }

    // frames frames of mix output, the DAC given 40 bytes in each.
    std::vector<int32_t> play(int frames) {
        std::vector<int32_t> out;
        for (int f = 0; f < frames; ++f) {
            for (uint32_t b = 0; b < 40; ++b) {
                setReg(0x2A, (b * 6 + static_cast<uint32_t>(framesPlayed) * 37) & 0xFF);
            }
            ++framesPlayed;
            const StereoAccumulator& mixed = frame();
            out.insert(out.end(), mixed.samples, mixed.samples + 2 * kFramePairs);
        }
        return out;
    }

    int framesPlayed = 0;
};

// A render of the same length with every sample 0.
std::vector<int32_t> silence(const std::vector<int32_t>& like) {
    return std::vector<int32_t>(like.size());
}

TEST(FmVoiceMask, EachVoiceMutedAloneChangesTheOutputAndAllGiveSilence) {
    VoiceScene reference;
    const std::vector<int32_t> full = reference.play(4);
    ASSERT_NE(full, silence(full));
    for (uint32_t bit = 0; bit < 7; ++bit) {
        VoiceScene chip;
        chip.setVoiceMask(1u << bit);
        EXPECT_NE(chip.play(4), full) << "bit " << bit;
    }
    VoiceScene chip;
    chip.setVoiceMask(0x7F);
    const auto allMuted = chip.play(4);
    EXPECT_EQ(allMuted, silence(allMuted));
    chip.playerReset();
    chip.setReg(0x2B, 0x80);
    chip.tone(0, 0x2200);
    chip.keyOn(0);
    const auto afterReset = chip.play(2);
    EXPECT_EQ(afterReset, silence(afterReset)) << "a reset keeps the mask";
}

// A voice muted for a while and unmuted plays on as if it had never been muted: after the
// unmuting the output equals the never-muted chip's, for each voice and for all at once, from
// the first pair on, which holds the rate converter's share of the muted frame's last internal
// sample, also when an empty mix comes between.
TEST(FmVoiceMask, UnmutedVoicesResumeWhereTheyWouldHaveBeen) {
    VoiceScene reference;
    const std::vector<int32_t> full = reference.play(9);
    const auto unmuted = full.begin() + 2 * kFramePairs * 5;
    for (uint32_t mask : {0x01u, 0x04u, 0x20u, 0x40u, 0x7Fu}) {
        VoiceScene chip;
        chip.setVoiceMask(mask);
        EXPECT_NE(chip.play(5), std::vector<int32_t>(full.begin(), unmuted)) << mask;
        chip.frame(0);  // an empty mix leaves the carry as it was
        chip.setVoiceMask(0);
        EXPECT_EQ(chip.play(4), std::vector<int32_t>(unmuted, full.end())) << mask;
    }
}

}  // namespace
}  // namespace quorv
