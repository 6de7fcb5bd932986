// Damaged and hostile song files, each with the outcome it must have: a failed open (the module
// returns null and leaves SoundInfo alone; the host program names the file and the reason and
// exits nonzero), or a defined playback (its reported length and the number of frames it plays).
// Songs open alongside are not disturbed, and the host program still renders the good songs of a
// batch.
#include <gtest/gtest.h>

#include <cstdio>
#ifdef QUORV_RENDER_PATH
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gym/GymWriter.hpp"
#include "support/LoadedModule.hpp"

namespace quorv::test {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kFrameBytes = 2940;
constexpr uint32_t kLoopsForever = 0xFFFFFFFF;
constexpr const char* kShort = "not a GYM song: shorter than 4 bytes";
constexpr const char* kTruncated = "not a GYM song: GYMX header is truncated";
constexpr const char* kCorrupt = "packed payload is corrupt";

struct Malformed {
    std::string name;
    Bytes bytes;
    const char* reason;  // the open fails for this reason; null = it opens
    uint32_t lengthMs = 0;
    uint32_t frames = 0;  // frames played before the song ends, or kLoopsForever
    // A stream without a frame end: the module plays its no frames, the library refuses it so.
    const char* notASong = nullptr;
};

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Frames that differ from each other: frame k sets SN76489 tone 0 to volume k.
GymWriter toneFrames(uint32_t frames) {
    GymWriter b;
    b.psg(0x80).psg(0x10);
    for (uint32_t k = 0; k < frames; ++k) {
        b.psg(static_cast<uint8_t>(0x90 | (k & 15))).endFrame();
    }
    return b;
}

GymWriter dacFrame(uint32_t bytes) {
    GymWriter b;
    b.fm(0x2B, 0x80);
    for (uint32_t i = 0; i < bytes; ++i) {
        b.fm(0x2A, static_cast<uint8_t>(i * 7));
    }
    b.endFrame();
    return b;
}

// A frame end, then frames of 65,536 SN76489 writes and the last of them one write.
GymWriter psgWrites(uint32_t frames) {
    GymWriter b;
    b.endFrame();
    for (uint32_t f = 1; f < frames; ++f) {
        for (uint32_t i = 0; i < 65536; ++i) {
            b.psg(0x9F);
        }
        b.endFrame();
    }
    b.psg(0x9F).endFrame();
    return b;
}

// Tells this run's temporary files from those of runs in other build trees at the same time.
std::string uniqueTag() {
    static const std::string tag = std::to_string(std::random_device{}());
    return tag;
}

Bytes cutTo(Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

std::vector<Malformed> malformedSongs() {
    const GymWriter three = toneFrames(3);
    const GymWriter long200 = toneFrames(200);
    const Bytes longPacked = long200.packed();
    std::vector<Malformed> cases = {
        {"empty", {}, kShort},
        {"one-byte", {0x00}, kShort},
        {"three-bytes", {0x00, 0x00, 0x00}, kShort},
        {"four-frame-ends", {0x00, 0x00, 0x00, 0x00}, nullptr, 66, 4},
        {"magic-alone", {'G', 'Y', 'M', 'X'}, kTruncated},
        {"header-cut-at-427", cutTo(GymWriter::header(0, 0), 427), kTruncated},
        {"header-without-payload", GymWriter::header(0, 0), nullptr, 0, 0,
         "not a GYM song: no frames (the stream after the GYMX header is empty)"},
        {"text",
         {'#', ' ', 'n', 'o', 't', 'e', 's', '\n'},
         nullptr,
         0,
         0,
         "not a GYM song: no frames (first byte 0x23 is not a command)"},
        {"writes-then-a-bad-byte", GymWriter().psg(0x9F).raw({0x47}).endFrame().plain(), nullptr, 0, 0,
         "not a GYM song: no frames (byte 0x47 at offset 2 is not a command, and no frame end comes before "
         "it)"},
        {"gymx-writes-without-frame-end", GymWriter().psg(0x9F).psg(0x80).psg(0x10).gymx(), nullptr, 0, 0,
         "not a GYM song: no frames (the stream ends before its first frame end)"},
        {"stated-size-4-GiB", three.packed(0, 0xFFFFFFFFu), nullptr, 50, 3},
        {"payload-not-zlib", GymWriter::header(0, 64) + Bytes{'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'},
         kCorrupt},
        {"zlib-cut-short", cutTo(longPacked, 428 + (longPacked.size() - 428) / 2), kCorrupt},
        {"unpacks-to-more-than-stated", long200.packed(0, static_cast<uint32_t>(long200.stream().size() - 1)),
         kCorrupt},
        {"unpacks-to-less-than-stated",
         long200.packed(0, static_cast<uint32_t>(long200.stream().size() + 1000)), nullptr, 3333, 200},
        {"looped", three.gymx(1), nullptr, (6 + 600 - 1) * 1000 / 60, kLoopsForever},
        // A loop point that is never reached, or a loop section with no frame end, ends the song
        // at its end of data; the reported length is what plays.
        {"loop-frame-beyond-the-end", three.gymx(10), nullptr, 50, 3},
        {"loop-frame-equal-to-frame-count", three.gymx(3), nullptr, 50, 3},
        {"loop-section-without-frame-end", GymWriter().endFrame().psg(0x9F).gymx(1), nullptr, 16, 1},
        {"loop-frame-0xFFFFFFFF", three.gymx(0xFFFFFFFFu), nullptr, 50, 3},
        {"0xFF-in-command-position", {0x00, 0xFF, 0x00, 0x00}, nullptr, 16, 1},
        {"0x07-in-command-position", {0x00, 0x07, 0x00, 0x00}, nullptr, 16, 1},
        {"0xFE-in-command-position", {0x00, 0xFE, 0x00, 0x00}, nullptr, 16, 1},
        {"bad-byte-inside-the-loop-section", GymWriter().endFrame(2).raw({0x42}).endFrame().gymx(1), nullptr,
         33, 2},
        // Hostile sizes, at the player's bounds: a frame's commands beyond 65,536 are dropped, a
        // packed stream beyond 32 MiB is refused whatever size its header states.
        {"65537-commands-in-one-frame", dacFrame(65536).plain(), nullptr, 16, 1},
        {"65537-commands-without-frame-end", cutTo(dacFrame(65536).plain(), 3 * 65537), nullptr, 0, 0,
         "not a GYM song: no frames (the stream ends before its first frame end)"},
        {"packed-32-MiB-of-frame-ends-looped", GymWriter().endFrame(32u << 20).packed(1, 0xFFFFFFFFu),
         nullptr, static_cast<uint32_t>((2ull * (32u << 20) + 600 - 1) * 1000 / 60), kLoopsForever},
        {"packed-beyond-32-MiB-stating-1-GiB", GymWriter().endFrame((32u << 20) + 1).packed(0, 1u << 30),
         kCorrupt},
        // A song ends before its write 2^20 + 1 that is not a DAC byte: here in the frame after
        // 16 frames of 65,536 writes, so the loop point is not reached and the length is its own.
        {"1048577-writes-looped", psgWrites(17).gymx(1), nullptr, 17 * 1000 / 60, 17},
        {"8193-DAC-bytes-in-one-frame", dacFrame(8193).plain(), nullptr, 16, 1},
        {"20000-DAC-bytes-in-one-frame", dacFrame(20000).plain(), nullptr, 16, 1},
    };
    // A stream cut inside a command: the command is carried out with 0xFF for its missing operands.
    const std::vector<Bytes> cuts = {{0x01}, {0x01, 0x2A}, {0x02}, {0x02, 0xB4}, {0x03}, {0x04}, {0x05}, {0x06}};
    for (const Bytes& cut : cuts) {
        char name[32];
        std::snprintf(name, sizeof name, "cut-command-%02X-%zu", cut[0], cut.size());
        cases.push_back({name, toneFrames(2).plain() + cut, nullptr, 33, 2});
        cases.push_back({std::string(name) + "-gymx", toneFrames(2).gymx() + cut, nullptr, 33, 2});
    }
    return cases;
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class MalformedSong : public LoadedModule {};

TEST_F(MalformedSong, OpeningTheFileGivesWhatOpeningTheBufferGives) {
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("quorv-malformed-" + uniqueTag() + ".gym");
    std::vector<uint8_t> fromBuffer(kFrameBytes);
    std::vector<uint8_t> fromFile(kFrameBytes);
    for (const Malformed& c : malformedSongs()) {
        SCOPED_TRACE(c.name);
        writeFile(path, c.bytes);
        SoundInfo bufferInfo{};
        SoundInfo fileInfo{};
        QuorvHandle a = openBytes(c.bytes, &bufferInfo);
        QuorvHandle b = record_->open(path.string().c_str(), &fileInfo);
        ASSERT_EQ(a == nullptr, b == nullptr);
        if (a != nullptr) {
            EXPECT_EQ(fileInfo.lengthMs, bufferInfo.lengthMs);
            EXPECT_EQ(record_->render(b, fromFile.data(), kFrameBytes), record_->render(a, fromBuffer.data(), kFrameBytes));
            EXPECT_EQ(fromFile, fromBuffer);
        }
        record_->close(a);
        record_->close(b);
    }
    std::filesystem::remove(path);
}

TEST_F(MalformedSong, EachCaseOpensOrFailsAsItMustThroughTheModule) {
    // A song that stays open through the whole table: its frames come out as when it plays alone.
    const Bytes canaryBytes = toneFrames(16).gymx(1);
    SoundInfo canaryInfo{};
    QuorvHandle reference = openBytes(canaryBytes, &canaryInfo);
    ASSERT_NE(reference, nullptr);
    const std::vector<Malformed> cases = malformedSongs();
    const std::vector<uint8_t> expected = renderAll(reference, kFrameBytes, (cases.size() + 1) * kFrameBytes);
    record_->close(reference);
    QuorvHandle canary = openBytes(canaryBytes, &canaryInfo);
    ASSERT_NE(canary, nullptr);

    std::vector<uint8_t> frame(kFrameBytes);
    for (size_t i = 0; i < cases.size(); ++i) {
        const Malformed& c = cases[i];
        SCOPED_TRACE(c.name);
        SoundInfo info;
        std::memset(&info, 0xAB, sizeof info);
        QuorvHandle h = openBytes(c.bytes, &info);
        if (c.reason != nullptr) {
            EXPECT_EQ(h, nullptr);
            const uint8_t* raw = reinterpret_cast<const uint8_t*>(&info);
            EXPECT_EQ(std::count(raw, raw + sizeof info, 0xAB), static_cast<long>(sizeof info));
        } else {
            ASSERT_NE(h, nullptr);
            EXPECT_EQ(info.lengthMs, c.lengthMs);
            EXPECT_EQ(info.sampleRate, 44100u);
            EXPECT_EQ(info.frameBytes, kFrameBytes);
            // Odd block sizes: each render hands out whole pairs only.
            const size_t cap = size_t{c.frames == kLoopsForever ? 40 : c.frames + 2} * kFrameBytes;
            const std::vector<uint8_t> pcm = renderAll(h, 1001, cap);
            if (c.frames == kLoopsForever) {
                EXPECT_GE(pcm.size(), cap);
            } else {
                EXPECT_EQ(pcm.size(), size_t{c.frames} * kFrameBytes);
                EXPECT_EQ(record_->render(h, frame.data(), kFrameBytes), 0u);
                // Back to the start: the seek lands two frames in, or at the end of a shorter song.
                const uint32_t landed = c.frames < 2 ? c.frames : 2;
                EXPECT_EQ(record_->setPosition(h, 0), landed * 1000 / 60);
                const uint32_t left = c.frames == 0 ? 0 : c.frames - 1;
                EXPECT_EQ(renderAll(h, kFrameBytes, cap).size(), size_t{left} * kFrameBytes);
            }
            record_->close(h);
        }
        ASSERT_EQ(record_->render(canary, frame.data(), kFrameBytes), kFrameBytes);
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), expected.begin() + static_cast<long>(i * kFrameBytes)))
            << "the song open alongside changed";
    }
    record_->close(canary);
}

TEST_F(MalformedSong, MillionsOfFrameEndsKeepLengthAndSeeksPastThe32BitProducts) {
    // Five million frames (23 hours): frames * 1000 and ms * 60 both pass 2^32 on the way, yet
    // the length and every position come out as the exact quotients.
    const uint32_t frames = 5'000'000;
    SoundInfo info{};
    QuorvHandle h = openBytes(Bytes(frames, 0x00), &info);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(info.lengthMs, 83'333'333u);
    // 80,000,000 ms is frame 4,800,000; the seek lands one frame further.
    EXPECT_EQ(record_->setPosition(h, 80'000'000), 4'800'001ull * 1000 / 60);
    std::vector<uint8_t> block(kFrameBytes);
    EXPECT_EQ(record_->render(h, block.data(), kFrameBytes), kFrameBytes);
    // Past the end: the song's end position, then nothing more.
    EXPECT_EQ(record_->setPosition(h, 0xFFFFFFFFu), 83'333'333u);
    EXPECT_EQ(record_->render(h, block.data(), kFrameBytes), 0u);
    // Back to frame 4,999,998, the last but one: it and the last frame still play.
    EXPECT_EQ(record_->setPosition(h, 83'333'300), 4'999'999ull * 1000 / 60);
    EXPECT_EQ(record_->render(h, block.data(), kFrameBytes), kFrameBytes);
    EXPECT_EQ(record_->render(h, block.data(), kFrameBytes), kFrameBytes);
    EXPECT_EQ(record_->render(h, block.data(), kFrameBytes), 0u);
    EXPECT_EQ(record_->setPosition(h, 0), 33u);
    record_->close(h);

    // The same in a packed file that loops: the length formula passes 2^32 ms as well.
    GymWriter b;
    b.endFrame(frames);
    QuorvHandle looped = openBytes(b.packed(1), &info);
    ASSERT_NE(looped, nullptr);
    EXPECT_EQ(info.lengthMs, static_cast<uint32_t>((2ull * frames + 600 - 1) * 1000 / 60));
    EXPECT_EQ(record_->setPosition(looped, info.lengthMs), (2ull * frames + 600 - 1 + 1) * 1000 / 60);
    EXPECT_EQ(record_->render(looped, block.data(), kFrameBytes), kFrameBytes);
    record_->close(looped);
}

#ifdef QUORV_RENDER_PATH

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}


struct ProgramRun {
    int exitCode;
    std::string errors;
};

// Runs quorv-render with arguments (none of them quoted specially: the paths are our own).
ProgramRun renderProgram(const std::filesystem::path& dir, const std::string& arguments) {
    const std::filesystem::path errors = dir / "stderr.txt";
    const std::string command = std::string(QUORV_RENDER_PATH) + " -q " + arguments + " 2>" + errors.string();
    const int status = std::system(command.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readText(errors)};
}

class MalformedSongProgram : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("quorv-malformed-" + uniqueTag() + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(MalformedSongProgram, EachCaseGivesOneClearLineOrItsPcm) {
    for (const Malformed& c : malformedSongs()) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path song = dir_ / (c.name + ".gym");
        const std::filesystem::path out = dir_ / (c.name + ".raw");
        writeFile(song, c.bytes);
        // One second at most: 60 frames.
        const ProgramRun run = renderProgram(dir_, song.string() + " --duration 1 -o " + out.string());
        const char* reason = c.reason != nullptr ? c.reason : c.notASong;
        if (reason != nullptr) {
            EXPECT_NE(run.exitCode, 0);
            EXPECT_EQ(run.errors, "quorv-render: " + song.string() + ": " + reason + "\n");
        } else {
            EXPECT_EQ(run.exitCode, 0) << run.errors;
            EXPECT_EQ(run.errors, "");
            const uint64_t frames = c.frames < 60 ? c.frames : 60;
            ASSERT_TRUE(std::filesystem::exists(out));
            EXPECT_EQ(std::filesystem::file_size(out), frames * kFrameBytes);
        }
    }
}

TEST_F(MalformedSongProgram, ABadSongInABatchLeavesTheOthersRendered) {
    writeFile(dir_ / "broken.gym", GymWriter::header(0, 64) + Bytes{1, 2, 3});
    writeFile(dir_ / "good.gym", toneFrames(5).plain());
    std::filesystem::create_directories(dir_ / "out");
    const ProgramRun run = renderProgram(dir_, (dir_ / "broken.gym").string() + " " + (dir_ / "missing.gym").string() + " " +
                                            (dir_ / "good.gym").string() + " -d " + (dir_ / "out").string());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.errors, "quorv-render: " + (dir_ / "broken.gym").string() + ": " + kCorrupt + "\n" +
                              "quorv-render: " + (dir_ / "missing.gym").string() +
                              ": cannot open: No such file or directory\n");
    EXPECT_TRUE(std::filesystem::exists(dir_ / "out" / "good.wav"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out" / "broken.wav"));
}

TEST_F(MalformedSongProgram, AnOutputThatCannotBeWrittenIsAnError) {
    writeFile(dir_ / "good.gym", toneFrames(5).plain());
    const ProgramRun run = renderProgram(dir_, (dir_ / "good.gym").string() + " -o " + (dir_ / "no-dir" / "x.raw").string());
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.errors.find("no-dir/x.raw"), std::string::npos) << run.errors;
}

#endif

}  // namespace
}  // namespace quorv::test
