#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "FmTestChip.hpp"
#include "fm/FmTables.hpp"

namespace quorv {
namespace {

using fmtest::TestChip;

// Expected sample for an unsigned byte, with 0x80 as the zero line: 0xF0 at the default gain gives
// 112 * 4095 >> 6 = 7166.
int32_t dacValue(int32_t byte, int32_t gain = 4095) {
    return ((byte - 128) * gain) >> 6;
}

TEST(DacTest, Gains) {
    TestChip chip;
    // Levels 20 and 1000 both end on this entry, so the gain stops growing there, at 202139 * 256
    // >> 12 = 12633, about three times the 4095 of level 0.
    const int32_t loudest = (FmTables::volumeTable[-13 + FmTables::kVolumeOffset] * 256) >> 12;
    const struct {
        int32_t level;
        int32_t gain;
    } cases[] = {{0, 4095}, {20, loudest}, {1000, loudest}, {-192, 0}, {-191, 0}, {-1 << 30, 0},
                 {-3, (FmTables::volumeTable[2 + FmTables::kVolumeOffset] * 256) >> 12}};
    for (const auto& c : cases) {
        chip.setDacVolume(c.level);
        EXPECT_EQ(chip.dacGain, c.gain) << c.level;
    }
    EXPECT_EQ(loudest, (202139 * 256) >> 12);
    EXPECT_EQ(dacValue(255), 8126);
    EXPECT_EQ(dacValue(0), -8190);
}

TEST(DacTest, PlayerResetSequenceLeavesTheDacOffAndDiscardsTheSilentByte) {
    TestChip chip;
    EXPECT_EQ(chip.dacCount, 1);
    EXPECT_FALSE(chip.dacOn);
    // Switching off is carried out by the next frame, not by the register write, so it is still
    // pending here.
    EXPECT_TRUE(chip.dacOffPending);
    chip.frame();
    EXPECT_EQ(chip.dacCount, 0);
    EXPECT_EQ(chip.dacBuffer[0], 0x80);
}

TEST(DacTest, HeldValueWithoutBytes) {
    TestChip chip;
    chip.setReg(0x2B, 0x80);
    const StereoAccumulator& silent = chip.frame();  // plays the reset's 0x80 byte
    for (int32_t v : silent.samples) {
        ASSERT_EQ(v, 0);
    }
    chip.setReg(0x2A, 0xFF);
    chip.frame();
    EXPECT_EQ(chip.dacBuffer[0], 0xFF);
    const StereoAccumulator& held = chip.frame();
    for (uint32_t p = 0; p < kFramePairs; ++p) {
        ASSERT_EQ(held.samples[2 * p], 8126) << p;
        ASSERT_EQ(held.samples[2 * p + 1], 8126) << p;
    }
}

TEST(DacTest, OneByteSpreadOverAFrame) {
    for (const bool interpolate : {true, false}) {
        TestChip chip;
        chip.interpolate = interpolate;
        chip.setReg(0x2B, 0x80);
        chip.setReg(0x2A, 0x40);
        chip.frame();  // 0x80, 0x40: ends holding 0x40
        ASSERT_EQ(chip.dacBuffer[0], 0x40);
        chip.setReg(0x2A, 0xC0);
        const StereoAccumulator& out = chip.frame();
        for (uint32_t k = 0; k < kFramePairs; ++k) {
            // The step is truncated to 89, so the last pair sits at 734 * 89 = 65326, just short
            // of a full 65536.
            const int32_t pos = static_cast<int32_t>(k) * 89;  // 65536 / 735
            const int32_t v = interpolate ? (((0xC0 - 0x40) * pos) >> 16) + 0x40 : 0xC0;
            ASSERT_EQ(out.samples[2 * k], dacValue(v)) << interpolate << " " << k;
        }
        // The glide starts on the held byte and stops short of the new one: 128 * 65326 >> 16 is
        // 127, so the last pair plays 191 and not 0xC0 (192).
        if (interpolate) {
            EXPECT_EQ(out.samples[0], dacValue(0x40));
            EXPECT_EQ(out.samples[2 * 734], dacValue(((128 * 65326) >> 16) + 0x40));
        }
    }
}

TEST(DacTest, ManyBytesStepThroughTheFrame) {
    TestChip chip;
    chip.interpolate = false;
    chip.setReg(0x2B, 0x80);
    // Plays off the reset's byte, so that the 1470 bytes below are alone in the queue and pair k
    // falls exactly on byte 2k.
    chip.frame();
    for (uint32_t i = 0; i < 1470; ++i) {  // two bytes per pair
        chip.setReg(0x2A, i & 0xFF);
    }
    const StereoAccumulator& out = chip.frame();
    for (uint32_t k = 0; k < kFramePairs; ++k) {
        ASSERT_EQ(out.samples[2 * k], dacValue(static_cast<int32_t>((2 * k) & 0xFF))) << k;
    }
    // The last byte written is held even though no pair played it: pair 734 plays byte 1468 (188),
    // while the held byte is 1469 (189).
    EXPECT_EQ(chip.dacBuffer[0], 1469 & 0xFF);
}

TEST(DacTest, PanRoutes) {
    for (const auto& c : fmtest::kPanCases) {
        TestChip chip;
        chip.setReg(0x1B6, c.pan);
        chip.setReg(0x2B, 0x80);
        chip.setReg(0x2A, 0xF0);
        const StereoAccumulator& streamed = chip.frame();
        // Index 1000 is the left side of pair 500. The queue holds 0x80 and 0xF0, so the first
        // half of the frame is silent under every pan; pair 500 lies in the second half, where
        // 0xF0 is heard.
        EXPECT_EQ(streamed.samples[1000] != 0, c.left) << c.pan;
        EXPECT_EQ(streamed.samples[1001] != 0, c.right) << c.pan;
        const StereoAccumulator& held = chip.frame();
        EXPECT_EQ(held.samples[1000], c.left ? dacValue(0xF0) : 0) << c.pan;
        EXPECT_EQ(held.samples[1001], c.right ? dacValue(0xF0) : 0) << c.pan;
        EXPECT_EQ(chip.dacCount, 0);  // consumed even when silent
    }
}

TEST(DacTest, SwitchingOnAndOff) {
    {
        // On and off in one frame: the frame plays, the next does not.
        TestChip chip;
        chip.write({{0x2A, 0xF0}, {0x2B, 0x80}, {0x2B, 0x00}});
        // The write of 0x00 leaves dacOn set until the frame has rendered, so the byte queued
        // before the switch-on still plays.
        EXPECT_TRUE(chip.dacOn);
        EXPECT_NE(chip.frame().samples[1000], 0);
        EXPECT_FALSE(chip.dacOn);
        EXPECT_EQ(chip.dacBuffer[0], 0xF0);
        chip.setReg(0x2A, 0xF0);
        EXPECT_EQ(chip.frame().samples[1000], 0);
        // A frame rendered with the DAC off drops its bytes and puts the silent 0x80 in the held
        // slot, so a later switch-on starts from zero.
        EXPECT_EQ(chip.dacBuffer[0], 0x80);
        EXPECT_EQ(chip.dacCount, 0);
    }
    {
        // Off and on in one frame: it stays on.
        TestChip chip;
        chip.write({{0x2B, 0x80}, {0x2B, 0x00}, {0x2B, 0x80}, {0x2A, 0xF0}});
        chip.frame();
        EXPECT_TRUE(chip.dacOn);
        EXPECT_EQ(chip.frame().samples[1000], dacValue(0xF0));
    }
    {
        // Bytes written while off are lost, even when the DAC comes on a frame later.
        TestChip chip;
        chip.setReg(0x2A, 0xF0);
        chip.frame();
        chip.setReg(0x2B, 0x80);
        const StereoAccumulator& out = chip.frame();
        for (int32_t v : out.samples) {
            ASSERT_EQ(v, 0);
        }
    }
    {
        // A count of 0 keeps the frame's bytes for the next render.
        TestChip chip;
        chip.write({{0x2B, 0x80}, {0x2A, 0x10}});
        chip.frame(0);
        // Both the reset's 0x80 and the new 0x10 are still queued.
        EXPECT_EQ(chip.dacCount, 2);
    }
}

TEST(DacTest, ByteLimitPerFrame) {
    TestChip chip;
    chip.setReg(0x2B, 0x80);
    // Empties the queue, so that the count below starts from 0 and reaches the limit with the
    // loop's own bytes.
    chip.frame();
    for (int i = 0; i < 8192; ++i) {
        chip.setReg(0x2A, 0x11);
    }
    chip.setReg(0x2A, 0xEE);
    EXPECT_EQ(chip.dacCount, 8192);
    // Slot 0 is the held byte and queued bytes start at slot 1, so byte number 8192 sits at index
    // 8192. The 0xEE after it is dropped, not written over an earlier byte.
    EXPECT_EQ(chip.dacBuffer[8192], 0x11);
    chip.frame();
    EXPECT_EQ(chip.dacBuffer[0], 0x11);
}

TEST(DacTest, SilencesOnlyChannelSixFourthOperator) {
    // Channel 6 plays operators 1 and 4 (algorithm 7) at once, with its pan on both sides.
    TestChip withDac;
    TestChip reference;
    withDac.tone(5, 0x2000 | 0x200, 0x9);
    withDac.keyOn(5);
    reference.tone(5, 0x2000 | 0x200, 0x1);  // operator 1 alone
    reference.keyOn(5);
    withDac.setReg(0x2B, 0x80);
    withDac.frame();
    reference.frame();
    const StereoAccumulator& a = withDac.frame();
    const StereoAccumulator& b = reference.frame();
    for (uint32_t i = 0; i < 2 * kFramePairs; ++i) {
        ASSERT_EQ(a.samples[i], b.samples[i]) << i;  // the DAC holds 0x80: adds 0
    }
    EXPECT_FALSE(withDac.channels[5].operators[3].isMuted());  // restored after the mix
    // The mask's flag survives the DAC's muting.
    withDac.setChannelMask(0x20);
    // Bit 5 of the mask mutes channels[5]. The DAC mutes the fourth operator for the mix and must
    // put back the state it found, not simply unmute it.
    withDac.frame();
    EXPECT_TRUE(withDac.channels[5].operators[3].isMuted());
    // Once the DAC is off, the fourth operator sounds again.
    withDac.setChannelMask(0);
    withDac.setReg(0x2B, 0x00);
    // The DAC is still on for this frame because switching off waits for its end; the next frame
    // is the first without it.
    withDac.frame();
    const StereoAccumulator& c = withDac.frame();
    const StereoAccumulator& d = reference.frame();
    bool differs = false;
    for (uint32_t i = 0; i < 2 * kFramePairs; ++i) {
        differs = differs || c.samples[i] != d.samples[i];
    }
    EXPECT_TRUE(differs);
}

TEST(DacTest, WithoutBufferTheDacRendersNothing) {
    Ym2612Chip chip;  // never initialised: no buffer
    chip.setReg(0x2A, 0xF0);
    chip.setReg(0x2B, 0x80);
    StereoAccumulator acc{};
    // The accumulator starts zeroed, so a sample added without a buffer would show. The byte write
    // is not counted, while the switch still takes effect.
    chip.mixDac(acc, kFramePairs);
    EXPECT_EQ(chip.dacCount, 0);
    EXPECT_TRUE(chip.dacOn);
    for (int32_t v : acc.samples) {
        ASSERT_EQ(v, 0);
    }
}

// A chip with the held DAC timing, switched on, holding 0x80; its left side per pair.
struct HeldChip : TestChip {
    HeldChip() {
        setDacTiming(DacTiming::Held);
        playerReset();
        setReg(0x2B, 0x80);
    }
    std::vector<int32_t> lefts(uint32_t pairs) {
        const StereoAccumulator& out = frame(pairs);
        std::vector<int32_t> l;
        for (uint32_t p = 0; p < pairs; ++p) {
            l.push_back(out.samples[2 * p]);
        }
        return l;
    }
};

std::vector<int32_t> levels(std::initializer_list<int32_t> bytes) {
    std::vector<int32_t> l;
    for (int32_t b : bytes) {
        l.push_back(dacValue(b));
    }
    return l;
}

TEST(HeldDac, ABytePlaysFromTheNextPairAndTheSwitchActsAtTheNextMix) {
    HeldChip chip;
    EXPECT_EQ(chip.lefts(3), levels({0x80, 0x80, 0x80}));
    chip.setReg(0x2A, 0xF0);
    EXPECT_EQ(chip.lefts(3), levels({0xF0, 0xF0, 0xF0}));
    chip.write({{0x2A, 0x10}, {0x2A, 0x20}});  // the last byte before the mix counts
    EXPECT_EQ(chip.lefts(2), levels({0x20, 0x20}));
    chip.setReg(0x2B, 0x00);  // off at once, unlike the spread timing
    chip.setReg(0x2A, 0x30);  // taken while off
    EXPECT_EQ(chip.lefts(2), std::vector<int32_t>(2, 0));
    chip.setReg(0x2B, 0x80);
    EXPECT_EQ(chip.lefts(2), levels({0x30, 0x30}));
    chip.setVoiceMask(0x40);
    EXPECT_EQ(chip.lefts(2), std::vector<int32_t>(2, 0));
    EXPECT_EQ(chip.dacCount, 0);  // the spread timing's buffer is not used
    chip.playerReset();
    EXPECT_EQ(chip.dacTiming(), DacTiming::Held);
    EXPECT_EQ(chip.dacLevel, 0x80);
    EXPECT_FALSE(chip.dacOn);
}

// Queued bytes at their pairs: what each mix of the case plays, in order.
TEST(HeldDac, QueuedBytesTakeEffectAtTheirPairs) {
    struct Byte {
        uint32_t at, byte;
    };
    struct Case {
        const char* name;
        std::vector<Byte> queue;
        std::vector<uint32_t> mixes;
        std::vector<int32_t> expected;  // bytes per pair over all mixes
        uint32_t queuedAfter;
    };
    const Case cases[] = {
        {"two in one mix", {{3, 0x40}, {5, 0x50}}, {8}, {0x80, 0x80, 0x80, 0x40, 0x40, 0x50, 0x50, 0x50}, 0},
        {"at 0 at once", {{0, 0x40}, {2, 0x50}}, {3}, {0x40, 0x40, 0x50}, 0},
        {"beyond the mix waits", {{6, 0x40}}, {4, 4}, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x40, 0x40}, 0},
        {"at the mix's end", {{4, 0x40}}, {4, 1}, {0x80, 0x80, 0x80, 0x80, 0x40}, 0},
        {"same pair replaces", {{2, 0x40}, {2, 0x50}}, {3}, {0x80, 0x80, 0x50}, 0},
        {"an earlier pair starts over", {{5, 0x40}, {2, 0x50}}, {4}, {0x40, 0x40, 0x50, 0x50}, 0},
        {"still queued", {{2, 0x40}, {9, 0x50}}, {4}, {0x80, 0x80, 0x40, 0x40}, 1},
        {"a mix of 0 pairs moves nothing", {{1, 0x40}}, {0, 2}, {0x80, 0x40}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeldChip chip;
        for (const Byte& b : c.queue) {
            chip.queueDacByte(b.at, b.byte);
        }
        std::vector<int32_t> got;
        for (uint32_t n : c.mixes) {
            const std::vector<int32_t> l = chip.lefts(n);
            got.insert(got.end(), l.begin(), l.end());
        }
        std::vector<int32_t> expected;
        for (int32_t b : c.expected) {
            expected.push_back(dacValue(b));
        }
        EXPECT_EQ(got, expected);
        EXPECT_EQ(chip.dacQueued(), c.queuedAfter);
    }
}

TEST(HeldDac, WriteFullQueueAndResetTakeTheQueueAtOnce) {
    {
        // A register write is a byte at pair 0: the queued bytes are behind it.
        HeldChip chip;
        chip.queueDacByte(3, 0x40);
        chip.setReg(0x2A, 0x50);
        EXPECT_EQ(chip.dacQueued(), 0u);
        EXPECT_EQ(chip.lefts(4), levels({0x50, 0x50, 0x50, 0x50}));
    }
    {
        HeldChip chip;
        const auto byteAt = [](uint32_t k) { return 0x10 + k % 200; };
        for (uint32_t k = 1; k <= Ym2612Chip::kDacQueueCapacity; ++k) {
            chip.queueDacByte(k, byteAt(k));
        }
        EXPECT_EQ(chip.dacQueued(), Ym2612Chip::kDacQueueCapacity);
        chip.queueDacByte(2000, 0x11);  // one too many: the queue's last byte holds at once
        EXPECT_EQ(chip.dacQueued(), 1u);
        EXPECT_EQ(chip.dacLevel, byteAt(Ym2612Chip::kDacQueueCapacity));
    }
    {
        // A full queue that has played its first bytes moves the rest down and takes one more.
        HeldChip chip;
        const auto byteAt = [](uint32_t k) { return 0x10 + k % 200; };
        for (uint32_t k = 1; k <= Ym2612Chip::kDacQueueCapacity; ++k) {
            chip.queueDacByte(k, byteAt(k));
        }
        const std::vector<int32_t> first = chip.lefts(100);
        EXPECT_EQ(first[99], dacValue(byteAt(99)));
        chip.queueDacByte(1900, 0x11);  // pair 2000 of the first mix
        EXPECT_EQ(chip.dacQueued(), Ym2612Chip::kDacQueueCapacity - 99 + 1);
        std::vector<int32_t> rest;
        for (int k = 0; k < 4; ++k) {
            const std::vector<int32_t> l = chip.lefts(500);
            rest.insert(rest.end(), l.begin(), l.end());
        }
        for (uint32_t p = 100; p < 2100; ++p) {
            const int32_t expected = p < Ym2612Chip::kDacQueueCapacity ? byteAt(p)
                                     : p < 2000                        ? byteAt(Ym2612Chip::kDacQueueCapacity)
                                                                       : 0x11;
            ASSERT_EQ(rest[p - 100], dacValue(expected)) << p;
        }
        EXPECT_EQ(chip.dacQueued(), 0u);
    }
    {
        HeldChip chip;
        chip.queueDacByte(3, 0x40);
        chip.playerReset();
        EXPECT_EQ(chip.dacQueued(), 0u);
    }
    {
        // A change of timing plays the queue's last byte from then on; the spread timing takes
        // a queued byte as a write.
        HeldChip chip;
        chip.queueDacByte(3, 0x40);
        chip.queueDacByte(5, 0x50);
        chip.setDacTiming(DacTiming::Spread);
        EXPECT_EQ(chip.dacQueued(), 0u);
        EXPECT_EQ(chip.dacLevel, 0x50);
        chip.queueDacByte(9, 0x60);
        EXPECT_EQ(chip.dacCount, 1);
        EXPECT_EQ(chip.dacBuffer[1], 0x60);
    }
}

}  // namespace
}  // namespace quorv
