#include "vgm/VgmHeader.hpp"

#include <gtest/gtest.h>

#include "vgm/VgmWriter.hpp"

namespace quorv {
namespace {

VgmHeader parsed(const std::vector<uint8_t>& file) {
    VgmHeader header;
    EXPECT_EQ(VgmHeader::parse(file.data(), file.size(), header), VgmHeaderError::None);
    return header;
}

constexpr int kSn = static_cast<int>(VgmChip::Sn76489);
constexpr int kOpll = static_cast<int>(VgmChip::Ym2413);
constexpr int kFm = static_cast<int>(VgmChip::Ym2612);

TEST(VgmHeader, RefusesWhatIsNoHeader) {
    VgmHeader header;
    const std::vector<uint8_t> gym = {0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(VgmHeader::parse(gym.data(), gym.size(), header), VgmHeaderError::NotVgm);
    EXPECT_EQ(VgmHeader::parse(gym.data(), 3, header), VgmHeaderError::TooShort);
    std::vector<uint8_t> file = VgmWriter().version(0x110).bytes();
    // A 1.10 header needs its 0x40 bytes; cut inside it, it is too short.
    EXPECT_EQ(VgmHeader::parse(file.data(), 0x3F, header), VgmHeaderError::TooShort);
    EXPECT_EQ(VgmHeader::parse(file.data(), 0x40, header), VgmHeaderError::None);
    // A command data offset past the file's end.
    file = VgmWriter().headerWord(kVgmDataOffset, 0x1000).bytes();
    EXPECT_EQ(VgmHeader::parse(file.data(), file.size(), header), VgmHeaderError::TooShort);
}

// Fields newer than the version count as 0; so do fields at or past the command data.
TEST(VgmHeader, FieldsCountByVersionAndCommandStart) {
    struct Case {
        uint32_t version;
        uint32_t dataOffset;  // 0: the writer's
        uint32_t commandStart;
        bool rate, noise, ym2612, psgFlags, volume, loopBase, loopModifier, ay8910;
    };
    const Case cases[] = {
        {0x100, 0, 0x40, false, false, false, false, false, false, false, false},
        {0x101, 0, 0x40, true, false, false, false, false, false, false, false},
        {0x110, 0, 0x40, true, true, true, false, false, false, false, false},
        // 1.50: the command data offset counts, and so does the volume modifier when it lies before it.
        {0x150, 0x0C, 0x40, true, true, true, false, false, false, false, false},
        {0x150, 0x4C, 0x80, true, true, true, false, true, false, false, false},
        {0x151, 0, 0x100, true, true, true, true, true, false, true, true},
        {0x160, 0, 0x100, true, true, true, true, true, true, true, true},
        // Commands from 0x78 on: the AY8910's clock at 0x74 counts, the bytes at 0x7C.. do not.
        {0x171, 0x44, 0x78, true, true, true, true, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << "version " << c.version << " data offset " << c.dataOffset);
        VgmWriter writer;
        writer.version(c.version).clock(VgmChip::Ym2413, 3579545).clock(vgmchip::kAy8910, 1789772);
        writer.noise(0x0003, 15, kSnFlagXnorNoise);
        // 0x24 rate, 0x7C volume, 0x7E loop base, 0x7F modifier.
        writer.headerWord(kVgmRate, 60).headerByte(kVgmVolumeModifier, 0x20).headerByte(kVgmLoopBase, 0xFF);
        writer.headerByte(kVgmLoopModifier, 0x20);
        if (c.version >= 0x110) writer.headerWord(kVgmYm2612Clock, 7670453);
        if (c.dataOffset != 0) writer.headerWord(kVgmDataOffset, c.dataOffset);
        std::vector<uint8_t> file = writer.bytes();
        if (file.size() < 0x100) file.resize(0x100, 0x66);
        // Bytes the writer left for the header beyond a 1.00 file's 0x40 are what the case says.
        file[kVgmRate] = 60;
        file[kVgmVolumeModifier] = 0x20;
        file[kVgmLoopBase] = 0xFF;
        file[kVgmLoopModifier] = 0x20;
        file[kVgmAy8910Clock] = 0x4C;
        file[kVgmAy8910Clock + 1] = 0x4F;
        file[kVgmAy8910Clock + 2] = 0x1B;
        file[kVgmAy8910Clock + 3] = 0x00;
        const VgmHeader h = parsed(file);
        EXPECT_EQ(h.commandStart, c.commandStart);
        EXPECT_EQ(h.rate, c.rate ? 60u : 0u);
        EXPECT_EQ(h.noiseMask, c.noise ? 0x0003 : 0x0009);
        EXPECT_EQ(h.noiseWidth, c.noise ? 15 : 16);
        EXPECT_EQ(h.psgFlags, c.psgFlags ? kSnFlagXnorNoise : 0);
        EXPECT_EQ(h.volumeModifier, c.volume ? 0x20 : 0);
        EXPECT_EQ(h.loopBase, c.loopBase ? -1 : 0);
        EXPECT_EQ(h.loopModifier, c.loopModifier ? 0x20 : 0);
        EXPECT_EQ(h.clock(vgmchip::kAy8910).hz, c.ay8910 ? 1789772u : 0u);
        // Before 1.10 the YM2413's clock gives the YM2612's as well.
        EXPECT_EQ(h.clock(kFm).hz, c.ym2612 ? 7670453u : 3579545u);
    }
}

TEST(VgmHeader, OffsetsBecomeAbsolute) {
    const std::vector<uint8_t> file =
        VgmWriter().psg(0x9F).wait(100).loopHere().psg(0x90).wait(50).gd3({"t"}).bytes();
    const VgmHeader h = parsed(file);
    EXPECT_EQ(h.fileEnd, file.size());
    EXPECT_EQ(h.loopOffset, 0x100u + 2 + 3);
    EXPECT_EQ(h.loopSamples, 50u);
    EXPECT_EQ(h.totalSamples, 150u);
    EXPECT_EQ(readVgmWord(file.data() + h.gd3Offset), kGd3Magic);
    // A relative offset that lands past 32 bits is none.
    const VgmHeader far = parsed(VgmWriter().headerWord(kVgmGd3Offset, 0xFFFFFFF0).bytes());
    EXPECT_EQ(far.gd3Offset, 0u);
}

TEST(VgmHeader, ClockFlags) {
    struct Case {
        int chip;
        uint32_t version;
        uint32_t word;
        uint32_t hz;
        bool dual, variant;
    };
    const Case cases[] = {
        {kSn, 0x171, 3579545 | kVgmClockDual, 3579545, true, false},
        {kSn, 0x171, 3579545 | kVgmClockDual | kVgmClockVariant, 3579545, false, true},  // T6W28
        {kSn, 0x171, 3579545 | kVgmClockVariant, 3579545, false, false},
        {kOpll, 0x171, 3579545 | kVgmClockVariant, 3579545, false, true},  // VRC7
        {kOpll, 0x150, 3579545 | kVgmClockVariant, 3579545, false,
         false},  // bit 31 means nothing before 1.51
        {kFm, 0x171, 7670453 | kVgmClockVariant | kVgmClockDual, 7670453, true, true},  // two YM3438s
        {vgmchip::kAy8910, 0x171, 1789772 | kVgmClockDual, 1789772, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "chip " << c.chip << std::hex << " word " << c.word);
        const VgmClock clock =
            parsed(VgmWriter().version(c.version).clock(c.chip, c.word).bytes()).clock(c.chip);
        EXPECT_EQ(clock.hz, c.hz);
        EXPECT_EQ(clock.dual, c.dual);
        EXPECT_EQ(clock.variant, c.variant);
    }
}

TEST(VgmHeader, ExtraHeaderGivesSecondClocks) {
    // Extra header at 0x100: size 12, clock list at +4 (relative 8 -> 0x10C), volume list none.
    std::vector<uint8_t> extra = {12, 0,    0,    0,    8,    0,    0,    0,    0,    0,    0,   0,
                                  2,  0x02, 0x55, 0x0A, 0x75, 0x00, 0x00, 0x4C, 0x4F, 0x1B, 0x00};
    VgmWriter writer;
    writer.clock(VgmChip::Ym2612, 7670453 | kVgmClockDual).clock(VgmChip::Sn76489, 3579545 | kVgmClockDual);
    writer.raw(extra).headerWord(kVgmExtraHeaderOffset, 0x100 - kVgmExtraHeaderOffset);
    writer.headerWord(kVgmDataOffset, 0x100 + static_cast<uint32_t>(extra.size()) - kVgmDataOffset);
    const VgmHeader h = parsed(writer.bytes());
    ASSERT_EQ(h.secondClockCount, 2u);
    EXPECT_EQ(h.secondClockHz(kFm), 0x750A55u);
    EXPECT_EQ(h.secondClockHz(kSn), 0x1B4F4Cu);
    EXPECT_EQ(h.secondClockHz(kOpll), 0u);
    // A list that runs past the file's end keeps the entries that lie inside it.
    std::vector<uint8_t> file = writer.bytes();
    file.resize(0x100 + 12 + 1 + 5 + 2);
    VgmHeader cut;
    ASSERT_EQ(VgmHeader::parse(file.data(), file.size(), cut),
              VgmHeaderError::TooShort);  // commands past the end
    file = writer.headerWord(kVgmDataOffset, 0xCC).bytes();
    file.resize(0x100 + 12 + 1 + 5 + 2);
    EXPECT_EQ(parsed(file).secondClockCount, 1u);
}

TEST(VgmHeader, VolumeGainIsTwoToTheVOver32) {
    struct Case {
        uint8_t byte;
        int32_t v;
        uint32_t gain;
    };
    const Case cases[] = {
        {0x00, 0, 0x10000},  {0x20, 32, 0x20000}, {0x40, 64, 0x40000}, {0xC0, 192, 0x400000},
        {0xC1, -64, 0x4000}, {0xE0, -32, 0x8000}, {0xFF, -1, 64131},   {0x01, 1, 66971},
        {0x10, 16, 92682},   {0xF0, -16, 46341},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "byte 0x" << int{c.byte});
        VgmHeader h;
        h.volumeModifier = vgmVolumeModifier(c.byte);
        EXPECT_EQ(h.volumeModifier, c.v);
        EXPECT_EQ(h.volumeGain(), c.gain);
    }
}

TEST(VgmHeader, LoopPassesFromModifierAndBase) {
    struct Case {
        uint8_t modifier;
        int8_t base;
        uint32_t asked, played;
    };
    const Case cases[] = {
        {0, 0, 2, 2},    {0x10, 0, 2, 2}, {0x20, 0, 2, 4}, {0x08, 0, 2, 1},
        {0x08, 0, 3, 2},  // 1.5 rounds up
        {0x04, 0, 1, 1},  // 0.25 rounds to 0: at least 1
        {0, 1, 2, 1},    {0, 5, 2, 1},    {0, -3, 2, 5},   {0xFF, -128, 0xFFFFFFFF, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        VgmHeader h;
        h.loopModifier = c.modifier;
        h.loopBase = c.base;
        EXPECT_EQ(h.loopPasses(c.asked), c.played)
            << "modifier " << int{c.modifier} << " base " << int{c.base};
    }
}

}  // namespace
}  // namespace quorv
