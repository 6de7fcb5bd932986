// The module as a host sees it: loaded as a dynamic library (dlopen, or LoadLibrary on Windows),
// reached only through kmp_GetTestModule.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "gym/GymWriter.hpp"
#include "module/ModuleRecord.hpp"
#include "support/LoadedModule.hpp"
#include "support/SparseFile.hpp"

namespace quorv::test {
namespace {

// Checks the built library from the outside: which names it exports, how the record's memory is
// laid out, and how opening, rendering and seeking behave through the record's function pointers.
// The base fixture supplies library_ and record_; songs are built in memory with GymWriter, and a
// successful open gives a handle that is rendered or moved and then closed. The expected numbers
// rest on 60 frames a second at 44100 Hz in 16-bit stereo: 735 pairs, or 2940 bytes, a frame, with
// times truncated to whole milliseconds. Buffers are filled with a known byte beforehand, so that
// a write where none belongs shows.
class Module : public LoadedModule {};

// Tone frames: frame k sets the SN76489's tone 0 to volume k, so frames differ.
std::vector<uint8_t> toneSong(uint32_t frames) {
    GymWriter b;
    // 0x80 latches tone 0 with low period bits 0, and the data byte 0x10 supplies the upper bits,
    // giving period 0x100.
    b.psg(0x80).psg(0x10);
    for (uint32_t k = 0; k < frames; ++k) {
        // The low four bits are an attenuation: 0 is loudest, 15 is silent, and the pattern
        // repeats every 16 frames.
        b.psg(static_cast<uint8_t>(0x90 | (k & 15))).endFrame();
    }
    return b.plain();
}

uint32_t wordAt(const uint8_t* bytes, size_t offset) {
    // Assembles the word least significant byte first. The casts come before the shifts because a
    // byte promotes to int, where a value of 0x80 or more shifted by 24 would not fit.
    return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

// The library exports the module's record and the public C API (every function its header
// declares, under the version node QUORV_0) and nothing else; it carries its SONAME.
TEST_F(Module, ExportsTheRecordAndTheCApiOnly) {
#ifdef _WIN32
    GTEST_SKIP() << "the DLL's export table is read with objdump by quorv_dll_tables";
#else
    auto linesOf = [](const std::string& command) {
        std::vector<std::string> lines;
        std::FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) {
            return lines;
        }
        char line[512];
        while (std::fgets(line, sizeof line, pipe) != nullptr) {
            std::string s(line);
            // For a line holding only its line ending, the search gives npos, and npos + 1 is 0,
            // so the whole string is erased.
            s.erase(s.find_last_not_of("\r\n") + 1);
            lines.push_back(s);
        }
        pclose(pipe);
        return lines;
    };
    std::set<std::string> exported;
    for (const std::string& line :
         linesOf(std::string("nm -D --defined-only '") + QUORV_MODULE_PATH + "' 2>/dev/null")) {
        // The symbol is the last column of nm's output, so everything up to the last space is
        // dropped.
        exported.insert(line.substr(line.find_last_of(' ') + 1));
    }
    // nm's error output is discarded, so a missing tool shows up only as an empty set.
    if (exported.empty()) {
        GTEST_SKIP() << "nm is not available";
    }
    std::set<std::string> expected{"QUORV_0", "kmp_GetTestModule@@QUORV_0"};
    std::ifstream header(QUORV_PUBLIC_HEADER);
    ASSERT_TRUE(header.good());
    for (std::string line; std::getline(header, line);) {
        // "QUORV_API <type> quorv_name(...": the name is the last word before the first '('.
        const size_t open = line.find('(');
        if (line.rfind("QUORV_API ", 0) != 0 || open == std::string::npos) {
            continue;
        }
        // Searches backwards from the parenthesis for a space or a star, so a name directly after
        // a pointer's star is cut out correctly too: "char* quorv_x(" yields quorv_x.
        const size_t start = line.find_last_of(" *", open) + 1;
        expected.insert(line.substr(start, open - start) + "@@QUORV_0");
    }
    // Two names are there before the header is read, so this fails if the scan stops recognising
    // the declarations, rather than leaving a nearly empty list to compare.
    EXPECT_GT(expected.size(), 20u);
    EXPECT_EQ(exported, expected);
    // An internal C++ function, looked up by its mangled name, must not resolve either.
    EXPECT_EQ(library_->symbol(
                  "_ZN5quorv7loadGymEPKhmRSt10unique_ptrINS_10SongSourceESt14default_deleteIS3_EE"),
              nullptr);

    bool soname = false;
    for (const std::string& line :
         linesOf(std::string("objdump -p '") + QUORV_MODULE_PATH + "' 2>/dev/null")) {
        // There is no skip here: without output from objdump, soname stays false and the test
        // fails.
        soname = soname || (line.find("SONAME") != std::string::npos &&
                            line.find("libquorv.so.0") != std::string::npos);
    }
    EXPECT_TRUE(soname);
#endif
}

TEST_F(Module, RecordFields) {
    EXPECT_EQ(record_->apiVersion, 100u);
    EXPECT_EQ(record_->moduleVersion, 0u);
    ASSERT_NE(record_->creditText, nullptr);
    const std::string credit = record_->creditText;
    EXPECT_NE(credit.find("quorv"), std::string::npos);
    EXPECT_EQ(credit.find('\n'), std::string::npos);
    EXPECT_STREQ(record_->description, "QUORV.DLL");
    ASSERT_NE(record_->extensions, nullptr);
    EXPECT_STREQ(record_->extensions[0], ".gym");
    EXPECT_EQ(record_->extensions[1], nullptr);
    EXPECT_EQ(record_->multiOpen, 1u);
    EXPECT_EQ(record_->initModule, nullptr);
    EXPECT_EQ(record_->deinitModule, nullptr);
    EXPECT_NE(record_->open, nullptr);
    EXPECT_NE(record_->openFromBuffer, nullptr);
    EXPECT_NE(record_->close, nullptr);
    EXPECT_NE(record_->render, nullptr);
    EXPECT_NE(record_->setPosition, nullptr);
    // Thirteen fields: numbers are 32-bit words, pointers the target's pointers.
    const size_t p = sizeof(void*);
    // Two 32-bit words and three pointers come before multiOpen, which takes a pointer's width
    // once padded, followed by seven function pointers. With 8-byte pointers multiOpen is at 32,
    // initModule at 40 and the size is 96; with 4-byte pointers they are 20, 24 and 52.
    const size_t afterCredit = 8 + 3 * p;
    EXPECT_EQ(offsetof(ModuleRecord, creditText), 8u);
    EXPECT_EQ(offsetof(ModuleRecord, multiOpen), afterCredit);
    EXPECT_EQ(offsetof(ModuleRecord, initModule), afterCredit + p);
    EXPECT_EQ(sizeof(ModuleRecord), afterCredit + p + 7 * p);
    auto get = reinterpret_cast<QuorvGetModule>(library_->symbol("kmp_GetTestModule"));
    EXPECT_EQ(get(), record_);  // the same static record every call
}

TEST_F(Module, SoundInfoOfAnOpenSong) {
    // The host's record as raw bytes, with a guard behind it.
    uint8_t raw[40];
    std::memset(raw, 0xA5, sizeof raw);
    const std::vector<uint8_t> song = GymWriter().psg(0x9F).endFrame(9).gymx(3);  // 2 * 9 + 600 - 3 frames
    QuorvHandle h = openBytes(song, reinterpret_cast<SoundInfo*>(raw));
    ASSERT_NE(h, nullptr);
    // The length is 615 frames * 1000 / 60 = 10250 ms. These eight words fill 32 bytes, leaving
    // the last 8 of raw as the guard.
    const uint32_t expected[8] = {44100, 2, 16, 10250, 1, 2940, 1, 0};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(wordAt(raw, 4 * i), expected[i]) << "offset " << 4 * i;
    }
    for (size_t i = 32; i < sizeof raw; ++i) {
        EXPECT_EQ(raw[i], 0xA5);
    }
    record_->close(h);

    SoundInfo info{};
    h = openBytes({0, 0, 0, 0}, &info);  // four bytes that are not "GYMX": a plain song
    ASSERT_NE(h, nullptr);
    // Each zero byte ends a frame: 4 * 1000 / 60 = 66.67, truncated to 66.
    EXPECT_EQ(info.lengthMs, 66u);
    record_->close(h);
}

TEST_F(Module, FailedOpensLeaveSoundInfoAlone) {
    std::vector<uint8_t> truncated = GymWriter::header(0, 0);
    truncated.resize(200);
    std::vector<uint8_t> corrupt = GymWriter::header(0, 64);
    corrupt.insert(corrupt.end(), 16, uint8_t{0x33});
    const std::vector<std::vector<uint8_t>> buffers = {{}, {0}, {0, 0}, {0, 0, 0}, truncated, corrupt};
    for (const auto& bytes : buffers) {
        SoundInfo info;
        std::memset(&info, 0x5A, sizeof info);
        const std::vector<uint8_t> empty(4, 0);
        // An empty vector's data() may be null, so a real pointer goes with size 0; this way the
        // size is what gets refused. The null pointer has its own case below.
        EXPECT_EQ(record_->openFromBuffer(bytes.empty() ? empty.data() : bytes.data(),
                                          static_cast<uint32_t>(bytes.size()), &info),
                  nullptr)
            << bytes.size();
        // Offsets 0 and 28 are the first and last words of the 32-byte record.
        EXPECT_EQ(wordAt(reinterpret_cast<const uint8_t*>(&info), 0), 0x5A5A5A5Au);
        EXPECT_EQ(wordAt(reinterpret_cast<const uint8_t*>(&info), 28), 0x5A5A5A5Au);
    }
    const std::vector<uint8_t> fine = toneSong(3);
    EXPECT_EQ(openBytes(fine, nullptr), nullptr);
    SoundInfo info;
    // Filled once for all the failing opens that follow; the check at the end of the test would
    // show a length written by any of them.
    std::memset(&info, 0x5A, sizeof info);
    EXPECT_EQ(record_->openFromBuffer(nullptr, 100, &info), nullptr);

    const std::string dir = ::testing::TempDir();
    const std::string tiny = dir + "quorv_module_tiny.gym";
    std::FILE* f = std::fopen(tiny.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("abc", f);
    std::fclose(f);
    for (const std::string& path : {dir + "quorv_module_missing.gym", tiny}) {
        EXPECT_EQ(record_->open(path.c_str(), &info), nullptr) << path;
    }
    EXPECT_EQ(record_->open(tiny.c_str(), nullptr), nullptr);
    // A sparse file of 4 GiB + 4 bytes is not taken as the 4-byte song its size modulo 2^32 names.
    if (growPast4GiB(tiny, 4)) {
        EXPECT_EQ(record_->open(tiny.c_str(), &info), nullptr);
    }
    std::remove(tiny.c_str());
    EXPECT_EQ(wordAt(reinterpret_cast<const uint8_t*>(&info), 12), 0x5A5A5A5Au);
}

TEST_F(Module, OpenFromPathPlaysLikeFromMemory) {
    const std::vector<uint8_t> bytes = GymWriter().psg(0x80).psg(0x10).psg(0x90).endFrame(3).packed(1);
    const std::string path = ::testing::TempDir() + "quorv_module_song.gym";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    SoundInfo a{}, b{};
    QuorvHandle fromPath = record_->open(path.c_str(), &a);
    QuorvHandle fromMemory = openBytes(bytes, &b);
    // Removed before the asserts, which return from the test on failure and would leave the file
    // behind.
    std::remove(path.c_str());
    ASSERT_NE(fromPath, nullptr);
    ASSERT_NE(fromMemory, nullptr);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    // Two open songs, rendered interleaved, do not disturb each other.
    EXPECT_EQ(renderBytes(fromPath, 50000), renderBytes(fromMemory, 50000));
    // The first call took 50000 bytes, or 12500 pairs: 17 frames and 5 pairs. This one therefore
    // starts inside a frame, and 3333 is not a multiple of 4.
    EXPECT_EQ(renderBytes(fromPath, 3333), renderBytes(fromMemory, 3333));
    record_->close(fromPath);
    record_->close(fromMemory);
    record_->close(nullptr);
}

TEST_F(Module, RenderCountsWholePairs) {
    SoundInfo info{};
    QuorvHandle h = openBytes(toneSong(2), &info);
    QuorvHandle reference = openBytes(toneSong(2), &info);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(reference, nullptr);
    uint8_t buffer[8];
    for (uint32_t bytes = 0; bytes < 4; ++bytes) {
        EXPECT_EQ(record_->render(h, buffer, bytes), 0u) << bytes;  // and the song stays where it was
    }
    std::memset(buffer, 0xEE, sizeof buffer);
    // Seven bytes hold one whole pair of 4; the byte after it must keep its fill.
    EXPECT_EQ(record_->render(h, buffer, 7), 4u);
    EXPECT_EQ(buffer[4], 0xEE);
    EXPECT_EQ(record_->render(nullptr, buffer, 8), 0u);
    std::vector<uint8_t> rest = renderBytes(h, 10000);
    const std::vector<uint8_t> whole = renderBytes(reference, 10000);
    EXPECT_EQ(whole.size(), 2u * 2940);  // the song ends during the call
    EXPECT_EQ(rest.size(), 2u * 2940 - 4);
    // Putting the first pair back in front must give the reference song exactly, which shows that
    // the calls returning 0 consumed nothing.
    rest.insert(rest.begin(), buffer, buffer + 4);
    EXPECT_EQ(rest, whole);
    EXPECT_EQ(record_->render(h, buffer, 8), 0u);  // ended: 0 until a seek
    record_->close(h);
    record_->close(reference);
}

TEST_F(Module, SetPositionReportsThePositionReached) {
    SoundInfo info{};
    QuorvHandle h = openBytes(toneSong(120), &info);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(record_->setPosition(nullptr, 1000), 0u);
    EXPECT_EQ(record_->setPosition(h, 0), 33u);  // back to the start, then two frames in
    // 1000 ms is frame 60, and the position reported is one frame further: 61 * 1000 / 60 = 1016.
    // Likewise 500 ms gives 31 frames, 516 ms.
    EXPECT_EQ(record_->setPosition(h, 1000), 1016u);
    EXPECT_EQ(record_->setPosition(h, 500), 516u);
    EXPECT_EQ(record_->setPosition(h, 0xFFFFFFFFu), 2000u);  // past the end: the end, 120 frames
    uint8_t buffer[16];
    EXPECT_EQ(record_->render(h, buffer, sizeof buffer), 0u);
    EXPECT_EQ(record_->setPosition(h, 1990), 2000u);  // frame 119, the last one, and past it
    // The seek reported 2000 ms, the same as the seek past the end, yet one frame is still to be
    // rendered here, where the other left none. A null buffer still advances the song: 2940 bytes
    // are counted and the next call returns 0.
    EXPECT_EQ(record_->render(h, nullptr, 4000), 2940u);
    EXPECT_EQ(record_->render(h, buffer, sizeof buffer), 0u);
    record_->close(h);
}

}  // namespace
}  // namespace quorv::test
