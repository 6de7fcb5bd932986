// Fuzz target: a song file of arbitrary bytes, opened and played through the module's record as a
// host would (kmp_GetTestModule, openFromBuffer, render, setPosition, close), or, when the control
// bytes ask for it, through the C++ Song interface with a loop limit (the fade-out), chip mutes
// and the clamp, as our host program plays songs, or through the public C API, or as a check of
// the seek's fold of loop passes against the full replay.
//
// Input layout: the song file first, then a tail of control bytes, then one byte whose low five
// bits give the tail's length and whose high bits pick the face: bit 7 the Song interface, bit 6
// the C API, bit 5 the fold check (bit 7 wins over 6, 6 over 5). The control bytes are a little
// program of renders in block sizes they choose (any byte count, odd ones and 0-3 included),
// seeks and settings in between. An input hears the frame its open renders, all but its last
// pair, unless its program asks for more frames (up to kMaxFrameBudget in all): most runs then
// synthesise one frame, whatever the song holds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "gym/GymFormat.hpp"
#include "module/ModuleRecord.hpp"
#include "player/Song.hpp"
#include "player/SongPlayer.hpp"
#include "quorv/quorv.h"
#include "support/PlayerPeer.hpp"

namespace {

constexpr uint32_t kBudgetPairs = 734;  // short of a frame: no frame but the open's is synthesised
constexpr uint32_t kMaxFrameBudget = 48;
constexpr uint32_t kFrameBytes = 2940;
constexpr uint32_t kFramePairs = 735;
constexpr uint32_t kBlockLimit = 3 * kFrameBytes;
// The fold check replays up to this many passes of the loop section the slow way.
constexpr uint32_t kCheckedPasses = 40;

// Output buffers kept across runs, so that a run does not allocate and clear them: each render
// writes into the first pairs of one, and AddressSanitizer's guards around globals catch a write
// past its end as they would on the heap.
int16_t pcmBuffer[2 * kBlockLimit];
float pcmFloatBuffer[2 * kBlockLimit];
uint8_t moduleBuffer[kBlockLimit + 1];
int16_t foldedBuffer[2 * kFramePairs];
int16_t replayedBuffer[2 * kFramePairs];

// A song loops when its header states a loop frame.
bool mayLoop(const uint8_t* song, size_t size) {
    return quorv::hasGymxHeader(song, size) && quorv::readGymWord(song + quorv::kGymxLoopFrameOffset) != 0;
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

// Reads the control bytes; 0 once they are used up.
class Program {
public:
    Program(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
    uint32_t next() { return at_ < size_ ? bytes_[at_++] : 0u; }
    uint32_t word() { return next() | (next() << 8) | (next() << 16) | (next() << 24); }
    bool done() const { return at_ >= size_; }

private:
    const uint8_t* bytes_;
    size_t size_;
    size_t at_ = 0;
};

// The C API: renders as 16-bit or float pairs, seeks of both kinds, loops, fades, voice, chip and
// clamp settings, each checked against the promises of quorv.h.
void driveCApi(const std::vector<uint8_t>& bytes, Program& program) {
    quorv_song* song = nullptr;
    const quorv_status opened = quorv_open_memory(bytes.data(), bytes.size(), &song);
    // The reason begins with the status's own line; a success leaves none.
    const char* reason = quorv_open_error_text();
    const char* line = quorv_status_text(opened);
    if (opened == QUORV_OK ? reason[0] != '\0' : std::strncmp(reason, line, std::strlen(line)) != 0) {
        fail();
    }
    // The probe, shown the whole of a file shorter than its bytes, takes only songs that open, as the
    // form they open as (a packed payload is only checked by the open).
    quorv_form form = QUORV_FORM_PLAIN;
    if (bytes.size() < QUORV_PROBE_BYTES && quorv_probe(bytes.data(), bytes.size(), &form) == QUORV_OK &&
        form != QUORV_FORM_GYMX_PACKED && opened != QUORV_ERR_OUT_OF_MEMORY &&
        (opened != QUORV_OK || quorv_get_form(song) != form)) {
        fail();
    }
    if (opened != QUORV_OK) {
        if (song != nullptr) {
            fail();
        }
        return;
    }
    uint64_t budget = kBudgetPairs;
    bool ended = false;
    // The length is what render delivers from the start: it holds from a seek (or the open) on,
    // until the loop count or the fade changes under the position.
    bool lengthHolds = true;
    do {
        const uint32_t op = program.next();
        switch (op & 7u) {
            case 0:
            case 1: {
                const uint64_t before = quorv_tell_pairs(song);
                const size_t pairs = std::min<uint64_t>(op == 0 ? 1024u : program.next() * 37u % kBlockLimit, budget);
                size_t written = 0;
                const quorv_status status = (op & 8u) != 0 ? quorv_render_float(song, pcmFloatBuffer, pairs, &written)
                                                           : quorv_render(song, pcmBuffer, pairs, &written);
                if (status != QUORV_OK || written > pairs || quorv_tell_pairs(song) != before + written ||
                    (ended && written != 0)) {
                    fail();
                }
                // A short render ends the song exactly at its stated length.
                if (written < pairs) {
                    ended = true;
                    if (lengthHolds && quorv_length_pairs(song) != quorv_tell_pairs(song)) {
                        fail();
                    }
                }
                budget -= pairs;
                break;
            }
            case 2: {
                // An exact seek synthesises its way there: kept within the budget from the start.
                const int mode = (op & 8u) != 0 ? QUORV_SEEK_EXACT : QUORV_SEEK_FAST;
                const uint64_t raw = program.word();
                const uint64_t pair = mode == QUORV_SEEK_EXACT ? raw % (budget + 1) : raw * 735u;
                uint64_t position = 0;
                if (quorv_seek_pairs(song, pair, mode, &position) != QUORV_OK || position != quorv_tell_pairs(song) ||
                    position > quorv_length_pairs(song)) {
                    fail();
                }
                ended = false;
                lengthHolds = true;
                budget -= std::min<uint64_t>(budget, kFramePairs);
                break;
            }
            case 3:
                quorv_set_loops(song, program.next() & 3u);
                ended = false;  // the length moves with the loop count
                lengthHolds = false;
                break;
            case 4: {
                const int32_t fades[] = {QUORV_FADE_MODULE, 0, 1, 250, 1000, 10000};
                quorv_set_fade(song, fades[program.next() % 6]);
                ended = false;
                lengthHolds = false;
                break;
            }
            case 5:
                quorv_set_voice_mute(song, program.word());
                break;
            case 6:
                quorv_set_chip_mute(song, program.next() & 7u);
                quorv_set_clamp(song, (op & 8u) != 0);
                break;
            default:
                // 0x07 alone asks for more frames, up to kMaxFrameBudget in all.
                if (op == 0x07) {
                    budget = std::min<uint64_t>(budget + uint64_t{program.next() % kMaxFrameBudget} * kFramePairs,
                                                uint64_t{kMaxFrameBudget} * kFramePairs);
                }
                break;
        }
    } while (budget > 0 && !(program.done() && ended));
    quorv_close(song);
}

// The seek's fold against the full replay: two copies of the song, one replaying every pass of
// the loop section, sought to the same frames within kCheckedPasses passes past the song's end,
// must agree in position, fade and the PCM that follows.
void checkFold(const std::vector<uint8_t>& bytes, Program& program) {
    // A song that does not come back to a loop point has no passes to fold, and one whose checked
    // passes are too long for the slow replay is not checked: neither is opened twice.
    std::unique_ptr<quorv::Song> folded = quorv::Song::openMemory(bytes.data(), bytes.size());
    if (!folded || !folded->repeats()) {
        return;
    }
    const uint64_t frames = folded->facts().frameCount;
    const uint64_t pass = frames - folded->facts().loopFrame;
    const uint64_t span = frames + kCheckedPasses * pass;
    if (span > 200000 || program.done()) {
        return;
    }
    std::unique_ptr<quorv::Song> replayed = quorv::Song::openMemory(bytes.data(), bytes.size());
    if (!replayed) {
        fail();  // the same bytes opened a moment ago
    }
    quorv::PlayerPeer::setLoopFold(*replayed, false);
    const uint32_t limit = program.next() % 4;  // loop limit (0 = none)
    folded->setLoopLimit(limit);
    replayed->setLoopLimit(limit);
    for (int seek = 0; seek < 3 && !program.done(); ++seek) {
        const uint32_t target = static_cast<uint32_t>(program.word() % span);
        if (folded->seekFrame(target) != replayed->seekFrame(target) ||
            quorv::PlayerPeer::fadeCounter(*folded) != quorv::PlayerPeer::fadeCounter(*replayed) ||
            quorv::PlayerPeer::player(*folded).frameRemaining() != quorv::PlayerPeer::player(*replayed).frameRemaining()) {
            fail();
        }
        for (int frame = 0; frame < 2; ++frame) {
            const uint32_t pairs = folded->render(foldedBuffer, kFramePairs);
            if (pairs != replayed->render(replayedBuffer, kFramePairs) ||
                !std::equal(foldedBuffer, foldedBuffer + 2 * pairs, replayedBuffer)) {
                fail();
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t controlSize = 0;
    size_t songSize = size;
    uint32_t face = 0;
    if (size > 0) {
        controlSize = data[size - 1] & 31u;
        face = data[size - 1] >> 5;
        if (controlSize > size - 1) {
            controlSize = size - 1;
        }
        songSize = size - 1 - controlSize;
    }
    const uint8_t* control = data + songSize;
    const bool api = (face & 4u) != 0;
    if (!api && (face & 2u) != 0) {
        Program program(control, controlSize);
        driveCApi(std::vector<uint8_t>(data, data + songSize), program);
        return 0;
    }
    if (!api && (face & 1u) != 0) {
        Program program(control, controlSize);
        checkFold(std::vector<uint8_t>(data, data + songSize), program);
        return 0;
    }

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

    uint32_t budget = kBudgetPairs * 4;
    uint32_t granted = 0;
    size_t at = 0;
    auto next = [&]() -> uint32_t { return at < controlSize ? control[at++] : 0u; };
    bool ended = false;
    do {
        const uint32_t op = next();
        if ((op & 3u) == 3u) {
            // Seek: within the song's length (plus a little) when bit 2 asks, else anywhere: a
            // seek far into a looping song folds its repeating passes.
            const uint32_t raw = next() | (next() << 8) | (next() << 16) | (next() << 24);
            const uint32_t span = info.lengthMs + 2000u;
            const uint32_t ms = (op & 4u) != 0 ? raw % span : raw;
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
        if (op == 0x12u) {
            // More frames, up to kMaxFrameBudget in all.
            const uint32_t more = std::min(next() % kMaxFrameBudget, kMaxFrameBudget - granted);
            granted += more;
            budget += more * kFrameBytes;
            continue;
        }
        uint32_t bytes = op == 0 ? 4096u : ((next() | (next() << 8)) % kBlockLimit);
        if (bytes > budget) {
            bytes = budget;
        }
        const uint32_t written = target.render((op & 8u) != 0 ? nullptr : moduleBuffer, bytes);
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
