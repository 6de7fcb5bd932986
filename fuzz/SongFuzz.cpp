// Fuzz target: a song file of arbitrary bytes, opened and played through the module's record as a
// host would (kmp_GetTestModule, openFromBuffer, render, setPosition, close), or, when the control
// bytes ask for it, through the C++ Song interface with a loop limit (the fade-out), chip mutes
// and the clamp, as our host program plays songs.
//
// Input layout: the song file first, then a tail of control bytes, then one byte whose low five
// bits give the tail's length and whose bit 7 picks the Song interface. The control bytes are a
// little program of renders in block sizes they choose (any byte count, odd ones and 0-3
// included) and seeks in between. Every input plays at most kFrameBudget frames, so one run stays
// short whatever the song holds.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/ModuleRecord.hpp"
#include "player/Song.hpp"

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

// The song under test behind one face: the module's handle or a Song.
class Target {
public:
    explicit Target(bool api) : api_(api) {}
    ~Target() {
        if (handle_ != nullptr) {
            record()->close(handle_);
        }
    }
    // The caller's bytes are overwritten after the open: the song must not depend on them.
    bool open(std::vector<uint8_t>& bytes, SoundInfo& info) {
        if (api_) {
            song_ = quorv::Song::openMemory(bytes.data(), bytes.size());
            if (song_) {
                info.sampleRate = 44100;
                info.channels = 2;
                info.frameBytes = kFrameBytes;
                info.lengthMs = song_->facts().lengthMs;
            }
        } else {
            handle_ = record()->openFromBuffer(bytes.data(), static_cast<uint32_t>(bytes.size()), &info);
        }
        bytes.assign(bytes.size(), 0xA5);
        return handle_ != nullptr || song_ != nullptr;
    }
    uint32_t render(uint8_t* out, uint32_t bytes) {
        if (api_) {
            return 4 * song_->render(reinterpret_cast<int16_t*>(out), bytes / 4);
        }
        return record()->render(handle_, out, bytes);
    }
    uint32_t seek(uint32_t ms) {
        if (api_) {
            return song_->seekMs(ms);
        }
        return record()->setPosition(handle_, ms);
    }
    // Song interface only: loop limit, mutes and the clamp, as a host program sets them.
    void configure(uint32_t value) {
        if (!api_) {
            return;
        }
        if ((value & 0x80u) != 0) {
            loopLimit_ = value & 3u;
            song_->setLoopLimit(loopLimit_);
        }
        song_->setMuted(value & 7u);
        song_->setClamp((value & 8u) != 0);
    }
    // A looped song without a loop limit plays for ever; with one, it ends after its fade.
    bool endless() const { return loopLimit_ == 0; }

private:
    static const ModuleRecord* record() {
        static const ModuleRecord* r = kmp_GetTestModule();
        return r;
    }
    bool api_;
    uint32_t loopLimit_ = 0;
    QuorvHandle handle_ = nullptr;
    std::unique_ptr<quorv::Song> song_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t controlSize = 0;
    size_t songSize = size;
    bool api = false;
    if (size > 0) {
        controlSize = data[size - 1] & 31u;
        api = (data[size - 1] & 0x80u) != 0;
        if (controlSize > size - 1) {
            controlSize = size - 1;
        }
        songSize = size - 1 - controlSize;
    }
    const uint8_t* control = data + songSize;

    std::vector<uint8_t> song(data, data + songSize);
    SoundInfo info{};
    Target target(api);
    if (!target.open(song, info)) {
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
            const uint32_t ms = ((loops && target.endless()) || (op & 4u) != 0) ? raw % span : raw;
            const uint32_t reached = target.seek(ms);
            ended = false;
            if (!loops) {
                // A song that cannot loop reports its end as its length: no seek goes beyond it,
                // and one more than a frame past it ends the song there.
                if (reached > info.lengthMs) {
                    fail();
                }
                if (uint64_t{ms} >= uint64_t{info.lengthMs} + 17) {
                    if (reached != info.lengthMs) {
                        fail();
                    }
                    ended = true;
                }
            }
            budget = budget > kFrameBytes ? budget - kFrameBytes : 0;
            continue;
        }
        if ((op & 0xF3u) == 0x02u) {
            target.configure(next());
            continue;
        }
        uint32_t bytes = op == 0 ? 4096u : ((next() | (next() << 8)) % kBlockLimit);
        if (bytes > budget) {
            bytes = budget;
        }
        const uint32_t written = target.render((op & 8u) != 0 ? nullptr : pcm.data(), bytes);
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
    return 0;
}
