#include "player/GymPlayer.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "common/FixedQuotient.hpp"
#include "fm/Ym2612Chip.hpp"
#include "opll/OpllBridge.hpp"
#include "player/ChipSnapshot.hpp"
#include "player/FrameMix.hpp"
#include "psg/PsgChip.hpp"

namespace quorv {

namespace {

constexpr uint32_t kFmClock = 7670428;
constexpr uint32_t kPsgOpllClock = 3579533;
// One more than the longest command, so that a stream whose last command is cut short still ends
// on an end-of-data byte.
constexpr size_t kMarkerBytes = kGymLongestCommand + 1;
static_assert(kMarkerBytes == GymPlayer::kFileSpareBytes);
// A zlib stream unpacks to at most 1032 bytes per byte of its own: a 258-byte match costs at least
// two bits, a length and a distance code.
constexpr uint64_t kMaxUnpackRatio = 1032;

// A buffer for a stream of the given length and its end-of-data marker, or null when it cannot
// be had. The sum is checked, so a length near the top of the size range never wraps into a
// small allocation.
std::unique_ptr<uint8_t[]> allocateStream(uint64_t streamBytes) {
    if (streamBytes > std::numeric_limits<size_t>::max() - kMarkerBytes) {
        return nullptr;
    }
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[static_cast<size_t>(streamBytes) + kMarkerBytes]);
}

// What a file's header says: its form, its loop frame, where the stream begins and, for a packed
// stream, the size stated for it unpacked.
struct SongLayout {
    SongForm form = SongForm::Plain;
    uint32_t loopFrame = 0;
    size_t streamOffset = 0;
    uint32_t unpackedSize = 0;
};

// The song's command stream, followed by its end-of-data marker.
struct SongStream {
    std::unique_ptr<uint8_t[]> bytes;
    size_t length = 0;
};

OpenError readHeader(const uint8_t* file, size_t size, SongLayout& layout) {
    if (size < 4 || file == nullptr) {
        return OpenError::TooShort;
    }
    if (readGymWord(file) != kGymxMagic) {
        layout = SongLayout{};
        return OpenError::None;
    }
    if (size < kGymxHeaderSize) {
        return OpenError::TruncatedHeader;
    }
    layout.loopFrame = readGymWord(file + kGymxLoopFrameOffset);
    layout.unpackedSize = readGymWord(file + kGymxUnpackedSizeOffset);
    layout.form = layout.unpackedSize == 0 ? SongForm::Gymx : SongForm::GymxPacked;
    layout.streamOffset = kGymxHeaderSize;
    return OpenError::None;
}

OpenError copyStream(const uint8_t* bytes, size_t size, SongStream& stream) {
    stream.bytes = allocateStream(size);
    if (!stream.bytes) {
        return OpenError::OutOfMemory;
    }
    if (size != 0) {
        std::memcpy(stream.bytes.get(), bytes, size);
    }
    stream.length = size;
    return OpenError::None;
}

// The stream is unpacked into room for the stated size or for what the payload can give at most,
// whichever is smaller: the outcome is the same, but a header that overstates the size (up to
// 4 GiB) costs no more memory than its payload warrants, and opens alike on every platform.
// Beyond kMaxUnpackedBytes the stream is refused as damaged.
OpenError unpackStream(const uint8_t* payload, size_t size, uint32_t unpackedSize, SongStream& stream) {
    const uint64_t capacity =
        std::min({uint64_t{unpackedSize}, kMaxUnpackRatio * size, uint64_t{kMaxUnpackedBytes}});
    stream.bytes = allocateStream(capacity);
    if (!stream.bytes) {
        return OpenError::OutOfMemory;
    }
    uLongf unpackedLength = static_cast<uLongf>(capacity);
    const int result = uncompress(stream.bytes.get(), &unpackedLength, payload, static_cast<uLong>(size));
    if (result != Z_OK) {
        return result == Z_MEM_ERROR ? OpenError::OutOfMemory : OpenError::PackedCorrupt;
    }
    stream.length = unpackedLength;
    return OpenError::None;
}

OpenError readStream(const uint8_t* file, size_t size, const SongLayout& layout, SongStream& stream) {
    const uint8_t* payload = file + layout.streamOffset;
    const size_t payloadSize = size - layout.streamOffset;
    const OpenError error = layout.form == SongForm::GymxPacked
                                ? unpackStream(payload, payloadSize, layout.unpackedSize, stream)
                                : copyStream(payload, payloadSize, stream);
    if (error == OpenError::None) {
        std::memset(stream.bytes.get() + stream.length, kGymEndOfData, kMarkerBytes);
    }
    return error;
}

// The stream of a file the caller hands over (with kMarkerBytes to spare past its end): a packed
// stream is unpacked from it, any other is read where it lies.
OpenError adoptStream(std::unique_ptr<uint8_t[]> file, size_t size, const SongLayout& layout, SongStream& stream,
                      size_t& streamOffset) {
    streamOffset = 0;
    if (layout.form == SongForm::GymxPacked) {
        return readStream(file.get(), size, layout, stream);
    }
    std::memset(file.get() + size, kGymEndOfData, kMarkerBytes);
    stream.bytes = std::move(file);
    stream.length = size;
    streamOffset = layout.streamOffset;
    return OpenError::None;
}

// The DAC bytes of `cycles` more cycles of passes, the last of which took the chip's store from
// `before` bytes to what it holds now: each cycle writes the same bytes, which go behind the last
// until the store is full (once it is, the last cycle added what fitted and the rest add nothing).
void repeatDacBytes(Ym2612Chip& fm, int32_t before, uint64_t cycles) {
    const int32_t now = fm.dacCount;
    if (fm.dacBuffer == nullptr || now <= before || now >= Ym2612Chip::kDacMaxBytes) {
        return;
    }
    const uint64_t room = static_cast<uint64_t>(Ym2612Chip::kDacMaxBytes - now);
    const int32_t added = static_cast<int32_t>(std::min(room, cycles * static_cast<uint64_t>(now - before)));
    for (int32_t i = 0; i < added; ++i) {
        fm.dacBuffer[now + 1 + i] = fm.dacBuffer[before + 1 + i];
    }
    fm.dacCount = now + added;
}

}  // namespace

GymPlayer::GymPlayer(bool ownRandom) : ownRandom_(ownRandom) {}

GymPlayer::~GymPlayer() { release(); }

void GymPlayer::release() {
    songBuffer_.reset();
    fm_.reset();
    if (opll_) {
        opll_->release();
        opll_.reset();
    }
    psg_.reset();
    dataStart_ = loopPoint_ = cursor_ = streamEnd_ = nullptr;
    frameCount_ = loopFrame_ = chipsWritten_ = lengthMs_ = 0;
    framesPlayed_ = frameRemaining_ = readPos_ = 0;
    clearChipFlags();
}

// Loading takes these steps, each of which may end the open with its error: read the header,
// create the chips, read the stream (copied, or unpacked), then scan it and start playback.
OpenError GymPlayer::loadSong(const uint8_t* buffer, size_t size) {
    release();
    SongLayout layout;
    SongStream stream;
    OpenError error = readHeader(buffer, size, layout);
    if (error == OpenError::None) {
        error = createChips();
    }
    if (error == OpenError::None) {
        error = readStream(buffer, size, layout, stream);
    }
    return startSong(error, layout.form, layout.loopFrame, std::move(stream.bytes), 0);
}

OpenError GymPlayer::loadSongFile(std::unique_ptr<uint8_t[]> file, size_t size) {
    release();
    SongLayout layout;
    SongStream stream;
    size_t streamOffset = 0;
    OpenError error = readHeader(file.get(), size, layout);
    if (error == OpenError::None) {
        error = createChips();
    }
    if (error == OpenError::None) {
        error = adoptStream(std::move(file), size, layout, stream, streamOffset);
    }
    return startSong(error, layout.form, layout.loopFrame, std::move(stream.bytes), streamOffset);
}

OpenError GymPlayer::startSong(OpenError error, SongForm form, uint32_t loopFrame, std::unique_ptr<uint8_t[]> stream,
                               size_t streamOffset) {
    if (error != OpenError::None) {
        release();
        return error;
    }
    form_ = form;
    loopFrame_ = loopFrame;
    songBuffer_ = std::move(stream);
    dataStart_ = songBuffer_.get() + streamOffset;
    // The scan comes first: it bounds the frames before the first of them is played (it finds the
    // loop point too, which no first frame can reach).
    scanSong();
    resetPlayback();
    lengthMs_ = framesToMs(reportedFrames());
    loopLimit_ = 0;
    return OpenError::None;
}

// The chips in this order; the first one that cannot be created ends the open.
OpenError GymPlayer::createChips() {
    fm_.reset(new (std::nothrow) Ym2612Chip());
    if (fm_) {
        opll_.reset(new (std::nothrow) OpllBridge());
    }
    if (opll_) {
        opll_->setRandom(ownRandom_ ? &random_ : nullptr);
        opll_->init(ClockHz{kPsgOpllClock}, RateHz{kOutputRate});
        psg_.reset(new (std::nothrow) PsgChip());
    }
    if (!psg_) {
        return OpenError::OutOfMemory;
    }
    psg_->init(ClockHz{kPsgOpllClock}, RateHz{kOutputRate});
    fm_->init(ClockHz{kFmClock}, RateHz{kOutputRate}, true);
    return OpenError::None;
}

// The reported length of a song that comes back to its loop point: the whole song, its loop
// section once more, and the 10 s fade (loopFrame_ < frameCount_, so it cannot go below the song's
// own length). Any other song reports the frames it plays.
uint64_t GymPlayer::reportedFrames() const {
    if (repeats()) {
        return 2 * uint64_t{frameCount_} + kFadeFrames - loopFrame_;
    }
    return frameCount_;
}

// The scan takes each run of one command (the DAC's port-0 writes, the SN76489's bytes, frame ends)
// in a loop of its own, so that a stream costs about one step per command.
void GymPlayer::scanSong() {
    // The chip each command writes (ChipMask bits); an address write alone writes none.
    static constexpr uint32_t kCommandChip[kGymLastCommand + 1] = {0,        kChipFm,  kChipFm, kChipPsg,
                                                                   kChipPsg, 0,        kChipOpll};
    loopPoint_ = nullptr;
    endsOnMarker_ = false;
    uint32_t frames = 0;
    uint32_t chips = 0;
    const uint8_t* p = dataStart_;
    uint32_t commands = 0;  // of the frame being scanned
    uint64_t songCommands = 0;
    for (;;) {
        const uint8_t command = *p;
        if (command == kGymFrameEnd) {
            ++frames;
            ++p;
            commands = 0;
            if (frames == loopFrame_) {
                loopPoint_ = p;
            }
            continue;
        }
        if (command > kGymLastCommand) {
            break;
        }
        chips |= kCommandChip[command];
        const uint32_t length = gymCommandLength(command);
        const uint8_t* run = p;
        uint32_t count = 0;
        do {
            p += length;
            ++count;
        } while (*p == command);
        if (count > kMaxFrameCommands - commands) {
            // Only a damaged stream gets here: its frames are bounded from the first command
            // beyond the bound on, then it is scanned again.
            dropFloodedCommands(run + size_t{kMaxFrameCommands - commands} * length);
            scanSong();
            return;
        }
        commands += count;
        songCommands += count;
    }
    if (songCommands > kMaxSongWrites && cutBeyondWriteBound()) {
        scanSong();
        return;
    }
    frameCount_ = frames;
    chipsWritten_ = chips;
    streamEnd_ = p;
    endsOnMarker_ = *p == kGymEndOfData;
    // A loop section without a frame end would make the interpreter jump from the end of data to
    // the loop point for ever inside one frame; such a song ends at its end of data instead.
    if (frameCount_ <= loopFrame_) {
        loopPoint_ = nullptr;
    }
}

// The commands of a frame beyond its first kMaxFrameCommands are taken out of the stream, which
// closes up behind them; frame ends and the byte that ends the stream stay. from is the first
// command to go.
void GymPlayer::dropFloodedCommands(const uint8_t* from) {
    uint8_t* to = writable(from);
    uint32_t commands = kMaxFrameCommands;
    for (;;) {
        const uint8_t command = *from;
        if (command > kGymLastCommand) {
            break;
        }
        const uint32_t length = gymCommandLength(command);
        if (command == kGymFrameEnd) {
            commands = 0;
        } else if (commands < kMaxFrameCommands) {
            ++commands;
        } else {
            from += length;
            continue;
        }
        std::memmove(to, from, length);
        to += length;
        from += length;
    }
    *to = *from;
}

// A stream with more commands than kMaxSongWrites is walked again for its writes other than DAC
// bytes: before the first beyond the bound, the stream is ended by a byte that is no command (so
// a loop point beyond it is not reached either). Returns whether it cut the stream.
bool GymPlayer::cutBeyondWriteBound() {
    constexpr uint8_t kNoCommand = 0xFE;
    uint32_t writes = 0;
    for (uint8_t* p = writable(dataStart_);;) {
        const uint8_t command = *p;
        if (command > kGymLastCommand) {
            return false;
        }
        if (command != kGymFrameEnd && (command != kGymFmPort0 || p[1] != 0x2A)) {
            if (writes == kMaxSongWrites) {
                *p = kNoCommand;
                return true;
            }
            ++writes;
        }
        p += gymCommandLength(command);
    }
}

bool GymPlayer::interpretFrame() {
    return interpretFrames(framesPlayed_ + 1);
}

// Run at the start of every frame: a fade in progress advances, and true says it has ended the
// song. The counter is held at the end of the fade so that calls after the song has faded out
// never wrap it.
bool GymPlayer::fadeEnded() {
    if (fadeCounter_ == 0) {
        return false;
    }
    if (fadeCounter_ < kFadeFrames) {
        ++fadeCounter_;
    }
    return fadeCounter_ >= kFadeFrames;
}

// The frame ends at p, at most limit of them, eight bytes at a time while the stream lasts.
uint32_t GymPlayer::emptyFrames(const uint8_t* p, uint32_t limit) const {
    uint32_t n = 0;
    const size_t whole = std::min<size_t>(limit, static_cast<size_t>(streamEnd_ - p)) & ~size_t{7};
    for (uint64_t word = 0; n < whole; n += 8) {
        std::memcpy(&word, p + n, sizeof word);
        if (word != 0) {
            break;
        }
    }
    while (n < limit && p[n] == kGymFrameEnd) {
        ++n;
    }
    return n;
}

// A seek runs all the frames it skips through one call, so that nothing but the frame count is
// done between one frame's commands and the next.
bool GymPlayer::interpretFrames(uint32_t target) {
    if (fadeEnded()) {
        return true;
    }
    // The cursor and the frame count stay in locals while the commands run (the chips cannot
    // see them) and are stored wherever the last frame or the song ends.
    const uint8_t* c = cursor_;
    uint32_t frames = framesPlayed_;
    Ym2612Chip& fm = *fm_;
    LoopFold fold;
    if (repeats() && foldLoops_) {
        fold.next = firstFoldFrame(frames, target);
    }
    for (;;) {
        switch (c[0]) {
            case kGymFrameEnd:
                c += gymCommandLength(kGymFrameEnd);
                ++frames;
                if (frames == target) {
                    cursor_ = c;
                    framesPlayed_ = frames;
                    return false;
                }
                if (fadeEnded()) {  // the next frame starts
                    cursor_ = c;
                    framesPlayed_ = frames;
                    return true;
                }
                if (frames == fold.next) {
                    frames = foldLoopPasses(frames, target, fold);
                    if (frames == target) {
                        cursor_ = c;
                        framesPlayed_ = frames;
                        return false;
                    }
                }
                if (c[0] == kGymFrameEnd && fadeCounter_ == 0) {
                    // A run of empty frames (silence, or a damaged stream of nothing else) is
                    // counted without going back to the switch for each, up to the frame end
                    // before the next frame that stops the seek or that the fold looks at.
                    const uint32_t empty = emptyFrames(c, (fold.next != 0 ? fold.next : target) - frames - 1);
                    c += empty;
                    frames += empty;
                }
                break;
            case kGymFmPort0:
                // Port-0 writes come in runs: a run is taken without going back to the switch.
                fmUsed_ = true;
                do {
                    fm.setReg(c[1], c[2]);
                    c += gymCommandLength(kGymFmPort0);
                } while (c[0] == kGymFmPort0);
                break;
            case kGymFmPort1:
                fmUsed_ = true;
                fm.setReg(0x100u + c[1], c[2]);
                c += gymCommandLength(kGymFmPort1);
                break;
            case kGymPsgData:
                psgUsed_ = true;
                do {
                    psg_->write(c[1]);
                    c += gymCommandLength(kGymPsgData);
                } while (c[0] == kGymPsgData);
                break;
            case kGymPsgStereo:
                psgUsed_ = true;
                psg_->setStereo(c[1]);
                c += gymCommandLength(kGymPsgStereo);
                break;
            case kGymOpllAddress:
                // An address write alone does not make the YM2413 audible. Its data write
                // usually follows at once.
                opll_->writeAddress(c[1]);
                c += gymCommandLength(kGymOpllAddress);
                if (c[0] == kGymOpllData) {
                    opllUsed_ = true;
                    opll_->writeData(c[1]);
                    c += gymCommandLength(kGymOpllData);
                }
                break;
            case kGymOpllData:
                opllUsed_ = true;
                opll_->writeData(c[1]);
                c += gymCommandLength(kGymOpllData);
                break;
            case kGymEndOfData:
                if (loopPoint_ == nullptr) {
                    cursor_ = c;
                    framesPlayed_ = frames;
                    clearChipFlags();
                    return true;
                }
                // The current frame goes on with the loop point's commands.
                c = loopPoint_;
                if (loopLimit_ != 0 && fadeCounter_ == 0) {
                    ++loopPasses_;
                    if (loopPasses_ == loopLimit_) {
                        fadeCounter_ = 1;
                    }
                }
                break;
            default:
                cursor_ = c;
                framesPlayed_ = frames;
                clearChipFlags();
                return true;
        }
    }
}

void GymPlayer::claimSharedTables() {
    if (holdsSong()) {
        fm_->claimRateTables();
    }
}

// From frame loopFrame + 1 on, the stream repeats every pass of the loop section: the cursor after
// frame f's end is where it is after frame f + pass's. A seek with more than a pass to go looks at
// the chips at the frames of that stretch whose place in the pass is the target's, one a pass;
// the first is returned (0: none).
uint32_t GymPlayer::firstFoldFrame(uint32_t frames, uint32_t target) const {
    const uint32_t pass = frameCount_ - loopFrame_;
    const uint32_t from = std::max(frames + 1, loopFrame_ + 1);
    if (target <= from || target - from <= pass) {
        return 0;
    }
    return from + (target - from) % pass;
}

// At a frame the fold looks at (see firstFoldFrame). The chips' state is compared with a snapshot
// taken at the 1st, 2nd, 4th, 8th, ... of those frames of this seek: once the snapshot lies inside
// the cycle the passes fall into and as far back as the cycle is long, the state repeats it, and
// the remaining whole cycles are counted instead of replayed. A fixed point (the usual case: a
// pass's writes set the registers the way the previous pass left them) is found at the second
// frame looked at, so a seek however far decodes at most about two passes of the loop section.
uint32_t GymPlayer::foldLoopPasses(uint32_t frames, uint32_t target, LoopFold& fold) {
    const uint32_t pass = frameCount_ - loopFrame_;
    fold.next = target - frames > pass ? frames + pass : 0;
    if (fadeCounter_ != 0) {
        fold.next = 0;
        return frames;
    }
    if (!snapshot_) {
        snapshot_.reset(new (std::nothrow) ChipSnapshot);
        if (!snapshot_) {
            fold.next = 0;  // the seek replays every pass instead
            return frames;
        }
    }
    const ChipState state{*fm_, *psg_, *opll_,
                          (fmUsed_ ? 1u : 0u) | (psgUsed_ ? 2u : 0u) | (opllUsed_ ? 4u : 0u)};
    ++fold.looks;
    if (fold.looks > 1 && snapshot_->matches(state)) {
        fold.next = 0;
        const uint32_t period = fold.looks - fold.snapshotAt;  // in passes
        const uint64_t cycleFrames = uint64_t{period} * pass;
        uint64_t cycles = uint64_t{target - frames} / cycleFrames;
        if (loopLimit_ != 0) {
            // Each pass counts towards the loop limit (modulo 2^32, as the counter does); the pass
            // that reaches it, starting the fade, is played.
            const uint32_t passesBeforeFade = loopLimit_ - loopPasses_ - 1;
            cycles = std::min<uint64_t>(cycles, passesBeforeFade / period);
            loopPasses_ += static_cast<uint32_t>(cycles * period);
        }
        repeatDacBytes(*fm_, snapshot_->dacCount(), cycles);
        return frames + static_cast<uint32_t>(cycles * cycleFrames);
    }
    if ((fold.looks & (fold.looks - 1)) == 0) {
        snapshot_->take(state);
        fold.snapshotAt = fold.looks;
    }
    return frames;
}

void GymPlayer::restartAsOpened() {
    if (!holdsSong()) {
        return;
    }
    // New chips, initialised in the open's order, so that nothing a reset leaves (the rate
    // converter's phase, tone counters) survives. Should one not be had, the old ones are
    // initialised again instead.
    std::unique_ptr<Ym2612Chip> fm(new (std::nothrow) Ym2612Chip());
    std::unique_ptr<OpllBridge> opll(new (std::nothrow) OpllBridge());
    std::unique_ptr<PsgChip> psg(new (std::nothrow) PsgChip());
    if (fm && opll && psg) {
        opll_->release();
        fm_ = std::move(fm);
        opll_ = std::move(opll);
        psg_ = std::move(psg);
        opll_->setRandom(ownRandom_ ? &random_ : nullptr);
    }
    opll_->init(ClockHz{kPsgOpllClock}, RateHz{kOutputRate});
    psg_->init(ClockHz{kPsgOpllClock}, RateHz{kOutputRate});
    fm_->init(ClockHz{kFmClock}, RateHz{kOutputRate}, true);
    setVoiceMask(voiceMask_);
    resetPlayback();
}

uint64_t GymPlayer::framesBeforePass(uint32_t passes) const {
    if (!repeats() || passes == 0) {
        return frameCount_;
    }
    return frameCount_ + uint64_t{passes - 1} * (frameCount_ - loopFrame_);
}

void GymPlayer::resetPlayback() {
    if (ownRandom_) {
        random_.seed(1);
    }
    fm_->reset();
    fm_->setReg(0x29, 0x9F);
    fm_->setReg(0x2A, 0x80);
    fm_->setReg(0x2B, 0x00);
    opll_->reset();
    psg_->reset();
    fadeCounter_ = 0;
    loopPasses_ = 0;
    cursor_ = dataStart_;
    framesPlayed_ = 0;
    clearChipFlags();
    fracStep_ = fixedQuotient(0, 60, 31);
    fracAccumulator_ = 0;
    renderFrame();
}

uint32_t GymPlayer::seekFrame(uint32_t target) {
    if (!holdsSong()) {
        return 0;
    }
    if (target < framesPlayed_) {
        resetPlayback();
    }
    // Skipped frames are only interpreted: the chips take their writes but produce no samples.
    if (target > framesPlayed_) {
        interpretFrames(target);
    }
    fracAccumulator_ = 0;
    renderFrame();
    return framesPlayed_;
}

bool GymPlayer::renderFrame() {
    if (interpretFrame()) {
        frameRemaining_ = 0;
        return true;
    }
    fracAccumulator_ += fracStep_;
    uint32_t n = kFramePairs;
    if (fracAccumulator_ > 0x80000000u) {
        n = kFrameCapacity;
        fracAccumulator_ -= 0x80000000u;
    }
    frameRemaining_ = n;
    readPos_ = 0;

    // Each chip the song has used renders into its own store; mixFrame then sums the stores, so
    // that a change of the mute mask or the clamp can mix the current frame again.
    mixedPairs_ = n;
    mixedChips_ = chipsInUse();
    if (opllUsed_) {
        opll_->render(opllStore_.samples, n);
    }
    if (psgUsed_) {
        psg_->render(psgStore_.samples, n);
    }
    if (fmUsed_) {
        std::fill_n(accumulator_.samples, 2 * n, int32_t{0});
        fm_->mix(accumulator_, n);
    }
    mixFrame();
    return false;
}

// The module's mix: YM2413 at full scale, the SN76489 at half amplitude, the low 16 bits of the
// YM2612's 32-bit pairs, every sum wrapping modulo 2^16 (or, with the clamp, summed wide and
// saturated once). Muted chips were rendered all the same; only their contribution is left out.
// The fade shifts the finished mix.
void GymPlayer::mixFrame() {
    static const FrameBuffer silent16{};
    static const StereoAccumulator silent32{};
    const uint32_t values = 2 * mixedPairs_;
    const uint32_t heard = mixedChips_ & ~muted_;
    int16_t* fb = frame_.samples;
    if ((heard & kChipOpll) != 0) {
        std::copy_n(opllStore_.samples, values, fb);
    } else {
        std::fill_n(fb, values, int16_t{0});
    }
    if (clamp_) {
        sumSaturating(fb, (heard & kChipPsg) != 0 ? psgStore_.samples : silent16.samples,
                      (heard & kChipFm) != 0 ? accumulator_.samples : silent32.samples, values);
    } else {
        if ((heard & kChipPsg) != 0) {
            addHalfWrapping(fb, psgStore_.samples, values);
        }
        if ((heard & kChipFm) != 0) {
            addLow16Wrapping(fb, accumulator_.samples, values);
        }
    }
    if (fadeCounter_ != 0) {
        const uint32_t shift = fadeCounter_ * 16 / kFadeFrames;
        if (shift != 0) {
            for (uint32_t i = 0; i < values; ++i) {
                fb[i] = static_cast<int16_t>(fb[i] >> shift);
            }
        }
    }
}

void GymPlayer::setMuted(uint32_t chips) {
    muted_ = chips;
    if (frameRemaining_ != 0) {
        mixFrame();
    }
}

void GymPlayer::setVoiceMask(uint32_t voices) {
    voiceMask_ = voices;
    if (!holdsSong()) {
        return;
    }
    fm_->setVoiceMask(voices & 0x7Fu);
    psg_->setVoiceMask((voices >> 7) & 0xFu);
    opll_->setVoiceMask((voices >> 11) & 0x3FFFu);
}

// The SN76489's volume registers are latched (bit 7 set, bit 4 volume, bits 5-6 the channel) or
// changed by a data byte after their latch; a YM2413 channel sounds when its key bit (register
// 0x20 + channel, bit 4) is set, a drum when register 0x0E has rhythm mode and its bit.
uint32_t GymPlayer::scanVoices() const {
    uint32_t voices = 0;
    if (!holdsSong()) {
        return voices;
    }
    uint8_t psgLatch = 0;
    uint8_t opllAddress = 0;
    for (const uint8_t* p = dataStart_;;) {
        switch (*p) {
            case kGymFrameEnd:
                p += gymCommandLength(kGymFrameEnd);
                continue;
            case kGymFmPort0:
            case kGymFmPort1:
                if (p[0] == kGymFmPort0 && p[1] == 0x28 && (p[2] & 0xF0) != 0 && (p[2] & 3) != 3) {
                    voices |= 1u << ((p[2] & 3) + ((p[2] & 4) != 0 ? 3 : 0));
                } else if (p[0] == kGymFmPort0 && p[1] == 0x2B && (p[2] & 0x80) != 0) {
                    voices |= 1u << 6;
                }
                p += gymCommandLength(*p);
                continue;
            case kGymPsgData: {
                const uint8_t v = p[1];
                if ((v & 0x80) != 0) {
                    psgLatch = v;
                }
                if ((psgLatch & 0x10) != 0 && (v & 0x0F) != 0x0F) {
                    voices |= 1u << (7 + ((psgLatch >> 5) & 3));
                }
                p += gymCommandLength(*p);
                continue;
            }
            case kGymPsgStereo:
                p += gymCommandLength(*p);
                continue;
            case kGymOpllAddress:
                opllAddress = p[1] & 0x3F;
                p += gymCommandLength(*p);
                continue;
            case kGymOpllData:
                if (opllAddress >= 0x20 && opllAddress <= 0x28 && (p[1] & 0x10) != 0) {
                    voices |= 1u << (11 + (opllAddress - 0x20));
                } else if (opllAddress == 0x0E && (p[1] & 0x20) != 0) {
                    for (uint32_t drum = 0; drum < 5; ++drum) {  // bd, sd, tom, cym, hh: bits 4..0
                        if ((p[1] & (0x10u >> drum)) != 0) {
                            voices |= 1u << (20 + drum);
                        }
                    }
                }
                p += gymCommandLength(*p);
                continue;
            default:
                break;
        }
        break;
    }
    return voices;
}

void GymPlayer::setClamp(bool clamp) {
    clamp_ = clamp;
    if (frameRemaining_ != 0) {
        mixFrame();
    }
}

uint32_t GymPlayer::deliverPairs(void* out, uint32_t count) {
    if (!holdsSong() || count == 0) {
        return 0;
    }
    uint8_t* dst = static_cast<uint8_t*>(out);
    uint32_t delivered = 0;
    while (frameRemaining_ != 0 && count >= frameRemaining_) {
        const uint32_t pairs = frameRemaining_;
        if (dst != nullptr) {
            std::memcpy(dst, frame_.samples + readPos_, size_t{pairs} * 4);
            dst += size_t{pairs} * 4;
        }
        readPos_ += 2 * pairs;
        count -= pairs;
        delivered += pairs;
        renderFrame();
    }
    if (frameRemaining_ != 0 && count != 0) {
        if (dst != nullptr) {
            std::memcpy(dst, frame_.samples + readPos_, size_t{count} * 4);
        }
        readPos_ += 2 * count;
        frameRemaining_ -= count;
        delivered += count;
    }
    return delivered;
}

uint32_t GymPlayer::msToFrame(uint32_t ms) {
    return static_cast<uint32_t>(uint64_t{ms} * 60 / 1000);
}

uint32_t GymPlayer::framesToMs(uint64_t frames) {
    constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
    if (frames > kMax * 60 / 1000 + 1) {
        return static_cast<uint32_t>(kMax);
    }
    return static_cast<uint32_t>(std::min(frames * 1000 / 60, kMax));
}

}  // namespace quorv
