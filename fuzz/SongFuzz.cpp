// Fuzz target: a song file of arbitrary bytes, opened and played through the module's record as a
// host would (kmp_GetTestModule, openFromBuffer, render, setPosition, close).
//
// Input layout: the song file first, then a tail of control bytes, then one byte whose low five
// bits give the tail's length. The control bytes are a little program of renders in block sizes
// they choose (any byte count, odd ones and 0-3 included) and seeks in between. Every input plays
// at most kFrameBudget frames, so one run stays short whatever the song holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "host/ModuleRecord.hpp"

namespace {

constexpr uint32_t kFrameBudget = 48;
constexpr uint32_t kFrameBytes = 2940;
constexpr uint32_t kBlockLimit = 3 * kFrameBytes;

uint32_t word(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// A song loops when its header states a loop frame; a seek far past the end of such a song
// interprets every frame up to the target, so those seeks are kept near the reported length.
bool mayLoop(const uint8_t* song, size_t size) {
    return size >= 428 && word(song) == 0x584D5947u && word(song + 420) != 0;
}

// A broken promise of the entry points: stop here so that the fuzzer keeps the input.
[[noreturn]] void fail() { __builtin_trap(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const ModuleRecord* record = kmp_GetTestModule();
    size_t controlSize = 0;
    size_t songSize = size;
    if (size > 0) {
        controlSize = data[size - 1] & 31u;
        if (controlSize > size - 1) {
            controlSize = size - 1;
        }
        songSize = size - 1 - controlSize;
    }
    const uint8_t* control = data + songSize;

    // The host's buffer may be anything; a song opened from it must not depend on it afterwards.
    std::vector<uint8_t> song(data, data + songSize);
    SoundInfo info{};
    QuorvHandle h = record->openFromBuffer(song.data(), static_cast<uint32_t>(songSize), &info);
    song.assign(song.size(), 0xA5);
    if (h == nullptr) {
        return 0;
    }
    if (info.sampleRate != 44100 || info.channels != 2 || info.frameBytes != kFrameBytes) {
        fail();
    }
    const bool loops = mayLoop(data, songSize);

    std::vector<uint8_t> pcm(kBlockLimit + 1);
    uint32_t budget = kFrameBudget * kFrameBytes;
    size_t at = 0;
    auto next = [&]() -> uint32_t { return at < controlSize ? control[at++] : 0u; };
    bool ended = false;
    do {
        const uint32_t op = next();
        if ((op & 3u) == 3u) {
            // Seek: within the song's length (plus a little), or anywhere for a song that cannot loop.
            const uint32_t raw = next() | (next() << 8) | (next() << 16) | (next() << 24);
            const uint32_t span = info.lengthMs + 2000u;
            const uint32_t ms = (loops || (op & 4u) != 0) ? raw % span : raw;
            record->setPosition(h, ms);
            ended = false;
            budget = budget > kFrameBytes ? budget - kFrameBytes : 0;
            continue;
        }
        uint32_t bytes = op == 0 ? 4096u : ((next() | (next() << 8)) % kBlockLimit);
        if (bytes > budget) {
            bytes = budget;
        }
        const uint32_t written = record->render(h, (op & 8u) != 0 ? nullptr : pcm.data(), bytes);
        // A render hands out whole pairs, never more than asked; a short one means the song ended.
        if (written > bytes || written % 4 != 0) {
            fail();
        }
        if (ended && written != 0) {
            fail();
        }
        ended = ended || written < bytes - bytes % 4;
        budget -= bytes;
    } while (budget > 0 && !(at >= controlSize && ended));

    record->close(h);
    return 0;
}
