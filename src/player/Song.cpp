#include "player/Song.hpp"

#include <algorithm>
#include <limits>
#include <new>

#include "common/FrameBuffer.hpp"
#include "gym/GymFormat.hpp"
#include "gym/GymLoader.hpp"
#include "player/Fade.hpp"
#include "player/SongPlayer.hpp"
#include "player/WholeFile.hpp"
#include "vgm/Gzip.hpp"
#include "vgm/VgmSource.hpp"

namespace quorv {

namespace {

// A VGZ file is a song until it is unpacked at the open; a VGM file's header tells whether it names
// a chip quorv plays, read as the open reads it. A header whose commands start past the bytes
// given is cut short when they are the whole file (fewer than kProbeBytes), else it is taken on
// trust.
ProbeAnswer probeVgm(const uint8_t* data, size_t size, SongForm* form) {
    if (isGzip(data, size)) {
        *form = SongForm::VgmPacked;
        return ProbeAnswer::Song;
    }
    *form = SongForm::Vgm;
    VgmHeader header;
    if (VgmHeader::parse(data, size, header) != VgmHeaderError::None) {
        return size < kProbeBytes || size < kVgmDefaultCommandStart ? ProbeAnswer::TruncatedHeader
                                                                    : ProbeAnswer::Song;
    }
    return VgmChipReport::namesPlayedChip(header) ? ProbeAnswer::Song : ProbeAnswer::NotASong;
}

}  // namespace

ProbeAnswer probeSong(const uint8_t* data, size_t size, SongForm* form) {
    if (data == nullptr || size < 4) {
        return ProbeAnswer::NeedMore;
    }
    if (isVgm(data, size)) {
        return probeVgm(data, size, form);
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

Song::Song(std::unique_ptr<SongPlayer> player) : player_(std::move(player)) {
    const SourceFacts& f = player_->facts();
    facts_.form = f.form;
    facts_.lengthMs = player_->lengthMs();
    facts_.frameCount = f.frameCount;
    facts_.loopFrame = f.loopFrame;
    facts_.loops = f.loops;
    facts_.chipsWritten = f.chipsWritten;
    facts_.chips = f.clocks;
}

Song::~Song() = default;

namespace {

constexpr uint64_t kPairsPerSecond = kOutputRate;

// A player (its YM2413 rhythm noise drawing from its own generator) started on the source a
// loader made.
// A source with nothing to play is no song: its reason goes to notASong.
OpenError startPlayer(OpenError loaded, std::unique_ptr<SongSource>& source,
                      std::unique_ptr<SongPlayer>& player, std::string& notASong) {
    if (loaded != OpenError::None) {
        return loaded;
    }
    try {
        notASong = source->whyNotASong();
    } catch (const std::bad_alloc&) {
        return OpenError::OutOfMemory;
    }
    if (!notASong.empty()) {
        return OpenError::NotASong;
    }
    player.reset(new (std::nothrow) SongPlayer(true));
    return player ? player->start(std::move(source)) : OpenError::OutOfMemory;
}

// A VGM song's GD3 texts as the tags of a GYMX header: the publisher field is the author (where
// GYM rippers put the composers), emulator and dumper are the person who logged the song, the
// comment is the notes; English, or Japanese where the English is empty.
SongTags vgmTags(const Gd3Tags& gd3) {
    SongTags tags;
    tags.present = gd3.status == Gd3Tags::Status::Present || gd3.status == Gd3Tags::Status::Truncated;
    if (!tags.present) {
        return tags;
    }
    auto set = [&](TagField field, const std::string& text) { tags.text[static_cast<int>(field)] = text; };
    set(TagField::Title, gd3.preferred(Gd3Field::Title));
    set(TagField::Game, gd3.preferred(Gd3Field::Game));
    set(TagField::Publisher, gd3.preferred(Gd3Field::Author));
    set(TagField::Emulator, gd3[Gd3Field::Logger]);
    set(TagField::Dumper, gd3[Gd3Field::Logger]);
    set(TagField::Comment, gd3[Gd3Field::Notes]);
    tags.system = gd3.preferred(Gd3Field::System);
    tags.date = gd3[Gd3Field::Date];
    return tags;
}

}  // namespace

std::unique_ptr<Song> Song::openVgm(OpenError loaded, std::unique_ptr<SongSource> source, std::string why,
                                    OpenError* error, std::string* reason) {
    SongTags tags;
    std::vector<UnplayedChip> unplayed;
    VgmHeader header;
    uint32_t played = 0;
    if (loaded == OpenError::None) {
        const VgmImage& image = static_cast<const VgmSource&>(*source).image();
        try {
            tags = vgmTags(image.tags);
            unplayed = image.chips.unplayed;
        } catch (const std::bad_alloc&) {
            loaded = OpenError::OutOfMemory;
        }
        header = image.header;
        played = (image.chips.played[0] ? kChipPsg : 0u) | (image.chips.played[1] ? kChipOpll : 0u) |
                 (image.chips.played[2] ? kChipFm : 0u);
    }
    std::unique_ptr<SongPlayer> player;
    std::string notASong;
    loaded = startPlayer(loaded, source, player, notASong);
    std::unique_ptr<Song> song =
        finishOpen(std::move(player), loaded, std::move(tags), error, reason, std::move(why));
    if (song) {
        song->facts_.version = header.version;
        song->facts_.chipsPlayed = played;
        song->facts_.unplayed = std::move(unplayed);
        song->loopRule_.loopModifier = header.loopModifier;
        song->loopRule_.loopBase = header.loopBase;
    }
    return song;
}

std::unique_ptr<Song> Song::finishOpen(std::unique_ptr<SongPlayer> player, OpenError loaded, SongTags tags,
                                       OpenError* error, std::string* reason, std::string notASong,
                                       int systemError) {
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
            if (loaded != OpenError::None && !notASong.empty()) {
                *reason = std::move(notASong);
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
std::unique_ptr<Song> Song::openMemory(const uint8_t* data, size_t size, OpenError* error,
                                       std::string* reason) {
    if (isVgm(data, size)) {
        std::unique_ptr<SongSource> source;
        std::string why;
        const OpenError loaded = loadVgm(data, size, source, &why);
        return openVgm(loaded, std::move(source), std::move(why), error, reason);
    }
    SongTags tags;
    try {
        tags = SongTags::parse(data, size);
    } catch (const std::bad_alloc&) {
        return finishOpen(nullptr, OpenError::OutOfMemory, {}, error, reason);
    }
    std::unique_ptr<SongSource> source;
    std::unique_ptr<SongPlayer> player;
    std::string notASong;
    const OpenError loaded = startPlayer(loadGym(data, size, source), source, player, notASong);
    return finishOpen(std::move(player), loaded, std::move(tags), error, reason, std::move(notASong));
}

std::unique_ptr<Song> Song::openFile(const std::string& path, OpenError* error, int* systemError,
                                     std::string* reason) {
    static_assert(kWholeFileSpareBytes >= kGymFileSpareBytes);
    WholeFile file;
    int cause = 0;
    const OpenError result = readWholeFile(path.c_str(), file, &cause);
    if (result != OpenError::None) {
        if (systemError != nullptr) {
            *systemError = cause;
        }
        return finishOpen(nullptr, result, {}, error, reason, {}, cause);
    }
    if (isVgm(file.bytes.get(), file.size)) {
        std::unique_ptr<SongSource> source;
        std::string why;
        const OpenError loaded = adoptVgm(std::move(file.bytes), file.size, source, &why);
        return openVgm(loaded, std::move(source), std::move(why), error, reason);
    }
    SongTags tags;
    try {
        tags = SongTags::parse(file.bytes.get(), file.size);
    } catch (const std::bad_alloc&) {
        return finishOpen(nullptr, OpenError::OutOfMemory, {}, error, reason);
    }
    // The loader takes the file's buffer over: a song that is not packed plays where it was read.
    std::unique_ptr<SongSource> source;
    std::unique_ptr<SongPlayer> player;
    std::string notASong;
    const OpenError loaded =
        startPlayer(loadGymFile(std::move(file.bytes), file.size, source), source, player, notASong);
    return finishOpen(std::move(player), loaded, std::move(tags), error, reason, std::move(notASong));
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
    if (out != nullptr && ownFade() && player_->repeats() && loopLimit_ != 0) {
        const uint64_t start = fadeStart();
        CustomFade::apply(out, delivered, position_, start, lengthPairs() - start);
    }
    position_ += delivered;
    return delivered;
}

uint64_t Song::fadeStart() const {
    return player_->pairsBeforePass(loopLimit_) + uint64_t{fadeDelayMs_} * kPairsPerSecond / 1000;
}

uint64_t Song::lengthPairs() const {
    if (!player_->repeats()) {
        return player_->pairsBeforePass(0);
    }
    if (loopLimit_ == 0) {
        return kEndless;
    }
    // The module fade starts where playback crosses the loop point for the last time.
    if (!ownFade()) {
        return ModuleFade::end(player_->pairsBeforePass(loopLimit_));
    }
    return fadeStart() + (customFade() ? uint64_t{static_cast<uint32_t>(fadeMs_)} * kPairsPerSecond / 1000
                                       : ModuleFade::kPlayedPairs);
}

void Song::takePlayerPosition() {
    position_ = player_->pairsDelivered();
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
    loopLimit_ = passes == 0 ? 0 : loopRule_.loopPasses(passes);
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
