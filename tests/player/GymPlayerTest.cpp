#include "player/SongBounds.hpp"
#include "player/SongPlayer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "PlayerFixtures.hpp"
#include "common/IntegerOps.hpp"
#include "gym/GymLoader.hpp"
#include "psg/PsgChip.hpp"

namespace quorv::test {
namespace {

TEST(GymPlayerLoad, FactsOfEachForm) {
    const GymWriter threeFrames = volumeFrames(3);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        SongForm form;
        uint32_t frameCount, loopFrame;
        bool loops;
        uint32_t lengthMs;
    };
    const Case cases[] = {
        {"four frame ends", {0, 0, 0, 0}, SongForm::Plain, 4, 0, false, 66},
        {"no command at all", {0x07, 0, 0, 0}, SongForm::Plain, 0, 0, false, 0},
        {"0xFF stops the count", GymWriter().endFrame(2).raw({0xFF}).endFrame(5).plain(), SongForm::Plain, 2, 0,
         false, 33},
        {"plain never loops", threeFrames.plain(), SongForm::Plain, 3, 0, false, 50},
        {"GYMX without loop", threeFrames.gymx(0), SongForm::Gymx, 3, 0, false, 50},
        // 2 * 3 + 600 - 1 frames
        {"GYMX loop frame 1", threeFrames.gymx(1), SongForm::Gymx, 3, 1, true, 10083},
        {"packed loop frame 2", threeFrames.packed(2), SongForm::GymxPacked, 3, 2, true, 10066},
        // The loop point would be the end-of-data marker itself, or is never reached: the song
        // plays once, and that is its length.
        {"loop frame = frame count", threeFrames.gymx(3), SongForm::Gymx, 3, 3, false, 50},
        {"loop frame beyond the end", threeFrames.gymx(7), SongForm::Gymx, 3, 7, false, 50},
        {"loop frame far beyond", threeFrames.gymx(0xFFFFFFFFu), SongForm::Gymx, 3, 0xFFFFFFFFu, false, 50},
        // The loop point is in effect, but a byte that is no command ends the song before the
        // end of data brings it back there.
        {"loop cut by a bad byte", volumeFrames(3).raw({0x42}).gymx(1), SongForm::Gymx, 3, 1, true, 50},
        {"header alone", GymWriter::header(0, 0), SongForm::Gymx, 0, 0, false, 0},
    };
    // The loader's facts, songs of no frames included (the module plays them; Song refuses them).
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SongSource> source;
        ASSERT_EQ(loadGym(c.bytes.data(), c.bytes.size(), source), OpenError::None);
        SongPlayer player;
        ASSERT_EQ(player.start(std::move(source)), OpenError::None);
        const SourceFacts& f = player.facts();
        EXPECT_EQ(f.form, c.form);
        EXPECT_EQ(f.frameCount, c.frameCount);
        EXPECT_EQ(f.loopFrame, c.loopFrame);
        EXPECT_EQ(f.loops, c.loops);
        EXPECT_EQ(player.lengthMs(), c.lengthMs);
    }
}

TEST(GymPlayerLoad, ChipsWrittenFollowsTheCommands) {
    struct Case {
        GymWriter song;
        uint32_t chips;
    };
    const Case cases[] = {
        {GymWriter().endFrame(4), 0},
        {GymWriter().fm(0x2A, 0x80).endFrame(), kChipFm},
        {GymWriter().fmPort1(0x30, 1).endFrame(), kChipFm},
        {GymWriter().psgStereo(0x0F).endFrame(2), kChipPsg},
        {GymWriter().opllAddress(0x10).endFrame(2), 0},  // an address write alone plays nothing
        {GymWriter().opll(0x10, 0x80).psg(0x9F).endFrame(), kChipOpll | kChipPsg},
        {GymWriter().endFrame().raw({0x08}).fm(0x28, 0xF0), 0},  // nothing after the song's end counts
    };
    for (const Case& c : cases) {
        auto song = openBytes(c.song.plain());
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->facts().chipsWritten, c.chips);
    }
}

TEST(GymPlayerLoad, FailuresSayWhy) {
    std::vector<uint8_t> gymxShort = GymWriter::header(0, 0);
    gymxShort.resize(427);
    std::vector<uint8_t> notZlib = GymWriter::header(0, 100);
    notZlib.insert(notZlib.end(), {1, 2, 3, 4, 5, 6, 7, 8});
    const GymWriter song = volumeFrames(40);
    std::vector<uint8_t> cutZlib = song.packed();
    cutZlib.resize(cutZlib.size() - 6);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        OpenError error;
    };
    const Case cases[] = {
        {"empty", {}, OpenError::TooShort},
        {"three bytes", {0, 0, 0}, OpenError::TooShort},
        {"GYMX magic only", {'G', 'Y', 'M', 'X'}, OpenError::TruncatedHeader},
        {"header one byte short", gymxShort, OpenError::TruncatedHeader},
        {"payload not zlib", notZlib, OpenError::PackedCorrupt},
        {"payload cut short", cutZlib, OpenError::PackedCorrupt},
        {"unpacks beyond the stated size", song.packed(0, static_cast<uint32_t>(song.stream().size() - 1)),
         OpenError::PackedCorrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenError error = OpenError::None;
        EXPECT_EQ(Song::openMemory(c.bytes.data(), c.bytes.size(), &error), nullptr);
        EXPECT_EQ(error, c.error);
    }
}

TEST(GymPlayerLoad, EveryFormPlaysTheSameStream) {
    const GymWriter b = volumeFrames(5);
    auto plain = openBytes(b.plain());
    auto gymx = openBytes(b.gymx());
    auto packed = openBytes(b.packed());
    // A stated size beyond the packed stream is accepted: the stream is what unpacked.
    auto roomy = openBytes(b.packed(0, 4096));
    ASSERT_TRUE(plain && gymx && packed && roomy);
    const std::vector<int16_t> reference = renderPairs(*plain, 10 * 735);
    EXPECT_EQ(reference.size(), 5u * 735 * 2);
    EXPECT_EQ(renderPairs(*gymx, 10 * 735), reference);
    EXPECT_EQ(renderPairs(*packed, 10 * 735), reference);
    EXPECT_EQ(renderPairs(*roomy, 10 * 735), reference);
}

TEST(GymPlayerLoad, StatedSizeAtTheTopOfTheRangeDoesNotWrap) {
    // 0xFFFFFFFF + 4 bytes of end marker would wrap a 32-bit size into a 3-byte allocation. The
    // unpack buffer is sized by what the payload can give, so the song opens with its frames on
    // every platform instead of asking for 4 GiB.
    const std::vector<uint8_t> bytes = volumeFrames(2).packed(0, 0xFFFFFFFFu);
    OpenError error = OpenError::None;
    auto song = Song::openMemory(bytes.data(), bytes.size(), &error);
    ASSERT_NE(song, nullptr) << describeOpenError(error);
    EXPECT_EQ(song->facts().frameCount, 2u);
    EXPECT_EQ(renderPairs(*song, 3 * 735).size(), 2u * 735 * 2);
}

TEST(GymPlayerLoad, PayloadAtZlibsBestRatioStillFitsItsRoom) {
    // Four million frame ends pack about a thousand to one, close to the format's limit; the
    // unpack room that the payload's size allows still holds them all.
    GymWriter b;
    b.endFrame(4'000'000);
    const std::vector<uint8_t> bytes = b.packed(0, 0xFFFFFFFFu);
    ASSERT_LT(bytes.size() - 428, 4'000'000u / 900);
    OpenError error = OpenError::None;
    auto song = Song::openMemory(bytes.data(), bytes.size(), &error);
    ASSERT_NE(song, nullptr) << describeOpenError(error);
    EXPECT_EQ(song->facts().frameCount, 4'000'000u);
}

TEST(GymPlayerLoad, PackedStreamBeyondTheUnpackedBoundIsRefused) {
    // At the bound the stream plays whatever size its header states; one byte more is damage.
    for (const uint32_t frames : {kMaxUnpackedBytes, kMaxUnpackedBytes + 1}) {
        GymWriter b;
        b.endFrame(frames);
        const std::vector<uint8_t> bytes = b.packed(0, 0xFFFFFFFFu);
        OpenError error = OpenError::None;
        auto song = Song::openMemory(bytes.data(), bytes.size(), &error);
        if (frames <= kMaxUnpackedBytes) {
            ASSERT_NE(song, nullptr) << describeOpenError(error);
            EXPECT_EQ(song->facts().frameCount, frames);
        } else {
            EXPECT_EQ(song, nullptr);
            EXPECT_EQ(error, OpenError::PackedCorrupt);
        }
    }
}

// A frame's commands beyond kMaxFrameCommands are dropped at load, wherever the frame lies: the
// song plays as the same stream without them. The filler writes keep tone 0 silent; the write
// that would make it heard is the frame's last.
TEST(GymPlayerLoad, CommandsBeyondTheFrameBoundAreDropped) {
    auto frameOf = [](GymWriter& b, uint32_t commands, bool audible) -> GymWriter& {
        b.psg(0x80).psg(0x10);
        for (uint32_t i = 2; i < commands; ++i) {
            b.psg(0x9F);
        }
        return audible ? b.psg(0x90) : b;
    };
    struct Case {
        const char* name;
        uint32_t loopFrame;
        bool endsFrame;  // the flooded frame has its frame end (else it is the stream's tail)
    };
    // The tail (the commands after the last frame end) is played before the loop frame's commands
    // in the frame that wraps to the loop point.
    for (const Case& c : {Case{"the song's first frame", 0, true}, Case{"the stream's unfinished tail", 1, false}}) {
        SCOPED_TRACE(c.name);
        GymWriter damaged;
        GymWriter expected;
        GymWriter audible;  // one filler fewer: the audible write is within the bound
        for (GymWriter* b : {&damaged, &expected, &audible}) {
            if (c.loopFrame != 0) {
                b->psg(0x9F).endFrame(2);
            }
        }
        frameOf(damaged, kMaxFrameCommands, true);
        frameOf(expected, kMaxFrameCommands, false);
        frameOf(audible, kMaxFrameCommands - 1, true);
        for (GymWriter* b : {&damaged, &expected, &audible}) {
            if (c.endsFrame) {
                b->endFrame(2);
            }
        }
        auto a = openBytes(damaged.gymx(c.loopFrame));
        auto e = openBytes(expected.gymx(c.loopFrame));
        auto h = openBytes(audible.gymx(c.loopFrame));
        ASSERT_TRUE(a && e && h);
        EXPECT_EQ(a->facts().frameCount, e->facts().frameCount);
        EXPECT_EQ(a->facts().lengthMs, e->facts().lengthMs);
        const std::vector<int16_t> played = renderPairs(*a, 8 * 735);
        EXPECT_EQ(played, renderPairs(*e, 8 * 735));
        EXPECT_NE(played, renderPairs(*h, 8 * 735));
    }
}

TEST(GymPlayerLoad, WritesBeyondTheSongBoundEndTheSong) {
    // 32 frames of 2^15 SN76489 writes each (2^20 in all) and 300 DAC bytes, which do not count,
    // looping at frame 1; then a frame of `extra` more writes.
    auto song = [](uint32_t extra, bool lastFrame) {
        GymWriter b;
        uint32_t writes = 0;
        auto psg = [&](uint8_t value) {
            b.psg(value);
            ++writes;
        };
        psg(0x80);
        psg(0x10);
        b.fm(0x2B, 0x80);
        ++writes;
        for (uint32_t f = 0; f < 32; ++f) {
            for (uint32_t i = 0; i < 300; ++i) {
                b.fm(0x2A, static_cast<uint8_t>(i * 7 + f));
            }
            while (writes < (f + 1) * (kMaxSongWrites / 32) - 1) {
                psg(0x9F);
            }
            psg(static_cast<uint8_t>(0x90 | (f % 8)));
            b.endFrame();
        }
        EXPECT_EQ(writes, kMaxSongWrites);
        if (lastFrame) {
            for (uint32_t i = 0; i < extra; ++i) {
                b.psg(0x91);
            }
            b.endFrame();
        }
        return b;
    };
    auto whole = openBytes(song(0, true).gymx(1));
    auto cut = openBytes(song(1, true).gymx(1));
    auto expected = openBytes(song(0, false).gymx(0));
    ASSERT_TRUE(whole && cut && expected);
    EXPECT_TRUE(whole->repeats());
    EXPECT_EQ(whole->facts().frameCount, 33u);
    // The cut ends the song where its write 2^20 + 1 stood, before the last frame: it no longer
    // comes back to its loop point, and its length is its own.
    EXPECT_FALSE(cut->repeats());
    EXPECT_EQ(cut->facts().frameCount, 32u);
    EXPECT_EQ(cut->facts().lengthMs, expected->facts().lengthMs);
    EXPECT_EQ(renderPairs(*cut, 40 * 735), renderPairs(*expected, 40 * 735));
}

TEST(GymPlayerPlay, LoopReplaysFromTheLoopFrame) {
    auto song = openBytes(volumeFrames(3).gymx(1));
    ASSERT_NE(song, nullptr);
    std::vector<int> order;
    for (int i = 0; i < 9; ++i) {
        order.push_back(frameId(renderPairs(*song, 735)));
    }
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 1, 2, 1, 2, 1, 2}));
}

TEST(GymPlayerPlay, SongsEndWhereTheirDataEnds) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t pairs;
    };
    const Case cases[] = {
        {"no loop point", volumeFrames(3).plain(), 3 * 735},
        {"loop section without a frame end", volumeFrames(3).gymx(3), 3 * 735},
        {"loop section holding only writes", volumeFrames(3).psg(0x9F).gymx(3), 3 * 735},
        {"0x07-0xFE ends a looped song", volumeFrames(3).raw({0x42}).endFrame().gymx(1), 3 * 735},
        {"loop frame past the end", volumeFrames(3).gymx(4), 3 * 735},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto song = openBytes(c.bytes);
        ASSERT_NE(song, nullptr);
        std::vector<int16_t> out(100 * 735 * 2, 0x5555);
        EXPECT_EQ(song->render(out.data(), 100 * 735), c.pairs);
        // The host's buffer beyond the delivered pairs is left alone.
        EXPECT_EQ(out[c.pairs * 2], 0x5555);
        EXPECT_EQ(out.back(), 0x5555);
        // Once ended, the song stays ended.
        EXPECT_EQ(song->render(out.data(), 735), 0u);
        EXPECT_EQ(PlayerPeer::chipsInUse(*song), 0u);
    }
}

TEST(GymPlayerPlay, CommandCutShortTakesTheMarkerAsOperand) {
    // The stream ends inside an SN76489 write that completes a tone-period latch; it is carried
    // out with 0xFF as its data (period register 0x3F0) in the frame that wraps to the loop point.
    GymWriter body;
    startTone(body).endFrame();
    body.psg(0x90).endFrame();
    GymWriter cut = body;
    cut.psg(0x80).raw({0x03});
    GymWriter whole = body;
    whole.psg(0x80).psg(0xFF);
    auto a = openBytes(cut.gymx(1));
    auto b = openBytes(whole.gymx(1));
    auto untouched = openBytes(body.gymx(1));
    ASSERT_TRUE(a && b && untouched);
    const std::vector<int16_t> heard = renderPairs(*a, 6 * 735);
    EXPECT_EQ(heard, renderPairs(*b, 6 * 735));
    EXPECT_NE(heard, renderPairs(*untouched, 6 * 735));
}

TEST(GymPlayerPlay, ChipsAreInUseOnceWritten) {
    struct Case {
        GymWriter song;
        uint32_t chips;
    };
    const Case cases[] = {
        {GymWriter().opllAddress(0x30).endFrame(2), 0},
        {GymWriter().opll(0x30, 0x10).endFrame(2), kChipOpll},
        {GymWriter().fm(0x2A, 0x80).endFrame(2), kChipFm},  // a DAC byte counts
        {GymWriter().fmPort1(0xB4, 0xC0).endFrame(2), kChipFm},
        {GymWriter().psgStereo(0xFF).endFrame(2), kChipPsg},
    };
    for (const Case& c : cases) {
        auto song = openBytes(c.song.plain());
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(PlayerPeer::chipsInUse(*song), c.chips);
    }
}

TEST(GymPlayerPlay, PsgSongIsHalfOfTheChip) {
    GymWriter b;
    startTone(b).psg(0x90).psg(0xA5).psg(0x03).psg(0xB2).psgStereo(0x3D).endFrame();
    b.psg(0xE4).psg(0xF0).endFrame();
    b.psg(0xC0).psg(0x01).psg(0xD1).psgStereo(0xF7).endFrame();
    auto song = openBytes(b.plain());
    ASSERT_NE(song, nullptr);
    const std::vector<int16_t> got = renderPairs(*song, 3 * 735);

    PsgChip chip;
    chip.init(ClockHz{3579533}, RateHz{44100});
    std::vector<int16_t> expected;
    const std::vector<std::vector<uint8_t>> frames = {
        {0x03, 0x80, 0x03, 0x10, 0x03, 0x90, 0x03, 0xA5, 0x03, 0x03, 0x03, 0xB2, 0x04, 0x3D},
        {0x03, 0xE4, 0x03, 0xF0},
        {0x03, 0xC0, 0x03, 0x01, 0x03, 0xD1, 0x04, 0xF7},
    };
    for (const auto& frame : frames) {
        for (size_t i = 0; i < frame.size(); i += 2) {
            frame[i] == 0x03 ? chip.write(frame[i + 1]) : chip.setStereo(frame[i + 1]);
        }
        std::vector<int16_t> pairs(735 * 2);
        chip.render(pairs.data(), 735);
        for (int16_t v : pairs) {
            expected.push_back(static_cast<int16_t>(v >> 1));
        }
    }
    EXPECT_EQ(got, expected);
}

TEST(GymPlayerDeliver, BlocksOfAnySizeGiveTheSamePcm) {
    auto whole = openBytes(volumeFrames(4).plain());
    ASSERT_NE(whole, nullptr);
    const std::vector<int16_t> reference = renderPairs(*whole, 4 * 735);
    for (uint32_t block : {1u, 7u, 734u, 735u, 736u, 1000u, 1470u}) {
        SCOPED_TRACE(block);
        auto song = openBytes(volumeFrames(4).plain());
        ASSERT_NE(song, nullptr);
        std::vector<int16_t> got;
        for (;;) {
            const std::vector<int16_t> part = renderPairs(*song, block);
            got.insert(got.end(), part.begin(), part.end());
            if (part.size() < size_t{block} * 2) {
                break;
            }
        }
        EXPECT_EQ(got, reference);
    }
}

TEST(GymPlayerDeliver, FrameBoundaries) {
    auto song = openBytes(volumeFrames(4).plain());
    ASSERT_NE(song, nullptr);
    SongPlayer& p = PlayerPeer::player(*song);
    EXPECT_EQ(p.framesPlayed(), 1u);
    EXPECT_EQ(p.frameRemaining(), 735u);
    int16_t pair[2];
    EXPECT_EQ(p.deliverPairs(pair, 1), 1u);
    EXPECT_EQ(p.frameRemaining(), 734u);
    EXPECT_EQ(p.deliverPairs(nullptr, 734), 734u);  // ends exactly at the frame's end: next one rendered
    EXPECT_EQ(p.framesPlayed(), 2u);
    EXPECT_EQ(p.frameRemaining(), 735u);
    EXPECT_EQ(p.deliverPairs(nullptr, 0), 0u);
    EXPECT_EQ(p.frameRemaining(), 735u);

    auto a = openBytes(volumeFrames(4).plain());
    auto b = openBytes(volumeFrames(4).plain());
    ASSERT_TRUE(a && b);
    const std::vector<int16_t> thousand = renderPairs(*a, 1000);
    ASSERT_EQ(thousand.size(), 2000u);
    std::vector<int16_t> joined = renderPairs(*b, 735);
    EXPECT_EQ(frameId(joined), 0);
    const std::vector<int16_t> rest = renderPairs(*b, 265);
    EXPECT_EQ(frameId(rest), 1);
    joined.insert(joined.end(), rest.begin(), rest.end());
    EXPECT_EQ(thousand, joined);
    EXPECT_EQ(PlayerPeer::player(*a).frameRemaining(), 470u);
}

TEST(GymPlayerDeliver, NullOutputAdvancesLikeARealRequest) {
    auto a = openBytes(volumeFrames(4).plain());
    auto b = openBytes(volumeFrames(4).plain());
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->render(nullptr, 1100), 1100u);
    (void)renderPairs(*b, 1100);
    EXPECT_EQ(renderPairs(*a, 2000), renderPairs(*b, 2000));
}

TEST(GymPlayerSeek, LandsOneFramePastTheTarget) {
    auto song = openBytes(volumeFrames(12).plain());
    ASSERT_NE(song, nullptr);
    SongPlayer& p = PlayerPeer::player(*song);
    EXPECT_EQ(p.seekFrame(0), 2u);  // frame 0 comes with the reset, so frame 1 is rendered
    EXPECT_EQ(frameId(renderPairs(*song, 735)), 1);
    EXPECT_EQ(p.seekFrame(10), 11u);
    EXPECT_EQ(p.seekFrame(5), 6u);  // backwards: replayed from the start
    EXPECT_EQ(p.seekFrame(6), 7u);  // the current position: the rest of its frame is skipped
    EXPECT_EQ(p.seekFrame(3), 4u);
    EXPECT_EQ(frameId(renderPairs(*song, 735)), 3);
    EXPECT_EQ(p.seekFrame(50), 12u);  // beyond the end: the song's frame count, and ended
    EXPECT_EQ(song->render(nullptr, 735), 0u);
    EXPECT_EQ(p.seekFrame(1), 2u);  // a seek back leaves the ended state
    EXPECT_EQ(song->render(nullptr, 735), 735u);
}

TEST(GymPlayerSeek, SkippedFramesAdvanceNoChip) {
    // A tone that sounds from frame 0 on: seeking over frames only interprets them, so after the
    // seek the chip resumes from where it stood when frame 0 was rendered.
    GymWriter b;
    startTone(b).psg(0x90).endFrame(20);
    auto seeked = openBytes(b.plain());
    auto straight = openBytes(b.plain());
    ASSERT_TRUE(seeked && straight);
    (void)renderPairs(*straight, 735);  // frame 0 in both
    ASSERT_EQ(PlayerPeer::player(*seeked).seekFrame(10), 11u);
    EXPECT_EQ(renderPairs(*seeked, 735), renderPairs(*straight, 735));
}

TEST(GymPlayerSeek, RunsOfEmptyFramesAreSkippedAsTheirFramesOneByOne) {
    // A seek counts a run of empty frames in one go. The same song with a YM2413 address write in
    // each of those frames (which sounds nothing) is skipped frame by frame: both must land alike,
    // for targets before, inside, at the end of and beyond runs of every length around a word's.
    GymWriter empty;
    GymWriter marked;
    startTone(empty);
    startTone(marked);
    uint32_t frames = 0;
    for (uint32_t run : {1u, 7u, 8u, 9u, 16u, 23u, 64u}) {
        empty.psg(static_cast<uint8_t>(0x90 | (run % 16))).endFrame(run + 1);
        marked.psg(static_cast<uint8_t>(0x90 | (run % 16))).endFrame();
        for (uint32_t k = 0; k < run; ++k) {
            marked.raw({0x05, 0x00}).endFrame();
        }
        frames += run + 1;
    }
    auto a = openBytes(empty.plain());
    auto b = openBytes(marked.plain());
    ASSERT_TRUE(a && b);
    for (uint32_t target = 0; target <= frames + 2; ++target) {
        ASSERT_EQ(PlayerPeer::player(*a).seekFrame(target), PlayerPeer::player(*b).seekFrame(target)) << target;
        ASSERT_EQ(renderPairs(*a, 2 * 735), renderPairs(*b, 2 * 735)) << target;
    }
}

TEST(GymPlayerSeek, MillisecondsRoundTrip) {
    auto song = openBytes(volumeFrames(100).plain());
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->seekMs(0), 33u);
    EXPECT_EQ(song->seekMs(1000), 1016u);  // frame 60, then one frame more: 61 * 1000 / 60
    EXPECT_EQ(song->seekMs(100000), 1666u);  // past the end: the end, 100 frames
    EXPECT_EQ(song->render(nullptr, 1), 0u);
}

TEST(GymPlayerTime, ConversionsKeepTheirValueBeyond32Bits) {
    struct MsCase {
        uint32_t ms, frame;
    };
    const MsCase msCases[] = {{0, 0}, {16, 0}, {17, 1}, {1000, 60}, {71582788, 4294967}, {0xFFFFFFFFu, 257698037}};
    for (const MsCase& c : msCases) {
        EXPECT_EQ(PlayerPeer::msToFrame(c.ms), c.frame) << c.ms;
    }
    struct FrameCase {
        uint64_t frames;
        uint32_t ms;
    };
    const FrameCase frameCases[] = {
        {0, 0}, {2, 33}, {4, 66}, {4294967, 71582783}, {4294968, 71582800},
        {257698037, 4294967283u}, {0xFFFFFFFFu, 0xFFFFFFFFu}, {uint64_t{1} << 40, 0xFFFFFFFFu},
    };
    for (const FrameCase& c : frameCases) {
        EXPECT_EQ(PlayerPeer::framesToMs(c.frames), c.ms) << c.frames;
    }
}

TEST(GymPlayerTime, SongLongerThanThe32BitProduct) {
    // 4294968 frames (19.9 hours): frames * 1000 no longer fits in 32 bits.
    std::vector<uint8_t> bytes(4294968, 0x00);
    auto song = openBytes(bytes);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->facts().lengthMs, 71582800u);
    EXPECT_EQ(song->seekMs(0xFFFFFFFFu), 71582800u);
    EXPECT_EQ(song->render(nullptr, 1), 0u);
}

TEST(GymPlayerFade, LoopLimitFadesAndEnds) {
    const std::vector<uint8_t> bytes = volumeFrames(3).gymx(1);
    auto faded = openBytes(bytes);
    auto endless = openBytes(bytes);
    ASSERT_TRUE(faded && endless);
    faded->setLoopLimit(2);
    // Frames 0 1 2 1 2, then the fade begins with the next pass and the song ends 599 frames on:
    // one frame short of the reported length (2 * 3 + 600 - 1 frames).
    uint32_t frames = 0;
    for (;;) {
        const std::vector<int16_t> got = renderPairs(*faded, 735);
        if (got.empty()) {
            break;
        }
        ASSERT_EQ(got.size(), 735u * 2);
        const std::vector<int16_t> plain = renderPairs(*endless, 735);
        const uint32_t fade = frames < 5 ? 0 : frames - 4;
        const uint32_t shift = fade * 16 / 600;
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i], static_cast<int16_t>(plain[i] >> shift)) << "frame " << frames;
        }
        ++frames;
    }
    EXPECT_EQ(frames, 604u);
    EXPECT_EQ(PlayerPeer::fadeCounter(*faded), 600u);
    // A seek back starts the song afresh, fade included.
    EXPECT_EQ(faded->seekFrame(0), 2u);
    EXPECT_EQ(PlayerPeer::fadeCounter(*faded), 0u);
}

TEST(GymPlayerFade, SeekThroughLoopAndFadeMatchesPlaying) {
    // A seek runs the frames it skips in one pass: across the loop point, into the fade and past
    // its end it must leave the player where playing frame by frame leaves it.
    const std::vector<uint8_t> bytes = volumeFrames(3).gymx(1);
    for (uint32_t target : {2u, 4u, 5u, 6u, 7u, 300u, 601u, 602u, 603u, 604u, 1000u}) {
        auto seeked = openBytes(bytes);
        auto played = openBytes(bytes);
        ASSERT_TRUE(seeked && played);
        seeked->setLoopLimit(2);
        played->setLoopLimit(2);
        const uint32_t landed = PlayerPeer::player(*seeked).seekFrame(target);
        (void)played->render(nullptr, 735 * target);
        EXPECT_EQ(landed, PlayerPeer::player(*played).framesPlayed()) << target;
        EXPECT_EQ(PlayerPeer::fadeCounter(*seeked), PlayerPeer::fadeCounter(*played)) << target;
        EXPECT_EQ(PlayerPeer::player(*seeked).frameRemaining(), PlayerPeer::player(*played).frameRemaining()) << target;
        EXPECT_EQ(seeked->render(nullptr, 735 * 1000), played->render(nullptr, 735 * 1000)) << target;
    }
}

TEST(GymPlayerFade, NoLoopLimitNeverEnds) {
    auto song = openBytes(volumeFrames(3).gymx(2));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->render(nullptr, 2000 * 735), 2000u * 735);
    EXPECT_EQ(PlayerPeer::fadeCounter(*song), 0u);
}

// A song that writes every chip: an FM note on channel 1 (four carriers, each 3 dB down, loud
// but within 16 bits on its own), a YM2413 note, two SN76489 tones; together they overflow.
GymWriter allChips() {
    GymWriter b;
    b.fm(0x22, 0x00).fm(0x27, 0x00).fm(0xB0, 0x07).fm(0xB4, 0xC0);
    for (int op : {0x00, 0x04, 0x08, 0x0C}) {
        const auto reg = [op](int base) { return static_cast<uint8_t>(base + op); };
        b.fm(reg(0x30), 0x01).fm(reg(0x40), 0x04).fm(reg(0x50), 0x1F).fm(reg(0x60), 0).fm(reg(0x80), 0x0F);
    }
    b.fm(0xA4, 0x22).fm(0xA0, 0x69).fm(0x28, 0xF0);
    b.opll(0x30, 0x10).opll(0x10, 0xAC).opll(0x20, 0x18);
    startTone(b).psg(0x90).psg(0xA8).psg(0x04).psg(0xB0).endFrame(30);
    return b;
}

// One rendering per chip with the other two muted.
std::vector<std::vector<int16_t>> stems(const std::vector<uint8_t>& bytes, uint32_t pairs) {
    std::vector<std::vector<int16_t>> out;
    for (uint32_t chip : {kChipFm, kChipPsg, kChipOpll}) {
        auto stem = openBytes(bytes);
        if (stem) {
            stem->setMuted((kChipFm | kChipPsg | kChipOpll) & ~chip);
            out.push_back(renderPairs(*stem, pairs));
        }
    }
    return out;
}

TEST(GymPlayerMix, StemsAddUpToTheMix) {
    const std::vector<uint8_t> bytes = allChips().plain();
    auto mix = openBytes(bytes);
    ASSERT_NE(mix, nullptr);
    const std::vector<int16_t> full = renderPairs(*mix, 30 * 735);
    std::vector<int16_t> sum(full.size(), 0);
    for (const std::vector<int16_t>& part : stems(bytes, 30 * 735)) {
        ASSERT_EQ(part.size(), full.size());
        for (size_t i = 0; i < sum.size(); ++i) {
            sum[i] = wrapAdd16(sum[i], part[i]);
        }
    }
    EXPECT_EQ(sum, full);
}

TEST(GymPlayerMix, MutedChipKeepsItsTime) {
    const std::vector<uint8_t> bytes = allChips().plain();
    auto muted = openBytes(bytes);
    auto reference = openBytes(bytes);
    ASSERT_TRUE(muted && reference);
    muted->setMuted(kChipFm | kChipPsg | kChipOpll);
    EXPECT_EQ(renderPairs(*muted, 3 * 735 + 100), std::vector<int16_t>((3 * 735 + 100) * 2, 0));
    (void)renderPairs(*reference, 3 * 735 + 100);
    muted->setMuted(0);
    EXPECT_EQ(renderPairs(*muted, 4 * 735), renderPairs(*reference, 4 * 735));
}

TEST(GymPlayerMix, ClampSaturatesTheSumOfTheChips) {
    const std::vector<uint8_t> bytes = allChips().plain();
    auto clamped = openBytes(bytes);
    ASSERT_NE(clamped, nullptr);
    clamped->setClamp(true);
    const std::vector<int16_t> got = renderPairs(*clamped, 30 * 735);
    std::vector<int32_t> wide(got.size(), 0);
    for (const std::vector<int16_t>& part : stems(bytes, 30 * 735)) {
        ASSERT_EQ(part.size(), wide.size());
        for (size_t i = 0; i < wide.size(); ++i) {
            wide[i] += part[i];
        }
    }
    size_t saturated = 0;
    for (size_t i = 0; i < wide.size(); ++i) {
        ASSERT_EQ(got[i], std::clamp(wide[i], -32768, 32767)) << i;
        saturated += (wide[i] < -32768 || wide[i] > 32767) ? 1 : 0;
    }
    EXPECT_GT(saturated, 0u);  // the fixture is loud enough for the clamp to matter
}

}  // namespace
}  // namespace quorv::test
