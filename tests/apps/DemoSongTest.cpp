// The demo tune as the generator writes it: a song of 20-40 s that drives every command and the
// chip features it is meant to show (several FM algorithms, the LFO, DAC drums that come back to
// rest, PSG stereo routing and both noise kinds, the YM2413's own instrument and rhythm mode).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <zlib.h>

#include "demo/DemoSong.hpp"

namespace quorv {
namespace {

struct Command {
    uint8_t code;
    uint8_t a;
    uint8_t b;
    uint32_t frame;
};

std::vector<Command> decode(const std::vector<uint8_t>& stream) {
    std::vector<Command> commands;
    uint32_t frame = 0;
    for (size_t i = 0; i < stream.size();) {
        const uint8_t code = stream[i];
        const size_t length = code == 0 ? 1 : code <= 2 ? 3 : code <= 6 ? 2 : 0;
        EXPECT_NE(length, 0u) << "byte " << int(code) << " at " << i << " would end the song";
        if (length == 0 || i + length > stream.size()) break;
        commands.push_back({code, length > 1 ? stream[i + 1] : uint8_t{0}, length > 2 ? stream[i + 2] : uint8_t{0}, frame});
        frame += code == 0;
        i += length;
    }
    return commands;
}

TEST(DemoSong, IsAPackedGymxSongOfTwentyToFortySecondsThatUnpacksToItsStream) {
    const std::vector<uint8_t> file = DemoSong::file();
    const std::vector<uint8_t> stream = DemoSong::compose().stream();
    ASSERT_GT(file.size(), 428u);
    EXPECT_EQ(0, std::memcmp(file.data(), "GYMX", 4));
    const uint32_t unpacked = file[424] | file[425] << 8 | file[426] << 16 | uint32_t{file[427]} << 24;
    ASSERT_EQ(unpacked, stream.size());
    std::vector<uint8_t> out(unpacked);
    uLongf outSize = unpacked;
    ASSERT_EQ(Z_OK, uncompress(out.data(), &outSize, file.data() + 428, static_cast<uLong>(file.size() - 428)));
    EXPECT_EQ(out, stream);

    const uint32_t frames = DemoSong::compose().frameCount();
    EXPECT_GE(frames, 20u * 60);
    EXPECT_LE(frames, 40u * 60);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + 4)), DemoSong::tags().title);
}

TEST(DemoSong, UsesEveryCommandAndTheChipFeaturesItShowsOff) {
    const std::vector<Command> commands = decode(DemoSong::compose().stream());
    std::set<uint8_t> codes, algorithms, stereoMasks, noiseModes;
    bool lfoOn = false, dacOn = false, rhythmOn = false, userInstrument = false, port1Keys = false;
    uint8_t opllAddress = 0;
    for (const Command& c : commands) {
        codes.insert(c.code);
        if (c.code == 0x01 || c.code == 0x02) {
            if ((c.a & 0xFC) == 0xB0) algorithms.insert(c.b & 7);
            lfoOn |= c.code == 0x01 && c.a == 0x22 && (c.b & 0x08);
            dacOn |= c.code == 0x01 && c.a == 0x2B && (c.b & 0x80);
            port1Keys |= c.code == 0x01 && c.a == 0x28 && (c.b & 0x04) && (c.b & 0xF0);
        } else if (c.code == 0x03 && (c.a & 0xF0) == 0xE0) {
            noiseModes.insert(c.a & 0x07);
        } else if (c.code == 0x04) {
            stereoMasks.insert(c.a);
        } else if (c.code == 0x05) {
            opllAddress = c.a;
        } else if (c.code == 0x06) {
            rhythmOn |= opllAddress == 0x0E && (c.a & 0x20);
            userInstrument |= opllAddress < 0x08;
        }
    }
    EXPECT_EQ(codes, (std::set<uint8_t>{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}));
    EXPECT_GE(algorithms.size(), 3u);
    EXPECT_TRUE(lfoOn);
    EXPECT_TRUE(dacOn);
    EXPECT_TRUE(port1Keys);
    EXPECT_TRUE(rhythmOn);
    EXPECT_TRUE(userInstrument);
    EXPECT_GE(stereoMasks.size(), 2u);
    EXPECT_TRUE(noiseModes.count(0x04) && noiseModes.count(0x03)) << "white and tone-2-driven periodic noise";
}

// The DAC holds the frame's last byte until the next frame brings bytes: each run of DAC frames
// must end on silence (0x80), or the drums would leave a DC offset behind them.
TEST(DemoSong, DacDrumsComeBackToSilenceBetweenHits) {
    const std::vector<Command> commands = decode(DemoSong::compose().stream());
    int lastByte = 0x80;
    uint32_t lastFrame = 0;
    uint32_t bursts = 0;
    for (const Command& c : commands) {
        if (c.code == 0x01 && c.a == 0x2A) {
            if (c.frame > lastFrame + 1) {
                EXPECT_EQ(lastByte, 0x80) << "drum before frame " << c.frame << " did not end at rest";
                ++bursts;
            }
            lastByte = c.b;
            lastFrame = c.frame;
        }
    }
    EXPECT_EQ(lastByte, 0x80);
    EXPECT_GT(bursts, 20u);
}

}  // namespace
}  // namespace quorv
