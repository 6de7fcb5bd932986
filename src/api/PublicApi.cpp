// The public C API (include/quorv/quorv.h): argument checks, statuses and one process-wide lock
// over Song, which holds the promises (exact lengths, seeks by pairs, a noise generator per song).
//
// The engines keep tables and working values process-wide, so every call holds the lock while it
// touches a song; nothing here allocates or locks beyond that on the render path.
#include "quorv/quorv.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "gym/GymFile.hpp"
#include "gym/LoopFinder.hpp"
#include "player/Song.hpp"
#include "player/Voices.hpp"
#include "vgm/Gd3Edit.hpp"
#include "vgm/SongConvert.hpp"
#include "vgm/VgmLoopFinder.hpp"
#include "vgm/VgmSource.hpp"

// Maps opaque C handles onto the C++ song, loop finder, converter and tag editors, turning their
// outcomes into status codes and plain pointers. A song handle starts in one of the two open
// calls, which end in finishOpen; later song calls go through withSong or query, which check for
// null, take the lock and pass the Song to a small lambda. Both renders share one stepping loop on
// top of withSong. Edit and conversion handles are separate: they own the bytes they hand out, so
// a returned data pointer depends on its handle staying open.
struct quorv_song {
    std::unique_ptr<quorv::Song> song;
};

namespace {

using quorv::Song;

// The mutex is built on first use, which C++ makes thread-safe, so it does not depend on the
// initialisation order of other files. It is not recursive: code that holds it must not call
// another public function that takes it.
std::mutex& apiLock() {
    static std::mutex lock;
    return lock;
}

// The voices' names and chips, by bit.
constexpr const auto& kVoices = quorv::voiceTable;
constexpr int kVoiceCount = quorv::kVoiceCount;
constexpr uint32_t kAllVoices = quorv::kAllVoices;
// The C header repeats these values as macros; a change on one side alone stops the build here
// instead of giving callers different numbers from the library.
static_assert(QUORV_DEFAULT_LOOPS == quorv::kDefaultLoopCount && QUORV_RATE == quorv::kOutputRate);
static_assert(QUORV_CHIP_FM == quorv::kChipFm && QUORV_CHIP_PSG == quorv::kChipPsg &&
              QUORV_CHIP_OPLL == quorv::kChipOpll);
// The bits quorv_set_chip_mute accepts; a new chip has to be added here as well as to kChips.
constexpr uint32_t kAllChips = QUORV_CHIP_FM | QUORV_CHIP_PSG | QUORV_CHIP_OPLL;

// Each status an open can give, with the outcome of the C++ open it stands for: its text is that
// outcome's line. The first entry of a status is the one its text comes from.
struct OpenStatus {
    quorv_status status;
    quorv::OpenError error;
    // Compared only when error is CannotOpen. It is also passed to openErrorText, so it picks the
    // wording of a status text.
    int systemError;
};
// Read in both directions: statusOf goes from outcome to status, quorv_status_text from status to
// outcome. Order matters for the second: QUORV_ERR_PERMISSION stands here twice, and its text
// comes from the EACCES entry because that one is first.
constexpr OpenStatus kOpenStatuses[] = {
    {QUORV_OK, quorv::OpenError::None, 0},
    {QUORV_ERR_NOT_FOUND, quorv::OpenError::CannotOpen, ENOENT},
    {QUORV_ERR_PERMISSION, quorv::OpenError::CannotOpen, EACCES},
    {QUORV_ERR_PERMISSION, quorv::OpenError::CannotOpen, EPERM},
    {QUORV_ERR_IS_DIRECTORY, quorv::OpenError::CannotOpen, EISDIR},
    {QUORV_ERR_FILE_TOO_LARGE, quorv::OpenError::CannotOpen, EFBIG},
    {QUORV_ERR_READ, quorv::OpenError::CannotOpen, 0},  // any other system error
    {QUORV_ERR_TOO_SHORT, quorv::OpenError::TooShort, 0},
    {QUORV_ERR_TRUNCATED_HEADER, quorv::OpenError::TruncatedHeader, 0},
    {QUORV_ERR_PACKED_CORRUPT, quorv::OpenError::PackedCorrupt, 0},
    {QUORV_ERR_OUT_OF_MEMORY, quorv::OpenError::OutOfMemory, 0},
    {QUORV_ERR_NOT_A_SONG, quorv::OpenError::NotASong, 0},
    {QUORV_ERR_VGM_TRUNCATED, quorv::OpenError::VgmTruncated, 0},
    {QUORV_ERR_VGZ_CORRUPT, quorv::OpenError::VgzCorrupt, 0},
    {QUORV_ERR_VGZ_TOO_LARGE, quorv::OpenError::VgzTooLarge, 0},
};

quorv_status statusOf(quorv::OpenError error, int systemError) {
    for (const OpenStatus& entry : kOpenStatuses) {
        // The system error decides only for CannotOpen; for other outcomes it is ignored.
        // CannotOpen with ENOENT gives QUORV_ERR_NOT_FOUND, while CannotOpen with EIO matches no
        // entry and falls through to QUORV_ERR_READ.
        if (entry.error == error &&
            (error != quorv::OpenError::CannotOpen || entry.systemError == systemError)) {
            return entry.status;
        }
    }
    return QUORV_ERR_READ;  // a system error of no status of its own
}

// The reason of the last failed open on each thread; "" after a success.
thread_local char openErrorLine[256];

// The text is copied, so the caller's string may go away afterwards. A line longer than 255
// characters is cut, and the fixed "%s" keeps percent signs in a reason from being read as
// formats.
void recordOpenError(const char* line) { std::snprintf(openErrorLine, sizeof openErrorLine, "%s", line); }

// Ends an open: the handle, with the C API's defaults (two loops, the saturating mix), or the
// status and its reason (the C++ open's, or the status text when it has none).
quorv_status finishOpen(std::unique_ptr<Song> opened, quorv_status status, const std::string& reason,
                        quorv_song** song) {
    // The handle is allocated only for a successful open. The nothrow form turns a failed
    // allocation into a status, since an exception must not reach a C caller; the opened song is
    // then freed with its unique_ptr.
    quorv_song* handle = status == QUORV_OK ? new (std::nothrow) quorv_song : nullptr;
    if (status == QUORV_OK && handle == nullptr) {
        status = QUORV_ERR_OUT_OF_MEMORY;
    }
    // The caller's song pointer is not touched on this path; both open functions have already set
    // it to null.
    if (status != QUORV_OK) {
        recordOpenError(reason.empty() ? quorv_status_text(status) : reason.c_str());
        return status;
    }
    // A status of QUORV_OK has to come with a non-null song, because the next lines use it
    // unchecked. withSong and query rely on the same rule for as long as the handle lives.
    handle->song = std::move(opened);
    handle->song->setLoopLimit(quorv::kDefaultLoopCount);
    handle->song->setClamp(true);
    *song = handle;
    // Clears the line of an earlier failure on this thread, so that a stale reason is not read
    // after a success.
    recordOpenError("");
    return QUORV_OK;
}

// A failure before the C++ open is asked: its status text is its reason.
quorv_status refuseOpen(quorv_status status) {
    // Needs no lock, since the line belongs to the calling thread.
    recordOpenError(quorv_status_text(status));
    return status;
}

quorv_form formOf(quorv::SongForm form) {
    // There is no default label, so a compiler can warn when a new SongForm has no case. Plain
    // leaves the switch and shares the last return with a value that matches no case.
    switch (form) {
    case quorv::SongForm::Gymx:
        return QUORV_FORM_GYMX;
    case quorv::SongForm::GymxPacked:
        return QUORV_FORM_GYMX_PACKED;
    case quorv::SongForm::Vgm:
        return QUORV_FORM_VGM;
    case quorv::SongForm::VgmPacked:
        return QUORV_FORM_VGZ;
    case quorv::SongForm::Plain:
        break;
    }
    return QUORV_FORM_PLAIN;
}

// The strings are literals, so the pointers that quorv_chip_name and quorv_chip_model return stay
// valid for the whole run.
struct ChipEntry {
    uint32_t chip;
    const char* name;
    const char* model;
};
constexpr ChipEntry kChips[] = {
    {QUORV_CHIP_FM, "fm", "YM2612"},
    {QUORV_CHIP_PSG, "psg", "SN76489"},
    {QUORV_CHIP_OPLL, "opll", "YM2413"},
};

const ChipEntry* chipEntry(uint32_t chip) {
    for (const ChipEntry& entry : kChips) {
        // Compares the whole value and not single bits, so zero or a mask of several chips finds
        // no entry.
        if (entry.chip == chip) {
            return &entry;
        }
    }
    return nullptr;
}

uint64_t pairsToMs(uint64_t pairs) {
    // At 44100 Hz, 441 pairs last exactly 10 ms. Taking whole groups first and the remainder after
    // keeps the product from overflowing on huge counts, and the result rounds down: 735 pairs
    // give 1 * 10 + 294 * 10 / 441 = 16 ms. The endless marker is translated before any
    // arithmetic, which would turn it into an ordinary length.
    return pairs == Song::kEndless ? QUORV_ENDLESS : pairs / 441 * 10 + pairs % 441 * 10 / 441;
}

// A setter: the lock held, the handle checked.
template <typename F>
quorv_status withSong(quorv_song* song, F&& action) {
    // Tested before the lock is taken, so a null handle does not wait behind a long render on
    // another thread.
    if (song == nullptr) {
        return QUORV_ERR_ARGUMENT;
    }
    std::lock_guard<std::mutex> guard(apiLock());
    // The action runs to its end before the guard lets go. It must therefore not call a public
    // function that locks, or the thread would wait for itself.
    return action(*song->song);
}

// A query: the lock held, fallback for a null handle.
template <typename T, typename F>
T query(const quorv_song* song, T fallback, F&& read) {
    // T is deduced from the fallback, which is why callers write uint32_t{0} or a cast null
    // pointer: a bare 0 would make the result an int.
    if (song == nullptr) {
        return fallback;
    }
    std::lock_guard<std::mutex> guard(apiLock());
    return read(static_cast<const Song&>(*song->song));
}

// Both renders: the arguments checked, then render(song, done, step) called for steps of at most
// maxStep pairs until the pairs asked for are delivered or a step comes back short.
template <typename T, typename Render>
quorv_status renderPairs(quorv_song* song, T* out, size_t pairs, size_t* written, uint32_t maxStep,
                         Render&& render) {
    // Cleared before the checks, so a refused call reports zero pairs rather than leaving the
    // caller's old value.
    if (written != nullptr) {
        *written = 0;
    }
    // A null buffer is accepted when no pairs are asked for; the loop then does not run and a
    // valid song answers QUORV_OK with zero written.
    if (out == nullptr && pairs != 0) {
        return QUORV_ERR_ARGUMENT;
    }
    return withSong(song, [&](Song& s) {
        size_t done = 0;
        while (done < pairs) {
            // The smaller value is chosen in size_t and only then narrowed, so the cast loses
            // nothing. With maxStep 1024, a request for 2500 pairs runs as steps of 1024, 1024 and
            // 452.
            const uint32_t step = static_cast<uint32_t>(pairs - done > maxStep ? maxStep : pairs - done);
            const uint32_t n = render(s, done, step);
            done += n;
            // A short step ends the render without being an error: the status stays QUORV_OK and
            // written tells the caller. If 1500 pairs are left of 2500 asked, the steps return
            // 1024 and 476, and written becomes 1500.
            if (n < step) {
                break;
            }
        }
        if (written != nullptr) {
            *written = done;
        }
        return QUORV_OK;
    });
}

}  // namespace

extern "C" {

const char* quorv_version(void) { return QUORV_VERSION_STRING; }

const char* quorv_status_text(int status) {
    // Handled apart because no C++ open outcome stands for it, so the table has no entry to take
    // its text from.
    if (status == QUORV_ERR_ARGUMENT) {
        return "invalid argument";
    }
    // Stops at the first entry with the status, which makes the table's order decide the text.
    for (const OpenStatus& entry : kOpenStatuses) {
        if (entry.status == status) {
            return quorv::openErrorText(entry.error, entry.systemError);
        }
    }
    return "unknown status";
}

// Returns the thread's own buffer and not a copy: the next open on the same thread overwrites it,
// and a failure on another thread cannot be read here.
const char* quorv_open_error_text(void) { return openErrorLine; }

quorv_status quorv_open_file(const char* path, quorv_song** song) {
    if (song == nullptr) {
        return refuseOpen(QUORV_ERR_ARGUMENT);
    }
    *song = nullptr;
    if (path == nullptr) {
        return refuseOpen(QUORV_ERR_ARGUMENT);
    }
    // Held until finishOpen has returned, so opening, applying the defaults and, on failure,
    // destroying a partly made song all happen under the lock.
    std::lock_guard<std::mutex> guard(apiLock());
    quorv::OpenError error = quorv::OpenError::None;
    int systemError = 0;
    std::string reason;
    std::unique_ptr<Song> opened = Song::openFile(path, &error, &systemError, &reason);
    return finishOpen(std::move(opened), statusOf(error, systemError), reason, song);
}

quorv_status quorv_open_memory(const void* data, size_t size, quorv_song** song) {
    if (song == nullptr) {
        return refuseOpen(QUORV_ERR_ARGUMENT);
    }
    *song = nullptr;
    if (data == nullptr && size != 0) {
        return refuseOpen(QUORV_ERR_ARGUMENT);
    }
    // Sizes that do not fit 32 bits are refused before the data is read. Where size_t itself has
    // 32 bits the test is never true.
    if (size > UINT32_MAX) {
        return refuseOpen(QUORV_ERR_FILE_TOO_LARGE);
    }
    std::lock_guard<std::mutex> guard(apiLock());
    quorv::OpenError error = quorv::OpenError::None;
    std::string reason;
    std::unique_ptr<Song> opened = Song::openMemory(static_cast<const uint8_t*>(data), size, &error, &reason);
    // Memory opens have no system error, hence the 0.
    return finishOpen(std::move(opened), statusOf(error, 0), reason, song);
}

// Works on the bytes alone: it makes no handle, takes no lock and leaves the thread's open error
// line as it was. The form is written only when the answer is a song.
quorv_status quorv_probe(const void* data, size_t size, quorv_form* form) {
    if (form == nullptr || (data == nullptr && size != 0)) {
        return QUORV_ERR_ARGUMENT;
    }
    quorv::SongForm found = quorv::SongForm::Plain;
    switch (quorv::probeSong(static_cast<const uint8_t*>(data), size, &found)) {
    case quorv::ProbeAnswer::Song:
        break;
    case quorv::ProbeAnswer::NotASong:
        return QUORV_ERR_NOT_A_SONG;
    // More bytes could still change this answer, so a caller that passed only the start of a file
    // can read on and probe again.
    case quorv::ProbeAnswer::NeedMore:
        return QUORV_ERR_TOO_SHORT;
    case quorv::ProbeAnswer::TruncatedHeader:
        return QUORV_ERR_TRUNCATED_HEADER;
    }
    *form = formOf(found);
    return QUORV_OK;
}

void quorv_close(quorv_song* song) {
    if (song == nullptr) {
        return;
    }
    // The song's destructor touches the song too, so it waits for a call in progress. The lock
    // does not protect calls that come later: the caller must make sure no other thread still uses
    // the handle.
    std::lock_guard<std::mutex> guard(apiLock());
    delete song;
}

quorv_form quorv_get_form(const quorv_song* song) {
    // A null handle gives the same answer as a plain song, so the form cannot be used to tell
    // whether a song is open.
    return query(song, QUORV_FORM_PLAIN, [](const Song& s) { return formOf(s.facts().form); });
}

uint32_t quorv_frame_count(const quorv_song* song) {
    return query(song, uint32_t{0}, [](const Song& s) { return s.facts().frameCount; });
}

uint32_t quorv_loop_frame(const quorv_song* song) {
    return query(song, uint32_t{0}, [](const Song& s) { return s.facts().loopFrame; });
}

int quorv_has_loop(const quorv_song* song) {
    return query(song, 0, [](const Song& s) { return s.repeats() ? 1 : 0; });
}

int quorv_loops(const quorv_song* song) { return quorv_has_loop(song); }

uint32_t quorv_chips(const quorv_song* song) {
    return query(song, uint32_t{0}, [](const Song& s) { return s.facts().chipsWritten; });
}

uint32_t quorv_voices_used(const quorv_song* song) {
    return query(song, uint32_t{0}, [](const Song& s) { return s.voicesUsed(); });
}

uint32_t quorv_module_length_ms(const quorv_song* song) {
    return query(song, uint32_t{0}, [](const Song& s) { return s.facts().lengthMs; });
}

const char* quorv_get_tag(const quorv_song* song, int tag) {
    // Range check for the array access below: a tag other than system and date is used directly as
    // an index into tags.text.
    if (tag < 0 || tag > QUORV_TAG_DATE) {
        return nullptr;
    }
    return query(song, static_cast<const char*>(nullptr), [tag](const Song& s) {
        const quorv::SongTags& tags = s.tags();
        if (!tags.present) {
            // The cast gives this return the same type as the c_str() returns; a bare nullptr
            // would make the lambda's deduced return types disagree and not compile.
            return static_cast<const char*>(nullptr);
        }
        if (tag == QUORV_TAG_SYSTEM) return tags.system.c_str();
        if (tag == QUORV_TAG_DATE) return tags.date.c_str();
        return tags.text[tag].c_str();
    });
}

quorv_status quorv_set_loops(quorv_song* song, uint32_t loops) {
    return withSong(song, [loops](Song& s) {
        s.setLoopLimit(loops);
        return QUORV_OK;
    });
}

quorv_status quorv_set_fade(quorv_song* song, int32_t fade_ms) {
    // QUORV_FADE_MODULE, which asks for the module's own fade, is the lowest value accepted; it is
    // passed on to setFade like any length.
    if (fade_ms < QUORV_FADE_MODULE) {
        return QUORV_ERR_ARGUMENT;
    }
    return withSong(song, [fade_ms](Song& s) {
        s.setFade(fade_ms);
        return QUORV_OK;
    });
}

quorv_status quorv_set_fade_delay(quorv_song* song, uint32_t delay_ms) {
    return withSong(song, [delay_ms](Song& s) {
        s.setFadeDelay(delay_ms);
        return QUORV_OK;
    });
}

uint64_t quorv_length_pairs(const quorv_song* song) {
    return query(song, uint64_t{0}, [](const Song& s) { return s.lengthPairs(); });
}

// The lock is taken and released inside quorv_length_pairs; the conversion needs only the number.
// A null song gives 0 and an endless one QUORV_ENDLESS.
uint64_t quorv_length_ms(const quorv_song* song) { return pairsToMs(quorv_length_pairs(song)); }

quorv_status quorv_render(quorv_song* song, int16_t* out, size_t pairs, size_t* written) {
    // Samples are interleaved, so pair number done starts at out + 2 * done. Steps of at most 2^30
    // pairs keep the doubled sample count within 32 bits.
    return renderPairs(song, out, pairs, written, 1u << 30,
                       [out](Song& s, size_t done, uint32_t step) { return s.render(out + 2 * done, step); });
}

quorv_status quorv_render_float(quorv_song* song, float* out, size_t pairs, size_t* written) {
    // Bounds the buffer on the stack: 2 * 1024 samples of 16 bits take 4096 bytes, so float output
    // needs no allocation on the render path.
    constexpr uint32_t kChunk = 1024;
    return renderPairs(song, out, pairs, written, kChunk, [out](Song& s, size_t done, uint32_t step) {
        int16_t chunk[2 * kChunk];
        const uint32_t n = s.render(chunk, step);
        for (uint32_t i = 0; i < 2 * n; ++i) {
            // Converts the finished 16-bit samples, so both renders carry the same signal. -32768
            // becomes -1.0 and 32767 becomes about 0.99997; each 16-bit value divided by a power
            // of two is exact in a float.
            out[2 * done + i] = static_cast<float>(chunk[i]) / 32768.0f;
        }
        return n;
    });
}

quorv_status quorv_set_clamp(quorv_song* song, int clamp) {
    return withSong(song, [clamp](Song& s) {
        s.setClamp(clamp != 0);
        return QUORV_OK;
    });
}

quorv_status quorv_seek_pairs(quorv_song* song, uint64_t pair, int mode, uint64_t* position) {
    if (mode != QUORV_SEEK_FAST && mode != QUORV_SEEK_EXACT) {
        return QUORV_ERR_ARGUMENT;
    }
    return withSong(song, [&](Song& s) {
        const uint64_t reached =
            s.seekPairs(pair, mode == QUORV_SEEK_EXACT ? quorv::SeekMode::Exact : quorv::SeekMode::Fast);
        // The position reported is the one the song says it reached, which need not be the pair
        // asked for.
        if (position != nullptr) {
            *position = reached;
        }
        return QUORV_OK;
    });
}

quorv_status quorv_seek_ms(quorv_song* song, uint64_t ms, int mode, uint64_t* position_ms) {
    // A millisecond is 44.1 pairs, so the product by 441 comes before the division to keep the
    // fraction. Values whose product would overflow become UINT64_MAX, a seek as far as possible,
    // instead of wrapping to an early position.
    const uint64_t pair = ms > UINT64_MAX / 441 ? UINT64_MAX : ms * 441 / 10;
    uint64_t reached = 0;
    const quorv_status status = quorv_seek_pairs(song, pair, mode, &reached);
    if (status == QUORV_OK && position_ms != nullptr) {
        *position_ms = pairsToMs(reached);
    }
    return status;
}

uint64_t quorv_tell_pairs(const quorv_song* song) {
    return query(song, uint64_t{0}, [](const Song& s) { return s.tellPairs(); });
}

uint64_t quorv_tell_ms(const quorv_song* song) { return pairsToMs(quorv_tell_pairs(song)); }

const char* quorv_chip_name(uint32_t chip) {
    const ChipEntry* entry = chipEntry(chip);
    return entry != nullptr ? entry->name : nullptr;
}

const char* quorv_chip_model(uint32_t chip) {
    const ChipEntry* entry = chipEntry(chip);
    return entry != nullptr ? entry->model : nullptr;
}

uint32_t quorv_vgm_version(const quorv_song* song) {
    return query(song, uint32_t{0}, [](const Song& s) { return s.facts().version; });
}

uint32_t quorv_chip_clock(const quorv_song* song, uint32_t chip) {
    // Settles unknown chips first; the last choice below can then take whatever is neither FM nor
    // PSG as the OPLL.
    if (chipEntry(chip) == nullptr) {
        return 0;
    }
    return query(song, uint32_t{0}, [chip](const Song& s) {
        const quorv::SongFacts& f = s.facts();
        // A chip this song does not play reports 0, whatever clock value the facts hold for it.
        if ((f.chipsPlayed & chip) == 0) {
            return uint32_t{0};
        }
        return chip == QUORV_CHIP_FM ? f.chips.fm : chip == QUORV_CHIP_PSG ? f.chips.psg : f.chips.opll;
    });
}

int quorv_psg_noise(const quorv_song* song, uint32_t* feedback, uint32_t* width) {
    // A null song is answered from a default-constructed PsgConfig and follows the same path as a
    // real one.
    const quorv::PsgConfig classic{};
    const quorv::PsgConfig config =
        query(song, classic, [](const Song& s) { return s.facts().chips.psgConfig; });
    // Feedback and width mean something only for the shift-register noise, so the classic noise
    // reports 0 for both.
    const bool shift = config.noise == quorv::PsgConfig::Noise::ShiftRegister;
    if (feedback != nullptr) *feedback = shift ? config.noiseFeedback : 0;
    if (width != nullptr) *width = shift ? config.noiseWidth : 0;
    if (!shift) return QUORV_NOISE_CLASSIC;
    return config.noiseXnor ? QUORV_NOISE_SHIFT_XNOR : QUORV_NOISE_SHIFT;
}

int quorv_unplayed_count(const quorv_song* song) {
    return query(song, 0, [](const Song& s) { return static_cast<int>(s.facts().unplayed.size()); });
}

const char* quorv_unplayed_name(const quorv_song* song, int index) {
    return query(song, static_cast<const char*>(nullptr), [index](const Song& s) {
        const auto& unplayed = s.facts().unplayed;
        // Checked inside the query because the list's size may be read only under the lock. The
        // sign test comes before the cast, which would turn -1 into a huge index. A caller can
        // count up from 0 until it gets null.
        return index >= 0 && static_cast<size_t>(index) < unplayed.size()
                   ? unplayed[static_cast<size_t>(index)].name.c_str()
                   : nullptr;
    });
}

uint64_t quorv_unplayed_commands(const quorv_song* song, int index) {
    return query(song, uint64_t{0}, [index](const Song& s) {
        const auto& unplayed = s.facts().unplayed;
        return index >= 0 && static_cast<size_t>(index) < unplayed.size()
                   ? unplayed[static_cast<size_t>(index)].commands
                   : uint64_t{0};
    });
}

int quorv_voice_count(void) { return kVoiceCount; }

const char* quorv_voice_name(int voice) {
    return voice >= 0 && voice < kVoiceCount ? kVoices[voice].name : nullptr;
}

uint32_t quorv_voice_chip(int voice) { return voice >= 0 && voice < kVoiceCount ? kVoices[voice].chip : 0; }

int quorv_voice_index(const char* name) {
    if (name == nullptr) {
        return -1;
    }
    for (int v = 0; v < kVoiceCount; ++v) {
        const char* a = kVoices[v].name;
        const char* b = name;
        // Only the caller's letters are lowered, so the table's names have to be in lower case to
        // be found. The end of the caller's name stops the loop too, since its zero never equals a
        // non-zero table character. The unsigned char cast is needed because tolower is undefined
        // for most negative values.
        while (*a != '\0' && std::tolower(static_cast<unsigned char>(*b)) == *a) {
            ++a;
            ++b;
        }
        // Both strings must end together, so a name that is only the start of a longer one does
        // not match it.
        if (*a == '\0' && *b == '\0') {
            return v;
        }
    }
    return -1;
}

quorv_status quorv_set_voice_mute(quorv_song* song, uint32_t voices) {
    // A mask with one unknown bit is refused as a whole; the song keeps the muting it had.
    if ((voices & ~kAllVoices) != 0) {
        return QUORV_ERR_ARGUMENT;
    }
    return withSong(song, [voices](Song& s) {
        s.setVoiceMask(voices);
        return QUORV_OK;
    });
}

quorv_status quorv_set_chip_mute(quorv_song* song, uint32_t chips) {
    if ((chips & ~kAllChips) != 0) {
        return QUORV_ERR_ARGUMENT;
    }
    return withSong(song, [chips](Song& s) {
        s.setMuted(chips);
        return QUORV_OK;
    });
}

// ---- Loops found in recordings, songs rewritten ----

// The verdicts, in quorv_loop_verdict's order.
static_assert(static_cast<int>(quorv::LoopVerdict::StateDiffers) == QUORV_LOOP_STATE_DIFFERS);

// A song file taken apart for rewriting; the file last written is kept for the caller to read.
struct quorv_edit {
    quorv::GymFile file;
    // Backs the pointer given out by quorv_edit_write, which stays good until the next write on
    // this edit or its close.
    std::vector<uint8_t> written;
};

namespace {

// A song file taken apart, or the status its bytes get: the open's, and no song without a frame.
quorv_status parseSong(const void* data, size_t size, quorv::GymFile& file) {
    if (data == nullptr && size != 0) {
        return QUORV_ERR_ARGUMENT;
    }
    const quorv::OpenError error = file.parse(static_cast<const uint8_t*>(data), size);
    if (error != quorv::OpenError::None) {
        return statusOf(error, 0);
    }
    // A file that parses but holds no frame is refused here, so callers can count on at least one
    // frame.
    return file.frames().ends.empty() ? QUORV_ERR_NOT_A_SONG : QUORV_OK;
}

}  // namespace

quorv_status quorv_find_loop(const void* data, size_t size, uint32_t min_period, int* verdict,
                             uint32_t* loop_frame, uint32_t* period, uint32_t* frames) {
    // The verdict is the one required output; the other three may be null. None of them is written
    // unless the status is QUORV_OK.
    if (verdict == nullptr) {
        return QUORV_ERR_ARGUMENT;
    }
    quorv::GymFile file;
    const quorv_status status = parseSong(data, size, file);
    if (status != QUORV_OK) {
        return status;
    }
    // The replay's chips set the process-wide tables as any song's do.
    std::lock_guard<std::mutex> hold(apiLock());
    const quorv::LoopSearch found = quorv::findLoop(file.stream().data(), file.stream().size(), min_period);
    *verdict = static_cast<int>(found.verdict);
    if (loop_frame != nullptr) {
        *loop_frame = found.loopFrame;
    }
    if (period != nullptr) {
        *period = found.period;
    }
    if (frames != nullptr) {
        *frames = found.frames;
    }
    return QUORV_OK;
}

const char* quorv_loop_verdict_text(int verdict) {
    // Guards the cast to the enumeration; the macros have to keep the order of quorv::LoopVerdict.
    if (verdict < QUORV_LOOP_FOUND || verdict > QUORV_LOOP_NOT_LOOKED_AT) {
        return "unknown verdict";
    }
    return quorv::loopVerdictText(static_cast<quorv::LoopVerdict>(verdict));
}

quorv_status quorv_edit_open(const void* data, size_t size, quorv_edit** edit) {
    if (edit == nullptr) {
        return QUORV_ERR_ARGUMENT;
    }
    *edit = nullptr;
    std::unique_ptr<quorv_edit> opened(new (std::nothrow) quorv_edit);
    if (!opened) {
        return QUORV_ERR_OUT_OF_MEMORY;
    }
    const quorv_status status = parseSong(data, size, opened->file);
    // Ownership passes to the caller only on success. Otherwise the unique_ptr frees the edit on
    // return and the caller keeps the null set above.
    if (status == QUORV_OK) {
        *edit = opened.release();
    }
    return status;
}

// Deleting null does nothing, so no check is needed. Edit calls do not take the API lock; threads
// that share one edit have to take turns themselves.
void quorv_edit_close(quorv_edit* edit) { delete edit; }

quorv_status quorv_edit_set_tag(quorv_edit* edit, int tag, const char* text, uint32_t* fit) {
    if (edit == nullptr || text == nullptr || tag < QUORV_TAG_TITLE || tag > QUORV_TAG_COMMENT) {
        return QUORV_ERR_ARGUMENT;
    }
    // Storing the text can allocate, and the exception must stop here rather than pass into C
    // code. fit is left unwritten in that case.
    try {
        const uint32_t result = edit->file.setTag(static_cast<quorv::TagField>(tag), text);
        if (fit != nullptr) {
            *fit = result;
        }
    } catch (const std::bad_alloc&) {
        return QUORV_ERR_OUT_OF_MEMORY;
    }
    return QUORV_OK;
}

quorv_status quorv_edit_set_loop(quorv_edit* edit, uint32_t loop_frame, uint32_t period,
                                 uint32_t* marked_frame) {
    if (edit == nullptr || period == 0) {
        return QUORV_ERR_ARGUMENT;
    }
    // A loop from frame 0 is moved to frame 1, and marked_frame tells the caller which frame was
    // used.
    const uint32_t marked = loop_frame == 0 ? 1 : loop_frame;
    // Added in 64 bits because a large 32-bit sum would wrap and pass the test. With 600 frames
    // and loop_frame 0, a period of 600 ends at 601 and is refused, while 599 calls setLoop(1,
    // 600). setLoop is reached only when the end lies within the frames.
    if (uint64_t{marked} + period > edit->file.frames().ends.size() ||
        !edit->file.setLoop(marked, marked + period)) {
        return QUORV_ERR_ARGUMENT;
    }
    if (marked_frame != nullptr) {
        *marked_frame = marked;
    }
    return QUORV_OK;
}

quorv_status quorv_edit_set_packed(quorv_edit* edit, int packed) {
    if (edit == nullptr) {
        return QUORV_ERR_ARGUMENT;
    }
    edit->file.setPacked(packed != 0);
    return QUORV_OK;
}

quorv_status quorv_edit_write(quorv_edit* edit, const void** data, size_t* size) {
    if (edit == nullptr || data == nullptr || size == nullptr) {
        return QUORV_ERR_ARGUMENT;
    }
    // Replaces the bytes of the previous write, so a pointer from that call must no longer be
    // used. An empty result is taken as a lack of memory.
    edit->written = edit->file.write();
    if (edit->written.empty()) {
        return QUORV_ERR_OUT_OF_MEMORY;
    }
    *data = edit->written.data();
    *size = edit->written.size();
    return QUORV_OK;
}

struct quorv_conversion {
    // Owns the bytes and notes the accessors point into. quorv_mark_vgm_loop returns this type
    // too, filling in only the bytes.
    quorv::Conversion result;
};

quorv_status quorv_convert(const void* data, size_t size, int form, uint32_t flags,
                           quorv_conversion** conversion) {
    if (conversion == nullptr) {
        return QUORV_ERR_ARGUMENT;
    }
    *conversion = nullptr;
    // The range check makes the later cast to SongForm meaningful; it relies on the macros from
    // QUORV_FORM_PLAIN to QUORV_FORM_VGZ having the same values as the enumeration.
    if ((data == nullptr && size != 0) || form < QUORV_FORM_PLAIN || form > QUORV_FORM_VGZ) {
        return QUORV_ERR_ARGUMENT;
    }
    std::unique_ptr<quorv_conversion> made(new (std::nothrow) quorv_conversion);
    if (!made) {
        return QUORV_ERR_OUT_OF_MEMORY;
    }
    quorv::ConvertOptions options;
    options.form = static_cast<quorv::SongForm>(form);
    options.standardClocks = (flags & QUORV_CONVERT_STANDARD_CLOCKS) != 0;
    made->result = quorv::convertSong(static_cast<const uint8_t*>(data), size, options);
    // A request the converter flags as staying in the same format counts as a wrong argument, and
    // is tested before the error field. On both failures made frees the partial result.
    if (made->result.sameFormat) {
        return QUORV_ERR_ARGUMENT;
    }
    if (made->result.error != quorv::OpenError::None) {
        return statusOf(made->result.error, 0);
    }
    *conversion = made.release();
    return QUORV_OK;
}

quorv_status quorv_conversion_data(const quorv_conversion* conversion, const void** data, size_t* size) {
    if (conversion == nullptr || data == nullptr || size == nullptr) {
        return QUORV_ERR_ARGUMENT;
    }
    *data = conversion->result.bytes.data();
    *size = conversion->result.bytes.size();
    return QUORV_OK;
}

const char* quorv_conversion_note(const quorv_conversion* conversion, int index) {
    // The negative test has to come before the cast to size_t. Null past the last note lets a
    // caller read from index 0 until it ends.
    if (conversion == nullptr || index < 0 || static_cast<size_t>(index) >= conversion->result.notes.size()) {
        return nullptr;
    }
    return conversion->result.notes[static_cast<size_t>(index)].c_str();
}

void quorv_conversion_close(quorv_conversion* conversion) { delete conversion; }

struct quorv_gd3_edit {
    quorv::Gd3Edit edit;
    std::vector<uint8_t> written;
};

quorv_status quorv_gd3_open(const void* data, size_t size, quorv_gd3_edit** edit) {
    if (edit == nullptr || (data == nullptr && size != 0)) {
        return QUORV_ERR_ARGUMENT;
    }
    *edit = nullptr;
    std::unique_ptr<quorv_gd3_edit> opened(new (std::nothrow) quorv_gd3_edit);
    if (!opened) {
        return QUORV_ERR_OUT_OF_MEMORY;
    }
    try {
        // Fewer than four bytes are answered here, before the editor looks at the data.
        if (size < 4) {
            return QUORV_ERR_TOO_SHORT;
        }
        const quorv::VgmLoadError error = opened->edit.open(static_cast<const uint8_t*>(data), size);
        if (error != quorv::VgmLoadError::None) {
            // Two steps, from the VGM loader's error to the open outcome and then to the status,
            // so these failures get the same codes as opening a song.
            return statusOf(quorv::openError(error), 0);
        }
    } catch (const std::bad_alloc&) {
        return QUORV_ERR_OUT_OF_MEMORY;
    }
    *edit = opened.release();
    return QUORV_OK;
}

void quorv_gd3_close(quorv_gd3_edit* edit) { delete edit; }

int quorv_gd3_present(const quorv_gd3_edit* edit) { return edit != nullptr && edit->edit.hadTags() ? 1 : 0; }

const char* quorv_gd3_get(const quorv_gd3_edit* edit, int field) {
    if (edit == nullptr || field < QUORV_GD3_TITLE || field > QUORV_GD3_NOTES) {
        return nullptr;
    }
    return edit->edit.text(static_cast<quorv::Gd3Field>(field)).c_str();
}

quorv_status quorv_gd3_set(quorv_gd3_edit* edit, int field, const char* text) {
    if (edit == nullptr || text == nullptr || field < QUORV_GD3_TITLE || field > QUORV_GD3_NOTES) {
        return QUORV_ERR_ARGUMENT;
    }
    try {
        edit->edit.set(static_cast<quorv::Gd3Field>(field), text);
    } catch (const std::bad_alloc&) {
        return QUORV_ERR_OUT_OF_MEMORY;
    }
    return QUORV_OK;
}

quorv_status quorv_gd3_write(quorv_gd3_edit* edit, const void** data, size_t* size) {
    if (edit == nullptr || data == nullptr || size == nullptr) {
        return QUORV_ERR_ARGUMENT;
    }
    try {
        edit->written = edit->edit.write();
    } catch (const std::bad_alloc&) {
        // After an exception, written would still hold the bytes of an earlier write, and they
        // would be handed out as the new file. Clearing it lets the one test below cover both
        // failures.
        edit->written.clear();
    }
    if (edit->written.empty()) {
        return QUORV_ERR_OUT_OF_MEMORY;
    }
    *data = edit->written.data();
    *size = edit->written.size();
    return QUORV_OK;
}

namespace {

// Shared by quorv_find_vgm_loop and quorv_mark_vgm_loop. The image is the caller's, because
// marking needs it again after the search.
quorv_status searchVgmLoop(const void* data, size_t size, uint64_t minPeriod, quorv::VgmImage& image,
                           quorv::VgmLoopSearch& found) {
    if (data == nullptr && size != 0) {
        return QUORV_ERR_ARGUMENT;
    }
    if (size < 4) {
        return QUORV_ERR_TOO_SHORT;
    }
    try {
        const quorv::VgmLoadError error = quorv::loadVgmImage(static_cast<const uint8_t*>(data), size, image);
        if (error != quorv::VgmLoadError::None) {
            return statusOf(quorv::openError(error), 0);
        }
        // A minimum period of 0 selects the default of one second, QUORV_RATE being the number of
        // samples in a second.
        found = quorv::findVgmLoop(image, minPeriod == 0 ? QUORV_RATE : minPeriod);
    } catch (const std::bad_alloc&) {
        return QUORV_ERR_OUT_OF_MEMORY;
    }
    return QUORV_OK;
}

}  // namespace

quorv_status quorv_find_vgm_loop(const void* data, size_t size, uint64_t min_period, int* verdict,
                                 uint64_t* loop_sample, uint64_t* period, uint64_t* samples) {
    if (verdict == nullptr) {
        return QUORV_ERR_ARGUMENT;
    }
    quorv::VgmImage image;
    quorv::VgmLoopSearch found;
    const quorv_status status = searchVgmLoop(data, size, min_period, image, found);
    // Only a failed load or search ends here. A search that finds no loop still returns QUORV_OK,
    // and its verdict says why.
    if (status != QUORV_OK) {
        return status;
    }
    *verdict = static_cast<int>(found.verdict);
    if (loop_sample != nullptr) *loop_sample = found.loopSample;
    if (period != nullptr) *period = found.period;
    if (samples != nullptr) *samples = found.samples;
    return QUORV_OK;
}

quorv_status quorv_mark_vgm_loop(const void* data, size_t size, uint64_t min_period,
                                 quorv_conversion** marked) {
    if (marked == nullptr) {
        return QUORV_ERR_ARGUMENT;
    }
    *marked = nullptr;
    quorv::VgmImage image;
    quorv::VgmLoopSearch found;
    const quorv_status status = searchVgmLoop(data, size, min_period, image, found);
    if (status != QUORV_OK) {
        return status;
    }
    // Marking needs a found loop, so other verdicts become QUORV_ERR_ARGUMENT; quorv_find_vgm_loop
    // on the same data gives the verdict itself.
    if (found.verdict != quorv::LoopVerdict::Found) {
        return QUORV_ERR_ARGUMENT;
    }
    std::unique_ptr<quorv_conversion> made(new (std::nothrow) quorv_conversion);
    if (!made) {
        return QUORV_ERR_OUT_OF_MEMORY;
    }
    try {
        // The caller reads the new file through quorv_conversion_data and frees it with
        // quorv_conversion_close, as for a converted song.
        made->result.bytes = quorv::markVgmLoop(image, found);
    } catch (const std::bad_alloc&) {
        return QUORV_ERR_OUT_OF_MEMORY;
    }
    *marked = made.release();
    return QUORV_OK;
}

}  // extern "C"
