// The voices a song makes heard: what each chip sounds at the points where samples are rendered,
// not what its writes touch.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "PlayerFixtures.hpp"
#include "player/ChipSet.hpp"
#include "player/VoiceScan.hpp"
#include "player/Voices.hpp"

namespace quorv::test {
namespace {

uint32_t voice(const char* name) {
    for (int v = 0; v < kVoiceCount; ++v) {
        if (std::string(voiceTable[v].name) == name) {
            return 1u << v;
        }
    }
    ADD_FAILURE() << name;
    return 0;
}

// Random writes to the registers that key voices, switch them on or set their volumes, with the
// chips rendered between: the scan's decoders must see what the chips themselves report.
TEST(Voices, ScanFollowsTheChips) {
    ChipSet chips(true);
    ASSERT_EQ(chips.create(ChipClocks{}), OpenError::None);
    chips.reset();
    VoiceScan scan;
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    uint32_t seen = 0;
    for (int round = 0; round < 4000; ++round) {
        const uint32_t writes = next(6);
        for (uint32_t w = 0; w < writes; ++w) {
            const auto byte = static_cast<uint8_t>(next(256));
            switch (next(6)) {
            case 0:  // key on or off, any channel code and operator bits
                chips.fmWrite(0x28, byte);
                scan.fmWrite(0x28, byte);
                break;
            case 1: {  // the DAC switched on or off, or a port-1 write of the same registers
                const uint32_t address = (next(2) != 0 ? 0x2B : 0x12B);
                chips.fmWrite(address, byte);
                scan.fmWrite(address, byte);
                break;
            }
            case 2:
            case 3:
                chips.psgWrite(byte);
                scan.psgWrite(byte);
                break;
            default: {  // YM2413 F-numbers, blocks and keys, rhythm mode, instruments
                constexpr uint8_t otherTable[] = {0x0E, 0x4E, 0x30, 0x36};
                const auto address =
                    static_cast<uint8_t>(next(3) == 0 ? otherTable[next(4)] : 0x10 + next(0x20));
                chips.opllAddress(address);
                scan.opllAddress(address);
                chips.opllData(byte);
                scan.opllData(byte);
                break;
            }
            }
        }
        ASSERT_EQ(scan.sounding(), chips.soundingVoices()) << "round " << round;
        seen |= scan.sounding();
        const uint32_t pairs = 1 + next(40);
        chips.render(pairs, 0);
        scan.wait(pairs);
    }
    EXPECT_EQ(seen, kAllVoices);  // every voice was heard at some point, so every rule was compared
}

// Each song's frame 0 sets things up, frame 1 does what the case is about; the voices listed are
// those beyond the setup's.
TEST(Voices, UsedWhenSoundingAtARender) {
    struct Case {
        const char* name;
        GymWriter song;
        uint32_t voices;
    };
    const Case cases[] = {
        {"a volume raised and lowered within a frame",
         GymWriter().psg(0xC0).psg(0x10).psg(0xD0).psg(0xDF).endFrame(2), 0},
        {"a volume raised over a frame end",
         GymWriter().psg(0xC0).psg(0x10).psg(0xD0).endFrame().psg(0xDF).endFrame(), voice("psg3")},
        {"a data byte after a volume latch sets no volume", GymWriter().psg(0xDF).psg(0x05).endFrame(2), 0},
        {"the noise", GymWriter().psg(0xF3).endFrame(), voice("noise")},
        {"a key on and off within a frame", GymWriter().fm(0x28, 0xF1).fm(0x28, 0x01).endFrame(2), 0},
        {"a key held over a frame end", GymWriter().fm(0x28, 0xF5).endFrame().fm(0x28, 0x05).endFrame(),
         voice("fm5")},
        {"key codes 3 and 7 name no channel", GymWriter().fm(0x28, 0xF3).fm(0x28, 0xF7).endFrame(), 0},
        // The DAC switches off only after the next render, so it sounds for that one.
        {"the DAC on and off within a frame", GymWriter().fm(0x2B, 0x80).fm(0x2B, 0x00).endFrame(2),
         voice("dac")},
        {"a YM2413 key", GymWriter().opll(0x30, 0x10).opll(0x20, 0x10).endFrame(), voice("opll1")},
        {"channel 7 keyed, then rhythm mode on", GymWriter().opll(0x26, 0x10).opll(0x0E, 0x30).endFrame(),
         voice("bd")},
        {"rhythm mode off again leaves channel 7 keyed off",
         GymWriter().opll(0x0E, 0x20).opll(0x26, 0x10).endFrame().opll(0x0E, 0x00).endFrame(), 0},
        {"drum bits without rhythm mode", GymWriter().opll(0x0E, 0x1F).endFrame(), 0},
        {"the drums", GymWriter().opll(0x0E, 0x3F).endFrame(),
         voice("bd") | voice("sd") | voice("tom") | voice("cym") | voice("hh")},
        // A write after the last frame end is heard only by a song that loops back: its frame
        // goes on into the loop frame.
        {"a plain song's tail", GymWriter().endFrame(2).psg(0x90), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto song = openBytes(c.song.gymx());
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->voicesUsed(), c.voices);
    }
}

TEST(Voices, TheFrameThatWrapsToTheLoopPoint) {
    // The tail raises tone 2's volume; the loop frame lowers it again before its frame ends, or
    // leaves it.
    GymWriter lowered;
    lowered.psg(0xBF).endFrame().psg(0xBF).endFrame(2).psg(0xB0);
    GymWriter kept;
    kept.psg(0xBF).endFrame().psg(0x9F).endFrame(2).psg(0xB0);
    auto silent = openBytes(lowered.gymx(1));
    auto heard = openBytes(kept.gymx(1));
    ASSERT_TRUE(silent && heard);
    EXPECT_EQ(silent->voicesUsed(), 0u);
    EXPECT_EQ(heard->voicesUsed(), voice("psg2"));
}

TEST(Voices, ScanLeavesPlaybackAlone) {
    const GymWriter b = volumeFrames(6);
    auto scanned = openBytes(b.gymx(2));
    auto plain = openBytes(b.gymx(2));
    ASSERT_TRUE(scanned && plain);
    const std::vector<int16_t> before = renderPairs(*scanned, 1000);
    EXPECT_EQ(scanned->voicesUsed(), voice("psg1"));
    EXPECT_EQ(before, renderPairs(*plain, 1000));
    EXPECT_EQ(renderPairs(*scanned, 20000), renderPairs(*plain, 20000));
}

}  // namespace
}  // namespace quorv::test
