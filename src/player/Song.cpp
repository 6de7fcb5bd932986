#include "player/Song.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "common/FrameBuffer.hpp"
#include "player/GymPlayer.hpp"
#include "player/WholeFile.hpp"

namespace quorv {

namespace {

// The system errors a song's file meets, each with its line.
struct CannotOpenText {
    int systemError;
    const char* text;
};
constexpr CannotOpenText kCannotOpenTexts[] = {
    {ENOENT, "cannot open: No such file or directory"},
    {EACCES, "cannot open: Permission denied"},
    {EPERM, "cannot open: Permission denied"},
    {EISDIR, "cannot open: Is a directory"},
    {EFBIG, "cannot open: File too large"},
};

const char* cannotOpenText(int systemError) {
    for (const CannotOpenText& entry : kCannotOpenTexts) {
        if (entry.systemError == systemError) {
            return entry.text;
        }
    }
    return nullptr;
}

}  // namespace

const char* openErrorText(OpenError error, int systemError) {
    switch (error) {
        case OpenError::None:
            return "no error";
        case OpenError::CannotOpen: {
            const char* text = cannotOpenText(systemError);
            return text != nullptr ? text : "cannot open: the file could not be read";
        }
        case OpenError::TooShort:
            return "not a GYM song: shorter than 4 bytes";
        case OpenError::TruncatedHeader:
            return "not a GYM song: GYMX header is truncated";
        case OpenError::PackedCorrupt:
            return "packed payload is corrupt";
        case OpenError::OutOfMemory:
            return "out of memory";
        case OpenError::NotASong:
            return "not a GYM song: no frames";
    }
    return "unknown error";
}

std::string describeOpenError(OpenError error, int systemError) {
    if (error == OpenError::CannotOpen && systemError != 0 && cannotOpenText(systemError) == nullptr) {
        return std::string("cannot open: ") + std::strerror(systemError);
    }
    return openErrorText(error, systemError);
}

ProbeAnswer probeSong(const uint8_t* data, size_t size, SongForm* form) {
    if (data == nullptr || size < 4) {
        return ProbeAnswer::NeedMore;
    }
    const bool gymx = readGymWord(data) == kGymxMagic;
    size_t at = 0;
    if (gymx) {
        if (size < kGymxHeaderSize) {
            return ProbeAnswer::TruncatedHeader;
        }
        if (readGymWord(data + kGymxUnpackedSizeOffset) != 0) {
            // Its payload is only known once unpacked, at the open.
            *form = SongForm::GymxPacked;
            return ProbeAnswer::Song;
        }
        at = kGymxHeaderSize;
    }
    *form = gymx ? SongForm::Gymx : SongForm::Plain;
    const size_t end = std::min(size, kProbeBytes);
    bool frameEnd = false;
    bool write = false;
    for (; at < end; at += gymCommandLength(data[at])) {
        const uint8_t command = data[at];
        if (command > kGymLastCommand) {
            // The stream stops here, which only a header lets a song do.
            return gymx && frameEnd ? ProbeAnswer::Song : ProbeAnswer::NotASong;
        }
        if (command == kGymFrameEnd) {
            if (gymx) {
                return ProbeAnswer::Song;
            }
            frameEnd = true;
        } else {
            write = true;
        }
    }
    if (frameEnd && write) {
        return ProbeAnswer::Song;
    }
    if (size < kProbeBytes) {
        return ProbeAnswer::NeedMore;
    }
    // A header's stream may hold a long first frame; a plain one shows its frames and writes in
    // its first bytes, or is taken for something else (a run of zero bytes, say).
    return gymx ? ProbeAnswer::Song : ProbeAnswer::NotASong;
}

namespace {

// Why a stream that opened has no frame: which byte ends it before its first frame end.
std::string noFramesReason(const GymPlayer& player) {
    const SongForm form = player.form();
    const size_t stop = player.streamStopOffset();
    const unsigned byte = player.streamStopByte();
    char reason[160];
    if (stop == 0 && form == SongForm::Plain) {
        std::snprintf(reason, sizeof reason, "first byte 0x%02X is not a command", byte);
    } else if (stop == 0 && byte == kGymEndOfData) {
        std::snprintf(reason, sizeof reason, "the stream after the GYMX header is empty");
    } else if (stop == 0) {
        std::snprintf(reason, sizeof reason, "the stream's first byte 0x%02X is not a command", byte);
    } else if (byte == kGymEndOfData) {
        std::snprintf(reason, sizeof reason, "the stream ends before its first frame end");
    } else if (form == SongForm::GymxPacked) {
        std::snprintf(reason, sizeof reason,
                      "byte 0x%02X at offset %llu of the unpacked stream is not a command, and no frame end "
                      "comes before it",
                      byte, static_cast<unsigned long long>(stop));
    } else {
        std::snprintf(reason, sizeof reason,
                      "byte 0x%02X at offset %llu is not a command, and no frame end comes before it", byte,
                      static_cast<unsigned long long>(stop + (form == SongForm::Gymx ? kGymxHeaderSize : 0)));
    }
    return std::string(openErrorText(OpenError::NotASong)) + " (" + reason + ")";
}

}  // namespace

Song::Song(std::unique_ptr<GymPlayer> player) : player_(std::move(player)) {
    facts_.form = player_->form();
    facts_.lengthMs = player_->lengthMs();
    facts_.frameCount = player_->frameCount();
    facts_.loopFrame = player_->loopFrame();
    facts_.loops = player_->loops();
    facts_.chipsWritten = player_->chipsWritten();
}

Song::~Song() = default;

namespace {

constexpr uint64_t kPairsPerSecond = 44100;

// Gains of the custom fade in 1/256-octave steps, 16 bits of fraction: entry i is 2^(-i/256),
// worked out in integers (30 fraction bits, times 2^(-1/256) per step) so it is the same
// everywhere.
std::array<int32_t, 256> makeFadeSteps() {
    std::array<int32_t, 256> steps{};
    constexpr uint64_t kStep = 1070838486;  // 2^30 * 2^(-1/256), rounded
    uint64_t gain = uint64_t{1} << 30;
    for (int32_t& step : steps) {
        step = static_cast<int32_t>((gain + (1u << 13)) >> 14);
        gain = (gain * kStep + (uint64_t{1} << 29)) >> 30;
    }
    return steps;
}
const std::array<int32_t, 256> kFadeSteps = makeFadeSteps();
constexpr uint64_t kFadeOctaves = 16;

}  // namespace

// A stream that loaded is a song only with a frame end before its end. The reason is left empty
// when there is no memory for it.
std::unique_ptr<Song> Song::finishOpen(std::unique_ptr<GymPlayer> player, OpenError loaded, SongTags tags,
                                       OpenError* error, std::string* reason, int systemError) {
    if (loaded == OpenError::None && player->frameCount() == 0) {
        loaded = OpenError::NotASong;
    }
    std::unique_ptr<Song> song;
    if (loaded == OpenError::None) {
        song.reset(new (std::nothrow) Song(std::move(player)));
        loaded = song ? OpenError::None : OpenError::OutOfMemory;
    }
    if (song) {
        song->tags_ = std::move(tags);
    }
    if (error != nullptr) {
        *error = loaded;
    }
    if (reason != nullptr) {
        reason->clear();
        try {
            if (loaded == OpenError::NotASong) {
                *reason = noFramesReason(*player);
            } else if (loaded != OpenError::None) {
                *reason = describeOpenError(loaded, systemError);
            }
        } catch (const std::bad_alloc&) {
            reason->clear();
        }
    }
    return song;
}

// The tags are read first: a file handed to the player may be gone once it has loaded.
std::unique_ptr<Song> Song::openMemory(const uint8_t* data, size_t size, OpenError* error, std::string* reason) {
    SongTags tags;
    try {
        tags = SongTags::parse(data, size);
    } catch (const std::bad_alloc&) {
        return finishOpen(nullptr, OpenError::OutOfMemory, {}, error, reason);
    }
    std::unique_ptr<GymPlayer> player(new (std::nothrow) GymPlayer(true));
    const OpenError loaded = player ? player->loadSong(data, size) : OpenError::OutOfMemory;
    return finishOpen(std::move(player), loaded, std::move(tags), error, reason);
}

std::unique_ptr<Song> Song::openFile(const std::string& path, OpenError* error, int* systemError,
                                     std::string* reason) {
    static_assert(kWholeFileSpareBytes >= GymPlayer::kFileSpareBytes);
    WholeFile file;
    int cause = 0;
    const OpenError result = readWholeFile(path.c_str(), file, &cause);
    if (result != OpenError::None) {
        if (systemError != nullptr) {
            *systemError = cause;
        }
        return finishOpen(nullptr, result, {}, error, reason, cause);
    }
    SongTags tags;
    try {
        tags = SongTags::parse(file.bytes.get(), file.size);
    } catch (const std::bad_alloc&) {
        return finishOpen(nullptr, OpenError::OutOfMemory, {}, error, reason);
    }
    // The player takes the file's buffer over: a song that is not packed plays where it was read.
    std::unique_ptr<GymPlayer> player(new (std::nothrow) GymPlayer(true));
    const OpenError loaded = player ? player->loadSongFile(std::move(file.bytes), file.size) : OpenError::OutOfMemory;
    return finishOpen(std::move(player), loaded, std::move(tags), error, reason);
}

const SongFacts& Song::facts() const { return facts_; }

bool Song::repeats() const { return player_->repeats(); }

uint32_t Song::voicesUsed() const {
    if (!voicesKnown_) {
        voicesUsed_ = player_->scanVoices();
        voicesKnown_ = true;
    }
    return voicesUsed_;
}

uint32_t Song::render(int16_t* out, uint32_t count) {
    player_->claimSharedTables();
    if (ownFade() && player_->repeats() && loopLimit_ != 0) {
        const uint64_t end = lengthPairs();
        count = static_cast<uint32_t>(std::min<uint64_t>(count, end - std::min(end, position_)));
    }
    const uint32_t delivered = player_->deliverPairs(out, count);
    if (out != nullptr && ownFade()) {
        applyFade(out, delivered);
    }
    position_ += delivered;
    return delivered;
}

// Pairs from the fade's start fall 16 octaves in a straight line of dB over the fade: pair t of a
// fade of n pairs has gain 2^(-16 t / n), in steps of 1/256 octave. The gain is worked out once
// for each run of pairs that share a step.
void Song::applyFade(int16_t* out, uint32_t pairs) const {
    if (!player_->repeats() || loopLimit_ == 0) {
        return;
    }
    constexpr uint64_t kSteps = kFadeOctaves * 256;
    const uint64_t start = fadeStart();
    const uint64_t length = lengthPairs() - start;
    const uint64_t end = position_ + pairs;
    for (uint64_t p = std::max(position_, start); p < end;) {
        const uint64_t level = (p - start) * kSteps / length;
        // The first pair of the next step: the least t with t * kSteps / length > level.
        const uint64_t runEnd = std::min(end, start + ((level + 1) * length + kSteps - 1) / kSteps);
        const int32_t gain = kFadeSteps[level & 255] >> (level >> 8);
        for (; p < runEnd; ++p) {
            int16_t* pair = out + 2 * (p - position_);
            // Rounded to the nearest step, so that the fade's tail is silence rather than -1.
            pair[0] = static_cast<int16_t>((pair[0] * gain + 0x8000) >> 16);
            pair[1] = static_cast<int16_t>((pair[1] * gain + 0x8000) >> 16);
        }
    }
}

uint64_t Song::fadeStart() const {
    return player_->framesBeforePass(loopLimit_) * kFramePairs + uint64_t{fadeDelayMs_} * kPairsPerSecond / 1000;
}

uint64_t Song::lengthPairs() const {
    if (!player_->repeats()) {
        return uint64_t{player_->frameCount()} * kFramePairs;
    }
    if (loopLimit_ == 0) {
        return kEndless;
    }
    // The player's fade starts in the frame that crosses the loop point for the last time and ends
    // the song when its counter reaches kFadeFrames, at the start of a frame.
    constexpr uint64_t kModuleFadePairs = uint64_t{kFadeFrames - 1} * kFramePairs;
    if (!ownFade()) {
        return player_->framesBeforePass(loopLimit_) * kFramePairs + kModuleFadePairs;
    }
    return fadeStart() + (customFade() ? uint64_t{static_cast<uint32_t>(fadeMs_)} * kPairsPerSecond / 1000
                                       : kModuleFadePairs);
}

void Song::takePlayerPosition() {
    position_ = uint64_t{player_->framesPlayed()} * kFramePairs - player_->frameRemaining();
    naturalState_ = false;
}

void Song::restart() {
    player_->restartAsOpened();
    position_ = 0;
    naturalState_ = true;
}

uint64_t Song::discard(uint64_t count) {
    uint64_t dropped = 0;
    while (dropped < count) {
        const uint32_t step = static_cast<uint32_t>(std::min<uint64_t>(count - dropped, 1u << 30));
        const uint32_t n = render(nullptr, step);
        dropped += n;
        if (n < step) {
            break;
        }
    }
    return dropped;
}

uint64_t Song::seekPairs(uint64_t pair, SeekMode mode) {
    player_->claimSharedTables();
    // The player counts frames in 32 bits: a song that plays for ever is sought no further than the
    // start of its last countable frame, so that no pair beyond it is rendered to get there.
    constexpr uint64_t kLastPair = uint64_t{std::numeric_limits<uint32_t>::max() - 1} * kFramePairs;
    pair = std::min({pair, lengthPairs(), kLastPair});
    if (mode == SeekMode::Exact) {
        if (!naturalState_ || pair < position_) {
            restart();
        }
        discard(pair - position_);
        return position_;
    }
    restart();
    const uint64_t frame = pair / kFramePairs;  // below 2^32 - 1: pair is at most kLastPair
    if (frame != 0) {
        // The player's seek to frame f lands on the pairs of frame f, counted from 0.
        player_->seekFrame(static_cast<uint32_t>(frame));
        takePlayerPosition();
    }
    discard(pair - std::min(pair, position_));
    return position_;
}

uint32_t Song::seekMs(uint32_t ms) {
    player_->claimSharedTables();
    const uint32_t reached = player_->seekMs(ms);
    takePlayerPosition();
    return reached;
}

uint32_t Song::seekFrame(uint32_t frame) {
    player_->claimSharedTables();
    const uint32_t reached = player_->seekFrame(frame);
    takePlayerPosition();
    return reached;
}

void Song::applyLoopLimit() { player_->setLoopLimit(ownFade() ? 0 : loopLimit_); }

void Song::setLoopLimit(uint32_t passes) {
    loopLimit_ = passes;
    applyLoopLimit();
}

void Song::setFade(int32_t fadeMs) {
    fadeMs_ = fadeMs < 0 ? kModuleFade : fadeMs;
    applyLoopLimit();
}

void Song::setFadeDelay(uint32_t delayMs) {
    fadeDelayMs_ = delayMs;
    applyLoopLimit();
}

void Song::setVoiceMask(uint32_t voices) {
    player_->setVoiceMask(voices);
    if (position_ == 0 && naturalState_) {
        // Nothing has been heard yet: the first frame is made again with the voices muted.
        restart();
    }
}

void Song::setMuted(uint32_t chips) { player_->setMuted(chips); }

void Song::setClamp(bool clamp) { player_->setClamp(clamp); }

}  // namespace quorv
