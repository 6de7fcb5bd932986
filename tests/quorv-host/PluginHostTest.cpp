// The test host's own checks: each broken promise of a module must be caught, or a module that
// breaks it would pass the bit-identity runs unnoticed. A fake module, switchable per case, stands
// in for the real one.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "PluginHost.hpp"

namespace quorv {
namespace {

// How the fake module misbehaves; reset before every case.
struct FakeModule {
    bool openWritesInfoOnFailure = false;
    uint32_t frameBytes = 2940;
    uint32_t songBytes = 100;   // PCM the song has in all
    // Counts real song bytes only, so it never exceeds songBytes and the subtraction in fakeRender
    // cannot wrap.
    uint32_t delivered = 0;
    // Changes the returned count alone; no bytes are written for it.
    int extraBytes = 0;         // added to every render result
    bool writePastResult = false;
    bool renderAfterEnd = false;
    bool shortCallWrites = false;
};
// The entry points are plain functions with fixed parameters, so they reach their settings through
// this one object.
FakeModule fake;

// Refuses the path "missing" and opens any other. The handle is the address of the global, so
// fakeClose has nothing to release.
HostHandle QUORV_HOST_CALL fakeOpen(const char* path, HostSoundInfo* info) {
    if (std::strcmp(path, "missing") == 0) {
        // One changed field is enough to break the rule that a failed open leaves the information
        // untouched.
        if (fake.openWritesInfoOnFailure) info->sampleRate = 44100;
        return nullptr;
    }
    *info = HostSoundInfo{44100, 2, 16, 1234, 1, fake.frameBytes, 1, 0};
    return &fake;
}

HostHandle QUORV_HOST_CALL fakeOpenFromBuffer(const uint8_t*, uint32_t, HostSoundInfo* info) {
    return fakeOpen("song", info);
}

void QUORV_HOST_CALL fakeClose(HostHandle) {}

uint32_t QUORV_HOST_CALL fakeRender(HostHandle, void* buffer, uint32_t bytes) {
    auto* out = static_cast<uint8_t*>(buffer);
    if (bytes < 4) {
        if (fake.shortCallWrites && bytes > 0) out[0] = 1;
        return 0;
    }
    uint32_t left = fake.songBytes - fake.delivered;
    // Whole pairs only: a request for 7 bytes gets 7 / 4 * 4 = 4.
    uint32_t n = std::min(bytes / 4 * 4, left);
    // The extra pair fits the buffer, since requests under 4 bytes have returned above.
    if (n == 0 && fake.renderAfterEnd) n = 4;
    // Each byte is the low 8 bits of its place in the song, so a lost or repeated block shows in
    // the values.
    for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(fake.delivered + i);
    // Stays inside the buffer but lies beyond the returned count. The value is 0, so it shows only
    // where the buffer held something else before the call.
    if (fake.writePastResult && n < bytes) out[n] = 0;
    fake.delivered += std::min(n, left);
    return static_cast<uint32_t>(static_cast<int>(n) + fake.extraBytes);
}

uint32_t QUORV_HOST_CALL fakeSetPosition(HostHandle, uint32_t) { return 0; }

// Gives the deinitModule case a non-null pointer.
void QUORV_HOST_CALL fakeDeinit() {}

// The null pointer ends the list.
const char* const kExtensions[] = {".gym", nullptr};

// The baseline that checkRecord accepts. A case spoils one field of a fresh copy, so the complaint
// can come from that field alone.
HostModuleRecord goodRecord() {
    return HostModuleRecord{100, 0, "credit", "QUORV.DLL", kExtensions, 1, nullptr, nullptr,
                            fakeOpen, fakeOpenFromBuffer, fakeClose, fakeRender, fakeSetPosition};
}

class PluginHostTest : public ::testing::Test {
protected:
    void SetUp() override { fake = FakeModule{}; }
};

TEST_F(PluginHostTest, RecordMismatchesAreNamed) {
    // Static, so the lambda can name it without a capture.
    static const char* const kTwoExtensions[] = {".gym", ".vgm", nullptr};
    struct Case {
        const char* expectedWords;
        std::function<void(HostModuleRecord&)> spoil;
    };
    const Case cases[] = {
        {"apiVersion", [](HostModuleRecord& r) { r.apiVersion = 101; }},
        {"moduleVersion", [](HostModuleRecord& r) { r.moduleVersion = 1; }},
        {"creditText", [](HostModuleRecord& r) { r.creditText = ""; }},
        {"creditText", [](HostModuleRecord& r) { r.creditText = "two\nlines"; }},
        {"description", [](HostModuleRecord& r) { r.description = "quorv.dll"; }},
        {"extensions", [](HostModuleRecord& r) { r.extensions = kTwoExtensions; }},
        {"extensions", [](HostModuleRecord& r) { r.extensions = nullptr; }},
        {"multiOpen", [](HostModuleRecord& r) { r.multiOpen = 0; }},
        {"initModule", [](HostModuleRecord& r) { r.deinitModule = fakeDeinit; }},
        {"entry point", [](HostModuleRecord& r) { r.setPosition = nullptr; }},
    };
    HostModuleRecord good = goodRecord();
    // The unspoiled record must pass first, or the mismatches below would prove nothing.
    EXPECT_EQ(PluginHost(good).checkRecord(), "");
    for (const Case& c : cases) {
        HostModuleRecord record = goodRecord();
        c.spoil(record);
        EXPECT_NE(PluginHost(record).checkRecord().find(c.expectedWords), std::string::npos) << c.expectedWords;
    }
}

TEST_F(PluginHostTest, OpenChecksTheSoundInformation) {
    HostModuleRecord record = goodRecord();
    PluginHost host(record);
    HostSoundInfo info{};
    std::string problem;
    ASSERT_NE(host.openMemory({1, 2, 3, 4}, info, &problem), nullptr);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(info.lengthMs, 1234u);

    EXPECT_EQ(host.openPath("missing", info, &problem), nullptr);
    EXPECT_EQ(problem, "") << "a refused song is not a fault of the module";

    // Stays on for the rest of the test, but affects only the path "missing".
    fake.openWritesInfoOnFailure = true;
    EXPECT_EQ(host.openPath("missing", info, &problem), nullptr);
    EXPECT_NE(problem.find("failed open wrote"), std::string::npos);

    problem.clear();
    fake.frameBytes = 2941;
    // 2941 is not a whole number of 4-byte pairs. The song still opens: the fault is told through
    // problem, not by a null handle.
    EXPECT_NE(host.openPath("song", info, &problem), nullptr);
    EXPECT_NE(problem.find("frameBytes is 2941"), std::string::npos);
}

TEST_F(PluginHostTest, PullGathersTheWholeSongInOddBlocks) {
    HostModuleRecord record = goodRecord();
    PcmPull pull(record, &fake, 7);
    // A call for less than a pair returns 0, as a call at the end does. Taking the probe for the
    // end would leave fewer than 100 bytes.
    pull.setProbeShortCalls(true);
    std::vector<uint8_t> pcm;
    std::string problem;
    while (!pull.ended()) ASSERT_TRUE(pull.pull(1000, pcm, &problem)) << problem;
    ASSERT_EQ(pcm.size(), 100u);
    // The song is shorter than 256 bytes, so no two bytes are equal and any block out of place is
    // seen.
    for (size_t i = 0; i < pcm.size(); ++i) ASSERT_EQ(pcm[i], static_cast<uint8_t>(i));
}

TEST_F(PluginHostTest, PullCatchesRenderFaults) {
    struct Case {
        const char* expectedWords;
        std::function<void()> spoil;
    };
    // The 100-byte song ends within the first block, so the first case returns 102 for 100 bytes
    // written. In the second, a 4096-byte request returns 4100.
    const Case cases[] = {
        {"returned", [] { fake.extraBytes = 2; }},
        {"returned", [] {
             fake.songBytes = 100000;  // a full block, and then a pair more than asked
             fake.extraBytes = 4;
         }},
        {"wrote past", [] { fake.writePastResult = true; }},
        {"went on after", [] { fake.renderAfterEnd = true; }},
        {"less than a pair", [] { fake.shortCallWrites = true; }},
    };
    HostModuleRecord record = goodRecord();
    for (const Case& c : cases) {
        // SetUp runs once for the whole test, so each case needs its own reset, before spoil,
        // whose setting it would otherwise erase.
        fake = FakeModule{};
        c.spoil();
        PcmPull pull(record, &fake, 4096);
        pull.setProbeShortCalls(true);
        std::vector<uint8_t> pcm;
        std::string problem;
        bool ok = true;
        // Some faults appear only in calls made after the song's last byte, hence up to three
        // pulls. Stopping at the first failure keeps its message in problem.
        for (int call = 0; call < 3 && ok; ++call) ok = pull.pull(4096, pcm, &problem);
        EXPECT_FALSE(ok) << c.expectedWords;
        EXPECT_NE(problem.find(c.expectedWords), std::string::npos) << problem;
    }
}

}  // namespace
}  // namespace quorv
