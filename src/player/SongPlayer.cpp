#include "player/SongPlayer.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "player/ChipSnapshot.hpp"
#include "player/Fade.hpp"
#include "player/VoiceScan.hpp"

namespace quorv {

SongPlayer::SongPlayer(bool ownRandom) : chips_(ownRandom) {}

SongPlayer::~SongPlayer() { release(); }

void SongPlayer::release() {
    source_.reset();
    chips_.release();
    interpreted_ = position_ = 0;
    frameRemaining_ = readPos_ = 0;
    lengthMs_ = 0;
}

OpenError SongPlayer::start(std::unique_ptr<SongSource> source) {
    release();
    if (!source) {
        return OpenError::OutOfMemory;
    }
    const OpenError error = chips_.create(source->facts().clocks);
    if (error != OpenError::None) {
        return error;
    }
    source_ = std::move(source);
    resetPlayback();
    lengthMs_ = framesToMs(reportedPairs() / kFramePairs);
    loopLimit_ = 0;
    return OpenError::None;
}

const SourceFacts& SongPlayer::facts() const {
    static const SourceFacts none{};
    return holdsSong() ? source_->facts() : none;
}

// The reported length of a song that comes back to its loop point: the whole song, its loop
// section once more, and the module fade's 10 s (the loop starts before the song's end, so it
// cannot go below the song's own length). Any other song reports the pairs it plays.
uint64_t SongPlayer::reportedPairs() const {
    const SourceFacts& f = facts();
    if (f.repeats) {
        return 2 * f.songPairs - f.loopPairs + ModuleFade::kReportedPairs;
    }
    return f.songPairs;
}

uint64_t SongPlayer::pairsBeforePass(uint32_t passes) const {
    const SourceFacts& f = facts();
    if (!f.repeats || passes == 0) {
        return f.songPairs;
    }
    return f.songPairs + uint64_t{passes - 1} * (f.songPairs - f.loopPairs);
}

void SongPlayer::claimSharedTables() {
    if (holdsSong()) {
        chips_.claimSharedTables();
    }
}

void SongPlayer::restartAsOpened() {
    if (!holdsSong()) {
        return;
    }
    chips_.recreate();
    resetPlayback();
}

void SongPlayer::resetPlayback() {
    chips_.reset();
    source_->rewind();
    fading_ = fadeEnded_ = false;
    fadeStart_ = 0;
    loopPasses_ = 0;
    interpreted_ = position_ = 0;
    frameRemaining_ = 0;
    renderNext();
}

void SongPlayer::countPass() {
    if (loopLimit_ != 0 && !fading_) {
        ++loopPasses_;
        if (loopPasses_ == loopLimit_) {
            fading_ = true;
            fadeStart_ = interpreted_;
        }
    }
}

bool SongPlayer::fadeOver() {
    if (fading_ && position_ >= ModuleFade::end(fadeStart_)) {
        fadeEnded_ = true;
    }
    return fadeEnded_;
}

uint32_t SongPlayer::fadeStepAt(uint64_t at) const {
    return fading_ ? ModuleFade::stepAt(at - fadeStart_) : 0;
}

// A seek runs all the steps it skips through one call, so that nothing but the time is kept
// between one step's commands and the next.
bool SongPlayer::interpretTo(uint64_t target, uint64_t joinTo) {
    if (fadeOver()) {
        return true;
    }
    LoopFold fold;
    if (repeats() && foldLoops_) {
        fold.next = firstFoldTime(target);
    }
    for (;;) {
        // Joined waits stop at the next time the seek must look at: its target, the fold's next
        // look, the fade's end.
        uint64_t budget = (fold.next != 0 ? fold.next : std::max(target, joinTo)) - interpreted_;
        const uint64_t fadeEnd = ModuleFade::end(fadeStart_);
        if (fading_ && fadeEnd > interpreted_) {
            budget = std::min(budget, fadeEnd - interpreted_);
        }
        const SourceStep step = source_->run(chips_, std::max<uint64_t>(budget, 1));
        if (step.ended) {
            chips_.clearChipsInUse();
            return true;
        }
        if (step.crossedLoop) {
            countPass();
        }
        interpreted_ += step.wait;
        if (interpreted_ >= target) {
            return false;
        }
        position_ = interpreted_;  // the skipped steps' pairs are not rendered
        if (fadeOver()) {
            return true;
        }
        if (fold.next != 0 && interpreted_ >= fold.next) {
            foldLoopPasses(target, fold);
            position_ = interpreted_;
            if (interpreted_ >= target) {
                return false;
            }
        }
    }
}

// From periodicFrom on, the source repeats itself every pass of the loop section. A seek with
// more than a pass to go looks at the chips at the step boundaries of that stretch whose place in
// the pass is the target's (the first boundary at or after it), one a pass; the first such time
// is returned (0: none).
uint64_t SongPlayer::firstFoldTime(uint64_t target) const {
    const SourceFacts& f = facts();
    const uint64_t pass = f.songPairs - f.loopPairs;
    const uint64_t from = std::max(interpreted_ + 1, f.periodicFrom);
    if (target <= from || target - from <= pass) {
        return 0;
    }
    return from + (target - from) % pass;
}

// At a step boundary the fold looks at (see firstFoldTime). The chips' state is compared with a
// snapshot taken at the 1st, 2nd, 4th, 8th, ... of those boundaries of this seek: once the
// snapshot lies inside the cycle the passes fall into and as far back as the cycle is long, the
// state repeats it, and the remaining whole cycles are counted instead of replayed. A fixed point
// (the usual case: a pass's writes set the registers the way the previous pass left them) is found
// at the second boundary looked at, so a seek however far decodes at most about two passes.
void SongPlayer::foldLoopPasses(uint64_t target, LoopFold& fold) {
    const SourceFacts& f = facts();
    const uint64_t pass = f.songPairs - f.loopPairs;
    fold.next = target - interpreted_ > pass ? interpreted_ + pass : 0;
    if (fading_) {
        fold.next = 0;
        return;
    }
    if (!snapshot_) {
        snapshot_.reset(new (std::nothrow) ChipSnapshot);
        if (!snapshot_) {
            fold.next = 0;  // the seek replays every pass instead
            return;
        }
    }
    const ChipState state = chips_.state();
    ++fold.looks;
    if (fold.looks > 1 && snapshot_->matches(state)) {
        fold.next = 0;
        const uint32_t period = fold.looks - fold.snapshotAt;  // in passes
        const uint64_t cyclePairs = uint64_t{period} * pass;
        uint64_t cycles = (target - interpreted_) / cyclePairs;
        if (loopLimit_ != 0) {
            // Each pass counts towards the loop limit (modulo 2^32, as the counter does); the pass
            // that reaches it, starting the fade, is played.
            const uint32_t passesBeforeFade = loopLimit_ - loopPasses_ - 1;
            cycles = std::min<uint64_t>(cycles, passesBeforeFade / period);
            loopPasses_ += static_cast<uint32_t>(cycles * period);
        }
        chips_.repeatDacBytes(snapshot_->dacCount(), cycles);
        interpreted_ += cycles * cyclePairs;
        return;
    }
    if ((fold.looks & (fold.looks - 1)) == 0) {
        snapshot_->take(state);
        fold.snapshotAt = fold.looks;
    }
}

uint32_t SongPlayer::seekFrame(uint32_t target) {
    if (!holdsSong()) {
        return 0;
    }
    const uint64_t to = uint64_t{target} * kFramePairs;
    if (to < position_) {
        resetPlayback();
    }
    // Skipped steps are only interpreted: the chips take their writes but produce no samples.
    if (to > interpreted_) {
        chips_.setSkipping(true);
        interpretTo(to);
        chips_.setSkipping(false);
    }
    position_ = std::max(position_, std::min(to, interpreted_));
    frameRemaining_ = 0;
    renderNext();
    return framesPlayed();
}

bool SongPlayer::renderNext() {
    if (fadeOver() || (interpreted_ == position_ && interpretTo(position_ + 1, position_ + kFrameCapacity))) {
        frameRemaining_ = 0;
        return true;
    }
    uint32_t pairs = static_cast<uint32_t>(std::min<uint64_t>(interpreted_ - position_, kFrameCapacity));
    const uint32_t step = fadeStepAt(position_);
    if (step != 0) {
        const uint64_t intoStep = (position_ - fadeStart_) % ModuleFade::kStepPairs;
        pairs = static_cast<uint32_t>(std::min<uint64_t>(pairs, ModuleFade::kStepPairs - intoStep));
    }
    chips_.render(pairs, step);
    position_ += pairs;
    frameRemaining_ = pairs;
    readPos_ = 0;
    return false;
}

void SongPlayer::setMuted(uint32_t chips) {
    chips_.setMuted(chips);
    if (frameRemaining_ != 0) {
        chips_.mix();
    }
}

void SongPlayer::setClamp(bool clamp) {
    chips_.setClamp(clamp);
    if (frameRemaining_ != 0) {
        chips_.mix();
    }
}

uint32_t SongPlayer::scanVoices() const {
    if (!holdsSong()) {
        return 0;
    }
    VoiceScan scan;
    source_->scanVoices(scan);
    return scan.voices();
}

uint32_t SongPlayer::deliverPairs(void* out, uint32_t count) {
    if (!holdsSong() || count == 0) {
        return 0;
    }
    uint8_t* dst = static_cast<uint8_t*>(out);
    const int16_t* mixed = chips_.mixed();
    uint32_t delivered = 0;
    while (frameRemaining_ != 0 && count >= frameRemaining_) {
        const uint32_t pairs = frameRemaining_;
        if (dst != nullptr) {
            std::memcpy(dst, mixed + readPos_, size_t{pairs} * 4);
            dst += size_t{pairs} * 4;
        }
        readPos_ += 2 * pairs;
        count -= pairs;
        delivered += pairs;
        frameRemaining_ = 0;
        renderNext();
    }
    if (frameRemaining_ != 0 && count != 0) {
        if (dst != nullptr) {
            std::memcpy(dst, mixed + readPos_, size_t{count} * 4);
        }
        readPos_ += 2 * count;
        frameRemaining_ -= count;
        delivered += count;
    }
    return delivered;
}

uint32_t SongPlayer::msToFrame(uint32_t ms) { return static_cast<uint32_t>(uint64_t{ms} * 60 / 1000); }

uint32_t SongPlayer::framesToMs(uint64_t frames) {
    constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
    if (frames > kMax * 60 / 1000 + 1) {
        return static_cast<uint32_t>(kMax);
    }
    return static_cast<uint32_t>(std::min(frames * 1000 / 60, kMax));
}

}  // namespace quorv
