// Out of memory at every allocation an open makes. This test binary replaces the global
// allocation operators with counting ones that can be told to fail the nth request, and drives
// the module's entry points (compiled in) through kmp_GetTestModule. Each failure must either
// fail the open with everything released, or, inside a chip, leave that chip silent while the
// song plays on; nothing is left allocated after close. The OPL2 engine's storage comes from its
// own allocator, which has a failure hook of its own.
#if defined(__GNUC__) && !defined(__clang__)
// The replaced operators below pair malloc with free; gcc sees the free inlined into a delete.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "fmopl/OplSharedTables.hpp"
#include "gym/GymWriter.hpp"
#include "module/ModuleRecord.hpp"

namespace {

bool counting = false;
long requests = 0;  // requests seen while counting
long failAt = 0;    // the request (1-based) that fails; 0 = none
long live = 0;      // blocks allocated and not yet freed

void* allocate(std::size_t size) {
    if (counting && ++requests == failAt) {
        return nullptr;
    }
    void* p = std::malloc(size != 0 ? size : 1);
    if (p != nullptr) {
        ++live;
    }
    return p;
}

void release(void* p) {
    if (p != nullptr) {
        --live;
        std::free(p);
    }
}

}  // namespace

void* operator new(std::size_t size) {
    if (void* p = allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace quorv::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Every chip written, DAC included, in the packed form so that the unpack buffer is allocated too.
Bytes everyChipSong(bool withOpll) {
    GymWriter b;
    b.fm(0x2B, 0x80).fm(0x2A, 0xC0).fm(0xB4, 0xC0).psg(0x84).psg(0x12).psg(0x92);
    if (withOpll) {
        b.opll(0x30, 0x10).opll(0x10, 0x90).opll(0x20, 0x1C);
    }
    b.endFrame(4);
    return b.packed(1);
}

const ModuleRecord& module() { return *kmp_GetTestModule(); }

QuorvHandle openCounted(const Bytes& song, SoundInfo* info, long failing) {
    requests = 0;
    failAt = failing;
    counting = true;
    QuorvHandle h = module().openFromBuffer(song.data(), static_cast<uint32_t>(song.size()), info);
    counting = false;
    failAt = 0;
    return h;
}

std::vector<uint8_t> renderFrames(QuorvHandle h, uint32_t frames) {
    std::vector<uint8_t> pcm(frames * 2940u);
    pcm.resize(module().render(h, pcm.data(), static_cast<uint32_t>(pcm.size())));
    return pcm;
}

TEST(AllocationFailure, EveryFailedAllocationOfAnOpenReleasesEverything) {
    const Bytes song = everyChipSong(true);
    SoundInfo info{};
    // Once, so that tables built at the first open are in place before anything is counted.
    module().close(openCounted(song, &info, 0));
    const long allocations = requests;
    ASSERT_GE(allocations, 6) << "the player, three chips, the song copy and the unpacked stream";

    long failedOpens = 0;
    for (long n = 1; n <= allocations; ++n) {
        const long before = live;
        SoundInfo untouched{};
        untouched.lengthMs = 12345;
        QuorvHandle h = openCounted(song, &untouched, n);
        ASSERT_GE(requests, n) << "the open stopped asking before its " << n << "th allocation";
        if (h == nullptr) {
            ++failedOpens;
            EXPECT_EQ(untouched.lengthMs, 12345u) << "allocation " << n;
            // An open stops at its first failure: a chip that cannot be created leaves the
            // chips after it uncreated.
            EXPECT_EQ(requests, n) << "allocation " << n << " failed, yet the open went on allocating";
        } else {
            // A chip that lost its storage is silent, but the song plays its frames.
            EXPECT_EQ(renderFrames(h, 2).size(), 2u * 2940) << "allocation " << n;
            module().close(h);
        }
        EXPECT_EQ(live, before) << "allocation " << n << " left blocks behind";
        EXPECT_EQ(OplSharedTables::referenceCount, 0) << "allocation " << n;
    }
    // Only storage inside a chip may fail without failing the open.
    EXPECT_GE(failedOpens, allocations - 1);
}

TEST(AllocationFailure, PlayingAndSeekingAllocateNothing) {
    const Bytes song = everyChipSong(true);
    SoundInfo info{};
    QuorvHandle h = openCounted(song, &info, 0);
    ASSERT_NE(h, nullptr);
    std::vector<uint8_t> pcm(3 * 2940 + 6);
    requests = 0;
    counting = true;
    const uint32_t rendered = module().render(h, pcm.data(), static_cast<uint32_t>(pcm.size()));
    const uint32_t forward = module().setPosition(h, 50);
    const uint32_t back = module().setPosition(h, 0);  // replays from the start: a playback reset
    const uint32_t more = module().render(h, pcm.data(), 2940);
    counting = false;
    EXPECT_EQ(rendered, 3u * 2940 + 4);
    EXPECT_EQ(forward, 66u);
    EXPECT_EQ(back, 33u);
    EXPECT_EQ(more, 2940u);
    EXPECT_EQ(requests, 0);
    module().close(h);
}

TEST(AllocationFailure, AYm2413WithoutItsEngineIsSilentAndTheSongPlays) {
    const Bytes withOpll = everyChipSong(true);
    const Bytes withoutOpll = everyChipSong(false);
    SoundInfo info{};
    QuorvHandle plain = openCounted(withoutOpll, &info, 0);
    ASSERT_NE(plain, nullptr);
    const std::vector<uint8_t> expected = renderFrames(plain, 4);
    module().close(plain);
    QuorvHandle full = openCounted(withOpll, &info, 0);
    ASSERT_NE(full, nullptr);
    ASSERT_NE(renderFrames(full, 4), expected) << "the YM2413 note must be heard when its engine exists";
    module().close(full);

    // The engine's storage and its shared tables: every one of those requests in turn.
    for (int n = 1;; ++n) {
        ASSERT_LE(n, 16);
        const long before = live;
        OplSharedTables::failAllocation(n);
        QuorvHandle h = module().openFromBuffer(withOpll.data(), static_cast<uint32_t>(withOpll.size()), &info);
        OplSharedTables::failAllocation(0);
        ASSERT_NE(h, nullptr) << "allocation " << n;
        const bool engineMade = OplSharedTables::referenceCount == 1;
        const bool silent = renderFrames(h, 4) == expected;
        module().close(h);
        EXPECT_EQ(live, before);
        EXPECT_EQ(OplSharedTables::referenceCount, 0);
        if (engineMade) {
            EXPECT_GT(n, 1);
            break;
        }
        EXPECT_TRUE(silent) << "allocation " << n << ": the YM2413 without its engine must be silent";
    }
}

}  // namespace
}  // namespace quorv::test
