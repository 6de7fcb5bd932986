// The seek's fold of loop passes: a seek far into a looping song counts the passes of the loop
// section that leave the chips as they found them instead of replaying them, and must land
// exactly where the full replay does. Each case seeks one song with the fold and one without it
// (PlayerPeer::setLoopFold(false)) and compares the player's position and fade, then the PCM of
// the frames that follow; far seeks, beyond any replay, are compared with a seek to the same
// place of a pass nearer the start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "PlayerFixtures.hpp"

namespace quorv::test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kCompareFrames = 40;

struct FoldCase {
    std::string name;
    Bytes bytes;
    uint32_t loopLimit = 0;
    uint32_t passes = 60;  // the farthest pass the seeks go to; past 64, the far-seek test leaves it out
};

// The seek of a folding and a replaying copy of the song to target agree in every respect.
void expectSameSeek(const Bytes& bytes, uint32_t loopLimit, uint32_t target) {
    auto folded = openBytes(bytes);
    auto replayed = openBytes(bytes);
    ASSERT_TRUE(folded && replayed);
    PlayerPeer::setLoopFold(*replayed, false);
    folded->setLoopLimit(loopLimit);
    replayed->setLoopLimit(loopLimit);
    const uint32_t landed = folded->seekFrame(target);
    ASSERT_EQ(landed, replayed->seekFrame(target)) << "target " << target;
    EXPECT_EQ(PlayerPeer::fadeCounter(*folded), PlayerPeer::fadeCounter(*replayed)) << "target " << target;
    EXPECT_EQ(PlayerPeer::player(*folded).frameRemaining(), PlayerPeer::player(*replayed).frameRemaining()) << "target " << target;
    EXPECT_EQ(renderPairs(*folded, kCompareFrames * 735), renderPairs(*replayed, kCompareFrames * 735))
        << "target " << target;
}

// Targets in several passes, at the pass's start, middle and end, and where the fold can first act.
std::vector<uint32_t> targetsOf(const Song& song, uint32_t passes) {
    const uint32_t frames = song.facts().frameCount;
    const uint32_t pass = frames - song.facts().loopFrame;
    std::vector<uint32_t> targets = {frames + 1, frames + pass + 1, frames + 2 * pass + 1};
    for (uint32_t k : {3u, passes}) {
        for (uint32_t at : {0u, 1u, pass / 2, pass - 1}) {
            targets.push_back(frames + k * pass + at);
        }
    }
    return targets;
}

// An FM note whose F-number and level change every frame, key-on in the loop's first frame.
GymWriter fmLoop() {
    GymWriter b;
    b.fm(0xB0, 0x32).fm(0xB4, 0xC0);
    for (uint8_t op = 0; op < 16; op += 4) {
        b.fm(static_cast<uint8_t>(0x30 + op), 0x01).fm(static_cast<uint8_t>(0x50 + op), 0x1F);
        b.fm(static_cast<uint8_t>(0x60 + op), 0x05).fm(static_cast<uint8_t>(0x80 + op), 0x24);
    }
    b.endFrame();
    for (uint8_t f = 0; f < 6; ++f) {
        if (f == 0) {
            b.fm(0x28, 0xF0);
        }
        b.fm(0xA4, 0x22).fm(0xA0, static_cast<uint8_t>(0x40 + 17 * f)).fm(0x4C, static_cast<uint8_t>(f * 3));
        b.endFrame();
    }
    b.fm(0x28, 0x00);  // the loop's tail keys off before the wrap
    return b;
}

// DAC bytes collect while a seek skips frames, up to the chip's 8,192: a pass of 300 bytes leaves
// the chip as it found it only once the store is full, some thirty passes in.
GymWriter dacLoop() {
    GymWriter b;
    b.fm(0x2B, 0x80).endFrame();
    for (uint32_t f = 0; f < 3; ++f) {
        for (uint32_t i = 0; i < 100; ++i) {
            b.fm(0x2A, static_cast<uint8_t>(i * 5 + f));
        }
        b.endFrame();
    }
    return b;
}

// One DAC byte a pass among key-ons: the rest of the chips repeat from the second pass, the store
// fills only after 8,192 passes, so the fold must count passes before the store is full.
GymWriter dacByteAPassLoop() {
    GymWriter b;
    b.fm(0x2B, 0x80).endFrame();
    for (uint32_t i = 0; i < 20; ++i) {
        b.fm(0x28, 0xF1).fm(0x28, 0x01);
    }
    b.fm(0x2A, 0x9C).endFrame();
    return b;
}

// A tail (the commands after the last frame end, played as the pass wraps) of one DAC byte, which
// the loop section never writes: the chips look the same at the loop frame's arrival and at the
// end of the first pass, yet every later pass stores one byte more.
GymWriter tailLoop() {
    GymWriter b;
    b.fm(0x2B, 0x80).psg(0x80).psg(0x10).psg(0x90).endFrame();
    b.psg(0x92).endFrame();
    b.psg(0x90).endFrame();  // the loop frame
    b.psg(0x92).endFrame();
    b.fm(0x2A, 0xF0);
    return b;
}

// YM2413 rhythm mode and a melodic note, SN76489 tones and noise in stereo.
GymWriter opllPsgLoop() {
    GymWriter b;
    b.opll(0x30, 0x20).opll(0x16, 0x20).opll(0x26, 0x05).opll(0x36, 0x11).endFrame();
    for (uint8_t f = 0; f < 4; ++f) {
        b.opll(0x10, static_cast<uint8_t>(0x80 + f * 9)).opll(0x20, f % 2 == 0 ? 0x1C : 0x0C);
        b.opll(0x0E, f % 2 == 0 ? 0x3F : 0x20);
        b.psg(static_cast<uint8_t>(0x80 | f)).psg(0x12).psg(0x91).psg(static_cast<uint8_t>(0xE4 | (f & 3))).psg(0xF3);
        b.psgStereo(static_cast<uint8_t>(0x5A ^ (f * 0x11)));
        b.endFrame();
    }
    return b;
}

std::vector<FoldCase> foldCases() {
    return {
        {"volume frames, loop 1", volumeFrames(3).gymx(1)},
        {"volume frames, loop limit 3", volumeFrames(3).gymx(1), 3},
        {"volume frames, loop limit 1000", volumeFrames(3).gymx(1), 1000},
        {"FM notes", fmLoop().gymx(2)},
        {"FM notes, loop limit 40", fmLoop().gymx(2), 40},
        {"DAC bytes filling the store", dacLoop().gymx(1)},
        {"one DAC byte a pass", dacByteAPassLoop().gymx(1), 0, 9000},
        {"a tail of a DAC byte", tailLoop().gymx(2), 0, 9000},
        {"YM2413 rhythm and SN76489", opllPsgLoop().packed(1)},
    };
}

TEST(SeekFold, LandsWhereTheFullReplayDoesOnFixtures) {
    for (const FoldCase& c : foldCases()) {
        SCOPED_TRACE(c.name);
        auto song = openBytes(c.bytes);
        ASSERT_NE(song, nullptr);
        for (uint32_t target : targetsOf(*song, c.passes)) {
            expectSameSeek(c.bytes, c.loopLimit, target);
        }
    }
}

TEST(SeekFold, SeeksOnFromWithinAPassLandWhereTheFullReplayDoes) {
    // One folding and one replaying copy, each seeking on from where the last seek and a frame of
    // rendering left it, so that seeks start inside passes and at every place in them.
    for (const FoldCase& c : foldCases()) {
        SCOPED_TRACE(c.name);
        auto folded = openBytes(c.bytes);
        auto replayed = openBytes(c.bytes);
        ASSERT_TRUE(folded && replayed);
        PlayerPeer::setLoopFold(*replayed, false);
        folded->setLoopLimit(c.loopLimit);
        replayed->setLoopLimit(c.loopLimit);
        const uint32_t pass = folded->facts().frameCount - folded->facts().loopFrame;
        for (uint32_t target = 1, step = 1; target < folded->facts().frameCount + 70 * pass; target += step, step += 3) {
            ASSERT_EQ(folded->seekFrame(target), replayed->seekFrame(target)) << "target " << target;
            ASSERT_EQ(renderPairs(*folded, 735), renderPairs(*replayed, 735)) << "target " << target;
        }
    }
}

TEST(SeekFold, AFarSeekLandsAsASeekToTheSamePlaceOfAnEarlierPass) {
    // Once the passes repeat, frame f and frame f - k * (the pass's frames) are the same place: a
    // seek to frame 0xFFFFFFF0 (2.3 years in), beyond any replay, plays on as the nearer seek does.
    for (const FoldCase& c : foldCases()) {
        if (c.loopLimit != 0 || c.passes > 64) {
            continue;
        }
        SCOPED_TRACE(c.name);
        auto far = openBytes(c.bytes);
        auto near = openBytes(c.bytes);
        ASSERT_TRUE(far && near);
        PlayerPeer::setLoopFold(*near, false);
        const uint32_t frames = far->facts().frameCount;
        const uint32_t pass = frames - far->facts().loopFrame;
        const uint32_t target = 0xFFFFFFF0u;
        // 64 passes in: past the DAC fixture's fill, where the passes already repeat.
        const uint32_t nearTarget = frames + 64 * pass + (target - frames) % pass;
        EXPECT_EQ(far->seekFrame(target), target + 1);
        near->seekFrame(nearTarget);
        EXPECT_EQ(renderPairs(*far, kCompareFrames * 735), renderPairs(*near, kCompareFrames * 735));
    }
}

TEST(SeekFold, AFastSeekAsFarAsPairsGoStopsAtTheLastFrameCounted) {
    // A song that plays for ever has no last pair: the seek lands on the start of the last frame
    // the player counts (2^32 - 2), rendering nothing on the way, and plays on from there.
    auto song = openBytes(volumeFrames(3).gymx(1));
    ASSERT_NE(song, nullptr);
    constexpr uint64_t kLastPair = uint64_t{0xFFFFFFFEu} * 735;
    EXPECT_EQ(song->seekPairs(UINT64_MAX, SeekMode::Fast), kLastPair);
    EXPECT_EQ(song->tellPairs(), kLastPair);
    EXPECT_EQ(song->render(nullptr, 735), 735u);
}

TEST(SeekFold, LandsWhereTheFullReplayDoesOnTheCorpus) {
    const char* fromEnvironment = std::getenv("QUORV_CORPUS_DIR");
    const std::filesystem::path dir = fromEnvironment != nullptr ? fromEnvironment : QUORV_CORPUS_DIR;
    if (!std::filesystem::is_directory(dir)) {
        GTEST_SKIP() << "no corpus at " << dir;
    }
    int looping = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".gym") {
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        const Bytes bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        auto song = openBytes(bytes);
        ASSERT_NE(song, nullptr);
        if (!song->repeats()) {
            continue;
        }
        SCOPED_TRACE(entry.path().filename().string());
        ++looping;
        for (uint32_t target : targetsOf(*song, 12)) {
            expectSameSeek(bytes, 0, target);
        }
        expectSameSeek(bytes, 4, targetsOf(*song, 12).back());
    }
    EXPECT_GT(looping, 0);
}

}  // namespace
}  // namespace quorv::test
