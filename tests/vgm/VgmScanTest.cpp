#include "vgm/VgmScan.hpp"

#include <gtest/gtest.h>

#include "vgm/VgmWriter.hpp"

namespace quorv {
namespace {

using Bytes = std::vector<uint8_t>;

struct Scanned {
    Bytes file;
    VgmHeader header;
    PcmBanks banks;
    VgmScan scan;
};

std::unique_ptr<Scanned> scanOf(Bytes file) {
    auto s = std::make_unique<Scanned>();
    s->file = std::move(file);
    EXPECT_EQ(VgmHeader::parse(s->file.data(), s->file.size(), s->header), VgmHeaderError::None);
    s->scan = VgmScan::walk(s->file.data(), s->file.size(), s->header, s->banks);
    return s;
}

bool hasNote(const VgmScan& scan, const std::string& part) {
    for (const std::string& note : scan.notes) {
        if (note.find(part) != std::string::npos) return true;
    }
    return false;
}

// Every defined command is stepped over by its length: a stream of one of each, then a wait, ends
// on its end command with the wait counted.
TEST(VgmScan, StepsOverEveryCommandByItsLength) {
    for (int command = 0; command < 256; ++command) {
        const auto c = static_cast<uint8_t>(command);
        const uint32_t length = vgmCommandLength(c, 0x171);
        if (length == 0 || c == kVgmEnd || c == kVgmDataBlock) continue;
        Bytes bytes(length, 0x66);  // operands of 0x66: a wrong length stops the walk early
        bytes[0] = c;
        if (c == kVgmPcmRamWrite) bytes[1] = 0x66;
        const auto s = scanOf(VgmWriter().raw(bytes).wait(1000).bytes());
        SCOPED_TRACE(testing::Message() << std::hex << "command 0x" << command);
        EXPECT_EQ(s->scan.endReason, VgmEnd::EndCommand);
        EXPECT_EQ(s->scan.totalSamples, 1000u + vgmCommandWait(bytes.data()));
        EXPECT_EQ(s->scan.end, s->file.size() - 1);
    }
}

TEST(VgmScan, ReservedCommandsTookOneByteUpTo160) {
    // 0x41 aa bb, then a one-sample wait 0x70: in 1.60 0x41 takes one byte, so bb is the next command.
    const Bytes body = {0x41, 0x00, 0x70, 0x70};
    EXPECT_EQ(scanOf(VgmWriter().version(0x160).raw(body).bytes())->scan.totalSamples, 2u);
    EXPECT_EQ(scanOf(VgmWriter().version(0x161).raw(body).bytes())->scan.totalSamples, 1u);
}

TEST(VgmScan, DamageEndsTheCommands) {
    struct Case {
        const char* what;
        Bytes body;
        bool ended;  // with 0x66 after the body
        VgmEnd reason;
        uint32_t end;  // from the command start
        uint64_t samples;
        const char* note;
    };
    const Case cases[] = {
        {"undefined", {0x70, 0x2B, 0x70}, true, VgmEnd::Undefined, 1, 1, "undefined command 0x2B at 0x101"},
        {"0x64", {0x64, 0x70}, true, VgmEnd::Undefined, 0, 0, "undefined command 0x64"},
        {"cut in a write",
         {0x70, 0x52, 0x28},
         false,
         VgmEnd::CutShort,
         1,
         1,
         "ends inside the command at 0x101"},
        {"cut in a wait", {0x61, 0x10}, false, VgmEnd::CutShort, 0, 0, "ends inside"},
        {"block past the end",
         {0x67, 0x66, 0x00, 0x10, 0, 0, 0, 1, 2},
         false,
         VgmEnd::BlockPastEnd,
         0,
         0,
         "past the file's end"},
        {"block size 2^31 - 1",
         {0x67, 0x66, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
         false,
         VgmEnd::BlockPastEnd,
         0,
         0,
         "past"},
        {"block without 0x66",
         {0x67, 0x00, 0x00, 0, 0, 0, 0, 0x70},
         true,
         VgmEnd::BadBlock,
         0,
         0,
         "lacks its 0x66"},
        {"no end command", {0x70, 0x71}, false, VgmEnd::EndOfFile, 2, 3, "without an end command"},
    };
    for (const Case& c : cases) {
        VgmWriter writer;
        writer.raw(c.body);
        if (c.ended) writer.end();
        Bytes file = writer.bytes();
        if (!c.ended) file.pop_back();  // the writer's own 0x66
        const auto s = scanOf(file);
        EXPECT_EQ(s->scan.endReason, c.reason) << c.what;
        EXPECT_EQ(s->scan.end, 0x100 + c.end) << c.what;
        EXPECT_EQ(s->scan.totalSamples, c.samples) << c.what;
        EXPECT_TRUE(hasNote(s->scan, c.note))
            << c.what << ": " << (s->scan.notes.empty() ? "" : s->scan.notes.back());
    }
}

TEST(VgmScan, LoopIsCheckedAgainstTheCommands) {
    struct Case {
        const char* what;
        uint32_t loopOffset;  // relative to the command start; 0: the writer's
        bool loops;
        const char* note;
    };
    // Commands: 0x100 wait 10 (0x79), 0x101 write 0x52 28 00, 0x104 wait 0x61 (20), 0x107 wait 1
    // (0x70), 0x108 0x66.
    const Case cases[] = {
        {"at a command", 1, true, nullptr},
        {"inside a command", 2, false, "falls inside a command"},
        {"at the end command", 8, false, "outside the commands"},
        {"past the end", 0x1000, false, "outside the commands"},
        {"in the header", static_cast<uint32_t>(-0x20), false, "outside the commands"},
        {"no wait after it", 7, false, "waits no sample"},
    };
    for (const Case& c : cases) {
        VgmWriter writer;
        writer.wait(10).fm0(0x28, 0x00).raw({0x61, 20, 0}, 20).raw({0x70}, 1);
        // The loop offset field is relative to itself (0x1C).
        writer.headerWord(kVgmLoopOffset, 0x100 + c.loopOffset - kVgmLoopOffset);
        Bytes file = writer.bytes();
        if (std::string(c.what) == "no wait after it") {
            file[0x107] = 0x50;  // the last wait becomes a write of the end command's byte
            file.push_back(0x66);
        }
        const auto s = scanOf(file);
        EXPECT_EQ(s->scan.loopOffset != 0, c.loops) << c.what;
        if (c.loops) {
            EXPECT_EQ(s->scan.loopStartSample, 10u) << c.what;
            EXPECT_EQ(s->scan.loopSamples(), 21u) << c.what;
            EXPECT_TRUE(hasNote(s->scan, "the header gives the loop 0 samples")) << c.what;
        } else {
            EXPECT_TRUE(hasNote(s->scan, c.note)) << c.what;
        }
    }
}

TEST(VgmScan, TotalsPastTwoToThe32AndTheHeaderDisagreeing) {
    VgmWriter writer;
    for (int i = 0; i < 70000; ++i) writer.raw({0x61, 0xFF, 0xFF}, 0xFFFF);
    const auto s = scanOf(writer.bytes());
    EXPECT_EQ(s->scan.totalSamples, uint64_t{70000} * 0xFFFF);
    EXPECT_GT(s->scan.totalSamples, uint64_t{UINT32_MAX});
    EXPECT_TRUE(hasNote(s->scan, "the commands' count is used"));
    EXPECT_FALSE(hasNote(scanOf(VgmWriter().wait(5).bytes())->scan, "the commands' count is used"));
}

TEST(VgmScan, CountsEachChipsCommandsAndFillsTheBanks) {
    VgmWriter writer;
    writer.dataBlock(0x00, {1, 2, 3}).dataBlock(0x81, {9, 9}).dataBlock(0x00, {4});
    writer.psg(0x9F).psgStereo(0xFF).fm0(0x28, 0).fm1(0x30, 1).opll(0x30, 0x10).dacWait(1);
    writer.raw({0xA0, 0x07, 0x38}).raw({0x31, 0x00}).raw({0xA2, 0x28, 0x00}).raw({0x30, 0x9F});
    writer.streamSetup(0, 0x02, 0, 0x2A).streamStart(0, 0, 1, 1).streamSetup(1, 0x12, 0, 0).streamStop(1);
    writer.raw({0x54, 0x08, 0x00}).raw({0xB4, 0x00, 0x00}).raw({0xE1, 0, 0, 0, 0});
    const auto s = scanOf(writer.bytes());
    const VgmScan& scan = s->scan;
    EXPECT_EQ(scan.commands[0], 2u);  // 0x50, 0x4F
    EXPECT_EQ(scan.commands[1], 1u);
    EXPECT_EQ(scan.commands[2], 5u);  // 0x52, 0x53, 0x8n and two stream commands
    EXPECT_EQ(scan.secondCommands[0], 1u);
    EXPECT_EQ(scan.secondCommands[2], 1u);
    EXPECT_EQ(scan.commands[vgmchip::kAy8910], 4u);  // 0xA0, 0x31, and the stream of chip 0x12
    EXPECT_EQ(scan.commands[vgmchip::kYm2151], 1u);
    EXPECT_EQ(scan.commands[vgmchip::kNesApu], 1u);
    EXPECT_EQ(scan.commands[vgmchip::kC352], 1u);
    EXPECT_EQ(scan.dataBlocks, 3u);
    EXPECT_EQ(s->banks.bank(0), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(scan.endReason, VgmEnd::EndCommand);
}

// The tags bound the commands: a song without its end command stops before its GD3 block.
TEST(VgmScan, TagsBoundTheCommands) {
    Bytes file = VgmWriter().wait(10).gd3({"t"}).bytes();
    file[0x101] = 0x70;  // the end command becomes a wait
    const auto s = scanOf(file);
    EXPECT_EQ(s->scan.endReason, VgmEnd::EndOfFile);
    EXPECT_EQ(s->scan.totalSamples, 11u);
}

}  // namespace
}  // namespace quorv
