#include <gtest/gtest.h>

#include <vector>

#include "common/ProcessRandom.hpp"
#include "common/RandomState.hpp"
#include "opll/OpllBridge.hpp"

namespace quorv {
namespace {

constexpr uint32_t framePairs = 735;

// A bridge playing either nine melodic voices (a sustained sine, the user instrument, at nine
// pitches a little apart, keyed together, so that their peaks add up at first) or six
// melodic voices and the five drums, with its own generator (given before init) unless
// ownRandom is false. A channel left out of keyed is set up but never keyed on.
struct VoiceScene {
    explicit VoiceScene(bool rhythm, uint32_t keyed = 0x1FF, bool ownRandom = true) {
        if (ownRandom) {
            bridge.setRandom(&random);
        }
        bridge.init(ClockHz{3579533}, RateHz{44100});
        const int user[8] = {0x20, 0x21, 0x3F, 0x00, 0x00, 0xF0, 0x00, 0x0F};
        for (int i = 0; i < 8; ++i) {
            write(i, user[i]);
        }
        const int melodic = rhythm ? 6 : 9;
        for (int ch = 0; ch < melodic; ++ch) {
            write(0x30 + ch, 0x00);
            write(0x10 + ch, 0x20 + 3 * ch);
            write(0x20 + ch, (((keyed >> ch) & 1) != 0 ? 0x10 : 0) | 0x09);
        }
        if (rhythm) {
            write(0x0E, 0x20);
            const int drumFrequency[3][2] = {{0x20, 0x05}, {0x50, 0x05}, {0xC0, 0x01}};
            for (int ch = 6; ch < 9; ++ch) {
                write(0x10 + ch, drumFrequency[ch - 6][0]);
                write(0x20 + ch, drumFrequency[ch - 6][1]);
                write(0x30 + ch, 0x00);
            }
            write(0x0E, 0x3F);
        }
    }
    void write(int address, int data) {
        bridge.writeAddress(static_cast<uint8_t>(address));
        bridge.writeData(static_cast<uint8_t>(data));
    }
    std::vector<int16_t> play(int frames) {
        std::vector<int16_t> out;
        std::vector<int16_t> frame(2 * framePairs);
        for (int f = 0; f < frames; ++f) {
            bridge.render(frame.data(), framePairs);
            out.insert(out.end(), frame.begin(), frame.end());
        }
        return out;
    }
    RandomState random;
    OpllBridge bridge;
};

// A render of the same length with every sample 0.
std::vector<int16_t> silence(const std::vector<int16_t>& like) {
    return std::vector<int16_t>(like.size());
}

constexpr uint32_t kDrumBits = 0x1Fu << 9;

// The state a generator at 1 reaches after draws values.
uint32_t stateAfter(uint32_t draws) {
    RandomState r;
    for (uint32_t i = 0; i < draws; ++i) {
        r.next();
    }
    return r.state;
}

// A melodic channel muted gives what the scene without that channel gives: it is left out of
// the sum before the clip (the nine voices together do reach the clip).
TEST(OpllVoiceMask, MutedMelodicChannelIsLeftOutBeforeTheClip) {
    const std::vector<int16_t> full = VoiceScene(false).play(4);
    int clipped = 0;
    for (int16_t v : full) {
        clipped += v == 32767 || v == -32768;
    }
    EXPECT_GT(clipped, 0) << "the scene is meant to reach the clip";
    for (uint32_t ch = 0; ch < 9; ++ch) {
        VoiceScene muted(false);
        muted.bridge.setVoiceMask(1u << ch);
        const std::vector<int16_t> out = muted.play(4);
        EXPECT_NE(out, full) << "channel " << ch + 1;
        EXPECT_EQ(out, VoiceScene(false, 0x1FFu & ~(1u << ch)).play(4)) << "channel " << ch + 1;
    }
}

// In rhythm mode each of channels 1-6 and each drum muted alone changes the output; the melodic
// bits of channels 7-9 do nothing there; all of them muted give silence, in either mode.
TEST(OpllVoiceMask, EachRhythmModeVoiceMutedAloneChangesTheOutputAndAllGiveSilence) {
    const std::vector<int16_t> full = VoiceScene(true).play(6);
    ASSERT_NE(full, silence(full));
    for (uint32_t bit = 0; bit < 14; ++bit) {
        VoiceScene scene(true);
        scene.bridge.setVoiceMask(1u << bit);
        if (bit >= 6 && bit < 9) {
            EXPECT_EQ(scene.play(6), full) << "bit " << bit;
        } else {
            EXPECT_NE(scene.play(6), full) << "bit " << bit;
        }
    }
    VoiceScene rhythm(true);
    rhythm.bridge.setVoiceMask(0x3F | kDrumBits);
    const auto rhythmMuted = rhythm.play(6);
    EXPECT_EQ(rhythmMuted, silence(rhythmMuted));
    VoiceScene melodic(false);
    melodic.bridge.setVoiceMask(0x1FF);
    const auto melodicMuted = melodic.play(4);
    EXPECT_EQ(melodicMuted, silence(melodicMuted));
    melodic.bridge.reset();
    melodic.write(0x30, 0x10);
    melodic.write(0x20, 0x15);
    const auto afterReset = melodic.play(2);
    EXPECT_EQ(afterReset, silence(afterReset)) << "a reset keeps the mask";
}

// Muted voices run on: after unmuting, every frame equals the never-muted bridge's. The mask set
// before init reaches the engine init creates.
TEST(OpllVoiceMask, UnmutedVoicesResumeWhereTheyWouldHaveBeen) {
    struct Case {
        bool rhythm;
        uint32_t mask;
    };
    const Case cases[] = {{false, 0x001}, {false, 0x1FF}, {true, 0x040 | 0x200}, {true, 0x3F | kDrumBits},
                          {true, 1u << 13}};
    for (const Case& c : cases) {
        const std::vector<int16_t> full = VoiceScene(c.rhythm).play(8);
        const std::vector<int16_t> tail(full.begin() + 2 * framePairs * 4, full.end());
        VoiceScene scene(c.rhythm);
        scene.bridge.setVoiceMask(c.mask);
        scene.play(4);
        scene.bridge.setVoiceMask(0);
        EXPECT_EQ(scene.play(4), tail) << c.rhythm << " " << c.mask;
    }
    OpllBridge early;
    early.setVoiceMask(0x1FF);
    early.init(ClockHz{3579533}, RateHz{44100});
    ASSERT_NE(early.engine, nullptr);
    EXPECT_EQ(early.engine->mutedVoices, 0x1FFu);
}

// Two bridges with generators of their own, rendered frame by frame in turn, give the same
// rhythm PCM as one bridge alone on the shared generator from the same state; two bridges on
// the shared generator (by default) interleave its draws and differ. A generator given after
// init counts as one given before, and null returns a bridge to the shared one. One value is
// drawn per sample.
TEST(OpllRandom, BridgesWithTheirOwnGeneratorDoNotInterleave) {
    constexpr uint32_t frames = 6;
    const uint32_t drawn = stateAfter(frames * framePairs);
    ProcessRandom::seed(1);
    VoiceScene solo(true);
    solo.bridge.setRandom(nullptr);
    const std::vector<int16_t> alone = solo.play(frames);
    EXPECT_EQ(ProcessRandom::shared().state, drawn);
    EXPECT_EQ(solo.random.state, 1u);

    ProcessRandom::seed(77);
    VoiceScene first(true);
    VoiceScene second(true);
    RandomState late;
    second.bridge.setRandom(&late);
    std::vector<int16_t> a;
    std::vector<int16_t> b;
    for (uint32_t f = 0; f < frames; ++f) {
        const std::vector<int16_t> x = first.play(1);
        const std::vector<int16_t> y = second.play(1);
        a.insert(a.end(), x.begin(), x.end());
        b.insert(b.end(), y.begin(), y.end());
    }
    EXPECT_EQ(a, alone);
    EXPECT_EQ(b, alone);
    EXPECT_EQ(ProcessRandom::shared().state, 77u) << "own generators leave the shared one alone";
    EXPECT_EQ(first.random.state, drawn);
    EXPECT_EQ(late.state, drawn);
    EXPECT_EQ(second.random.state, 1u) << "replaced after init";

    ProcessRandom::seed(1);
    VoiceScene sharedA(true, 0x1FF, false);
    VoiceScene sharedB(true, 0x1FF, false);
    std::vector<int16_t> interleaved;
    for (uint32_t f = 0; f < frames; ++f) {
        const std::vector<int16_t> x = sharedA.play(1);
        sharedB.play(1);
        interleaved.insert(interleaved.end(), x.begin(), x.end());
    }
    EXPECT_NE(interleaved, alone);
    EXPECT_EQ(ProcessRandom::shared().state, stateAfter(2 * frames * framePairs));
}

}  // namespace
}  // namespace quorv
