#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "psg/PsgChip.hpp"

namespace quorv {
namespace {

// The three tones at periods 64, 83 and 121 and white noise, all at full volume; each render
// also steps tone 2's period so that the frames differ.
struct VoiceScene {
    VoiceScene() {
        chip.init(ClockHz{3579533}, RateHz{44100});
        for (uint32_t b : {0x80u, 0x04u, 0x90u, 0xA3u, 0x05u, 0xB0u, 0xC9u, 0x07u, 0xD0u, 0xE4u, 0xF0u}) {
            chip.write(b);
        }
    }
    std::vector<int16_t> play(int frames) {
        std::vector<int16_t> out;
        std::vector<int16_t> frame(2 * 735);
        for (int f = 0; f < frames; ++f) {
            chip.write(0xA0 | ((framesPlayed * 3) & 0x0F));
            chip.write(0x05);
            ++framesPlayed;
            chip.render(frame.data(), 735);
            out.insert(out.end(), frame.begin(), frame.end());
        }
        return out;
    }
    PsgChip chip;
    uint32_t framesPlayed = 0;
};

// A render of the same length with every sample 0.
std::vector<int16_t> silence(const std::vector<int16_t>& like) {
    return std::vector<int16_t>(like.size());
}

TEST(PsgVoiceMask, EachVoiceMutedAloneChangesTheOutputAndAllGiveSilence) {
    VoiceScene reference;
    const std::vector<int16_t> full = reference.play(3);
    ASSERT_NE(full, silence(full));
    for (uint32_t bit = 0; bit < 4; ++bit) {
        VoiceScene scene;
        scene.chip.setVoiceMask(1u << bit);
        EXPECT_NE(scene.play(3), full) << "bit " << bit;
    }
    VoiceScene scene;
    scene.chip.setVoiceMask(0x0F);
    const auto allMuted = scene.play(3);
    EXPECT_EQ(allMuted, silence(allMuted));
    scene.chip.reset();
    for (uint32_t b : {0x80u, 0x04u, 0x90u}) {
        scene.chip.write(b);
    }
    const auto afterReset = scene.play(2);
    EXPECT_EQ(afterReset, silence(afterReset)) << "a reset keeps the mask";
    EXPECT_EQ(scene.chip.stereoMask(), 0xFF) << "the mask leaves the stereo register alone";
}

// Muted voices keep counting, toggling and shifting their noise register: after unmuting, every
// frame equals the never-muted chip's.
TEST(PsgVoiceMask, UnmutedVoicesResumeWhereTheyWouldHaveBeen) {
    VoiceScene reference;
    const std::vector<int16_t> full = reference.play(7);
    const std::vector<int16_t> tail(full.begin() + 2 * 735 * 4, full.end());
    for (uint32_t mask : {0x1u, 0x4u, 0x8u, 0xFu}) {
        VoiceScene scene;
        scene.chip.setVoiceMask(mask);
        scene.play(4);
        scene.chip.setVoiceMask(0);
        EXPECT_EQ(scene.play(3), tail) << mask;
    }
}

}  // namespace
}  // namespace quorv
