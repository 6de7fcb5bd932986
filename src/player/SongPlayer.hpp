// SongPlayer: one open song of any format. It owns the format's SongSource (the song's commands)
// and a ChipSet (the chips and their mix), and does the rest: time, rendering in runs, handing out
// pairs, loop passes and the module fade, seeks and their fold, mutes, voices.
//
// Time is counted in output pairs (44100 a second) from the song's start. Each step of the source
// sends the commands up to its next wait to the chips; the wait is rendered in runs of at most
// kFrameCapacity pairs (cut, while the module fade runs, at its 735-pair steps), each mixed into
// the frame store that deliverPairs hands out. A GYM song's steps are its frames of 735 pairs.
// Positions for the module are frames of 735 pairs (framesPlayed) and milliseconds.
//
// All stores are allocated when the song starts and never resized; rendering allocates nothing.
// The module's entry points and the C++ Song interface both drive it: start once (a format's
// loader makes the source), then deliverPairs and seekFrame in any order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "player/ChipSet.hpp"
#include "player/SongSource.hpp"
#include "player/SongTypes.hpp"

namespace quorv {

class ChipSnapshot;

class SongPlayer {
public:
    // ownRandom: see ChipSet.
    explicit SongPlayer(bool ownRandom = false);
    ~SongPlayer();
    SongPlayer(const SongPlayer&) = delete;
    SongPlayer& operator=(const SongPlayer&) = delete;

    // Takes the song over and plays it from its start: on success the first step is already
    // rendered and waiting; on failure (the chips cannot be had, or no source) the player holds
    // nothing.
    OpenError start(std::unique_ptr<SongSource> source);
    // Back to the state a fresh start leaves: the chips made and initialised again, then played
    // from the start.
    void restartAsOpened();
    // The YM2612's process-wide rate tables made this song's again (another song's prescaler or
    // open may have rebuilt them); callers that drive several songs call it before each one.
    void claimSharedTables();
    // Moves to frame target (target * 735 pairs) by interpreting the steps before it without
    // rendering, then renders from there. Returns framesPlayed. Whole passes of the loop section
    // that leave the chips as they found them are counted rather than replayed, so a seek however
    // far into a looping song costs about two plays of the song's writes at most, and lands where
    // the full replay does.
    uint32_t seekFrame(uint32_t target);
    // seekFrame at the frame of ms, as the host gives positions; returns the position reached in ms.
    uint32_t seekMs(uint32_t ms) { return framesToMs(seekFrame(msToFrame(ms))); }
    // Copies up to count pairs to out (any alignment; null = advance only); returns pairs handed out.
    uint32_t deliverPairs(void* out, uint32_t count);
    // Releases the song and the chips, in the order a closing handle does.
    void release();

    // Looped songs: 0 = loop forever; N = the module fade once the loop point is passed N times.
    void setLoopLimit(uint32_t passes) { loopLimit_ = passes; }
    // Chips (ChipMask bits) left out of the mix; they are still rendered so their time advances.
    // Takes effect at once: the pairs rendered and not yet handed out are mixed again.
    void setMuted(uint32_t chips);
    // Saturate the sum of the chips to 16 bits instead of wrapping it; takes effect like setMuted.
    void setClamp(bool clamp);
    // Voices (player/Voices.hpp) left out of the mix, from the next run on.
    void setVoiceMask(uint32_t voices) { chips_.setVoiceMask(voices); }
    // The voices (player/Voices.hpp) the song makes heard: a walk of the whole song, so callers
    // keep the result.
    uint32_t scanVoices() const;

    // The song's facts (a song that has not started: all zero).
    const SourceFacts& facts() const;
    uint32_t lengthMs() const { return lengthMs_; }
    // Playback comes back to the loop point.
    bool repeats() const { return facts().repeats; }
    // Pairs played from the start before the passes-th return to the loop point begins
    // (passes >= 1): the song, then passes - 1 loop sections. The song's pairs when it does not
    // repeat.
    uint64_t pairsBeforePass(uint32_t passes) const;
    // Frames (735 pairs) whose commands have been sent to the chips.
    uint32_t framesPlayed() const { return static_cast<uint32_t>(interpreted_ / kFramePairs); }
    // Pairs rendered and not yet handed out.
    uint32_t frameRemaining() const { return frameRemaining_; }
    // Pairs handed out since the start (or skipped by seeks).
    uint64_t pairsDelivered() const { return position_ - frameRemaining_; }

    // Milliseconds to a frame number and frames to milliseconds, as the host sees positions:
    // ms * 60 / 1000 and frames * 1000 / 60, truncated. Computed wide so that long songs and
    // late seeks keep their value; a result beyond 32 bits saturates at 0xFFFFFFFF.
    static uint32_t msToFrame(uint32_t ms);
    static uint32_t framesToMs(uint64_t frames);

private:
    friend class PlayerPeer;  // the tests' access (tests/support/PlayerPeer.hpp)

    // A seek's progress through the step boundaries its fold looks at (see foldLoopPasses).
    struct LoopFold {
        uint64_t next = 0;  // the next time to look at; 0: none
        uint32_t looks = 0;
        uint32_t snapshotAt = 0;
    };
    bool holdsSong() const { return source_ != nullptr; }
    // Back to the song's start; its first step is interpreted and rendered at once.
    void resetPlayback();
    // Sends the commands of the steps up to target to the chips (at least one step's, and then
    // interpreted_ >= target); true when the song ended first. A step may join waits up to
    // joinTo when that lies beyond target (rendering asks for a run's worth at once).
    bool interpretTo(uint64_t target, uint64_t joinTo = 0);
    // Renders the next run into the frame store, interpreting the next step first when the
    // current one is all rendered; true when the song has ended.
    bool renderNext();
    // The pass counter and the fade at a return to the loop point, in the step starting now.
    void countPass();
    // The module fade has played all its steps: the song ends before the next pair.
    bool fadeOver();
    // The step of the module fade at the pair `at` (0: no fade).
    uint32_t fadeStepAt(uint64_t at) const;
    uint64_t reportedPairs() const;
    uint64_t firstFoldTime(uint64_t target) const;
    void foldLoopPasses(uint64_t target, LoopFold& fold);

    std::unique_ptr<SongSource> source_;
    ChipSet chips_;
    uint32_t lengthMs_ = 0;

    uint64_t interpreted_ = 0;  // pairs to the end of the last step whose commands were sent
    uint64_t position_ = 0;     // pairs rendered (or skipped by a seek): the chips' time

    bool foldLoops_ = true;                   // off: seeks replay every pass of the loop section
    std::unique_ptr<ChipSnapshot> snapshot_;  // made at the first seek that can fold

    uint32_t loopLimit_ = 0;
    uint32_t loopPasses_ = 0;
    bool fading_ = false;
    bool fadeEnded_ = false;
    uint64_t fadeStart_ = 0;  // the pair at which the module fade's first step begins

    uint32_t frameRemaining_ = 0;
    uint32_t readPos_ = 0;  // next 16-bit value (not pair) of the frame store to hand out
};

}  // namespace quorv
