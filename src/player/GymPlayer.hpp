// GymPlayer: one open song. It loads a GYM music log, walks its commands a frame (1/60 s) at a
// time, hands each register write to its chip, and mixes the chips into 44100 Hz stereo pairs.
//
// Positions are counted in frames (framesPlayed) and in output pairs (735 per frame). The player
// owns the song buffer (the command stream followed by four 0xFF end-of-data bytes), the three
// chips, and its frame stores (the mix and one per chip), all allocated at load and never
// resized; rendering allocates nothing. The module's entry points and the C++ Song interface both drive it: loadSong once, then
// deliverPairs and seekFrame in any order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/FrameBuffer.hpp"
#include "common/RandomState.hpp"
#include "player/GymFormat.hpp"
#include "player/Song.hpp"

namespace quorv {

class Ym2612Chip;
class OpllBridge;
class PsgChip;
class ChipSnapshot;

inline constexpr uint32_t kFadeFrames = 600;  // a fade lasts 10 s
// Bounds that keep every call on a damaged or hostile file short, far above any real song:
// a packed stream that unpacks to more than 32 MiB is refused as damaged (real songs unpack to a
// few megabytes: 2.5 MB for 1:45 of streamed DAC drums, so 32 MiB is over 20 minutes of that),
// and a frame's commands beyond its first 65,536 are dropped at load (the densest real frames
// hold a few thousand writes; the DAC keeps at most 8,192 bytes of a frame anyway). The frame in
// which playback wraps to the loop point runs the stream's last, unfinished frame and then the
// loop frame, so it carries at most twice that. A song ends before its register write number
// 2^20 + 1 that is not a DAC byte, the rest of its stream dropped as damage (real songs make at
// most about 1,000 such writes a second, so that is over 17 minutes of the densest; DAC bytes
// and frame ends, which cost a seek least, are bounded by the stream's size alone).
inline constexpr uint32_t kMaxUnpackedBytes = 32u << 20;
inline constexpr uint32_t kMaxFrameCommands = 65536;
inline constexpr uint32_t kMaxSongWrites = 1u << 20;

class GymPlayer {
public:
    // ownRandom: the YM2413 rhythm noise draws from the song's own generator, started afresh at
    // every reset, instead of the process-wide one the module's songs share.
    explicit GymPlayer(bool ownRandom = false);
    ~GymPlayer();
    GymPlayer(const GymPlayer&) = delete;
    GymPlayer& operator=(const GymPlayer&) = delete;

    // Loads the whole song file from buffer (not kept). On success the first frame is already
    // rendered and waiting; on failure the player holds nothing.
    OpenError loadSong(const uint8_t* buffer, size_t size);
    // loadSong for a whole file the player takes over, allocated with kFileSpareBytes to spare past
    // size: a stream that is not packed is played where it lies, without a copy.
    OpenError loadSongFile(std::unique_ptr<uint8_t[]> file, size_t size);
    static constexpr size_t kFileSpareBytes = 4;
    // Back to the state a fresh open leaves: the chips initialised again, then resetPlayback.
    void restartAsOpened();
    // The YM2612's process-wide rate tables made this song's again (another song's prescaler or
    // open may have rebuilt them); callers that drive several songs call it before each one.
    void claimSharedTables();
    // Moves to target by interpreting frames without rendering, then renders one frame.
    // Returns framesPlayed. Whole passes of the loop section that leave the chips as they found
    // them are counted rather than replayed, so a seek however far into a looping song costs
    // about two plays of the song's writes at most, and lands where the full replay does.
    uint32_t seekFrame(uint32_t target);
    // seekFrame at the frame of ms, as the host gives positions; returns the position reached in ms.
    uint32_t seekMs(uint32_t ms) { return framesToMs(seekFrame(msToFrame(ms))); }
    // Copies up to count pairs to out (any alignment; null = advance only); returns pairs handed out.
    uint32_t deliverPairs(void* out, uint32_t count);
    // Releases the song buffer and the chips, in the order a closing handle does.
    void release();

    // Looped songs: 0 = loop forever; N = fade out over 10 s once the loop point is passed N times.
    void setLoopLimit(uint32_t passes) { loopLimit_ = passes; }
    // Chips (ChipMask bits) left out of the mix; they are still rendered so their time advances.
    // Takes effect at once: the pairs of the current frame not yet handed out are mixed again.
    void setMuted(uint32_t chips);
    // Saturate the sum of the chips to 16 bits instead of wrapping it; takes effect like setMuted.
    void setClamp(bool clamp);
    // Voices left out of the mix (bits 0-6 the YM2612's channels and DAC, 7-10 the SN76489's
    // tones and noise, 11-24 the YM2413's channels and drums), from the next frame on.
    void setVoiceMask(uint32_t voices);
    // The voice bits (as setVoiceMask's) of the voices the stream makes heard: a walk of the
    // whole stream, so callers keep the result.
    uint32_t scanVoices() const;

    SongForm form() const { return form_; }
    uint32_t lengthMs() const { return lengthMs_; }
    uint32_t frameCount() const { return frameCount_; }
    uint32_t loopFrame() const { return loopFrame_; }
    bool loops() const { return loopPoint_ != nullptr; }
    // Playback comes back to the loop point: it is in effect and the stream ends on its end of
    // data (a byte that is no command ends the song instead).
    bool repeats() const { return loopPoint_ != nullptr && endsOnMarker_; }
    // Frames played from the start before the passes-th return to the loop point begins
    // (passes >= 1): the song, then passes - 1 loop sections. The song's frames when it does not
    // repeat.
    uint64_t framesBeforePass(uint32_t passes) const;
    uint32_t chipsWritten() const { return chipsWritten_; }
    // Where the scan stopped: the byte that ends the stream (0xFF at the end of data) and its
    // offset from the stream's first byte.
    uint8_t streamStopByte() const { return *streamEnd_; }
    size_t streamStopOffset() const { return static_cast<size_t>(streamEnd_ - dataStart_); }
    uint32_t framesPlayed() const { return framesPlayed_; }
    uint32_t frameRemaining() const { return frameRemaining_; }


private:
    // The last step of an open: the stream (at streamOffset in its buffer) scanned and played from
    // its start, or everything released when an earlier step failed.
    OpenError startSong(OpenError error, SongForm form, uint32_t loopFrame, std::unique_ptr<uint8_t[]> stream,
                        size_t streamOffset);
    friend class PlayerPeer;  // the tests' access (tests/support/PlayerPeer.hpp)

    // Sets frameCount, loopPoint and chipsWritten from dataStart and loopFrame, and bounds the
    // stream's frames to kMaxFrameCommands commands each.
    void scanSong();
    // Sends one frame's writes to the chips; true when the song has ended instead.
    bool interpretFrame();
    // Sends the writes of the frames up to target (framesPlayed then equals target) to the
    // chips, at least one frame's; true when the song ended first.
    bool interpretFrames(uint32_t target);
    // Back to the song's start; frame 0 is interpreted and rendered at once.
    void resetPlayback();
    // Interprets and mixes the next frame into the frame buffer; true when the song has ended.
    bool renderFrame();
    // ChipMask bits of the chips written since the last reset (the chips being rendered).
    uint32_t chipsInUse() const {
        return (fmUsed_ ? kChipFm : 0u) | (psgUsed_ ? kChipPsg : 0u) | (opllUsed_ ? kChipOpll : 0u);
    }
    // Milliseconds to a frame number and frames to milliseconds, as the host sees positions:
    // ms * 60 / 1000 and frames * 1000 / 60, truncated. Computed wide so that long songs and
    // late seeks keep their value; a result beyond 32 bits saturates at 0xFFFFFFFF.
    static uint32_t msToFrame(uint32_t ms);
    static uint32_t framesToMs(uint64_t frames);
    // A seek's progress through the frames its fold looks at (see foldLoopPasses).
    struct LoopFold {
        uint32_t next = 0;  // the next frame to look at; 0: none
        uint32_t looks = 0;
        uint32_t snapshotAt = 0;
    };
    OpenError createChips();
    uint64_t reportedFrames() const;
    uint32_t firstFoldFrame(uint32_t frames, uint32_t target) const;
    uint32_t foldLoopPasses(uint32_t frames, uint32_t target, LoopFold& fold);
    void dropFloodedCommands(const uint8_t* from);
    bool cutBeyondWriteBound();
    void mixFrame();
    bool fadeEnded();
    uint32_t emptyFrames(const uint8_t* p, uint32_t limit) const;
    void clearChipFlags() { fmUsed_ = psgUsed_ = opllUsed_ = false; }
    bool holdsSong() const { return songBuffer_ != nullptr; }
    // The song buffer's byte at p (a pointer into it), to change the stream at open.
    uint8_t* writable(const uint8_t* p) { return songBuffer_.get() + (p - songBuffer_.get()); }

    std::unique_ptr<uint8_t[]> songBuffer_;
    std::unique_ptr<Ym2612Chip> fm_;
    std::unique_ptr<OpllBridge> opll_;
    std::unique_ptr<PsgChip> psg_;

    const uint8_t* dataStart_ = nullptr;
    const uint8_t* loopPoint_ = nullptr;
    const uint8_t* cursor_ = nullptr;
    const uint8_t* streamEnd_ = nullptr;  // the byte that ends the stream
    SongForm form_ = SongForm::Plain;
    uint32_t loopFrame_ = 0;
    uint32_t frameCount_ = 0;
    uint32_t chipsWritten_ = 0;
    uint32_t lengthMs_ = 0;
    bool endsOnMarker_ = false;

    uint32_t framesPlayed_ = 0;
    bool fmUsed_ = false;
    bool psgUsed_ = false;
    bool opllUsed_ = false;

    bool foldLoops_ = true;  // off: seeks replay every pass of the loop section
    std::unique_ptr<ChipSnapshot> snapshot_;  // made at the first seek that can fold

    uint32_t loopLimit_ = 0;
    uint32_t loopPasses_ = 0;
    uint32_t fadeCounter_ = 0;

    uint32_t muted_ = 0;
    bool clamp_ = false;
    uint32_t voiceMask_ = 0;
    bool ownRandom_ = false;
    RandomState random_{};

    uint32_t frameRemaining_ = 0;
    uint32_t readPos_ = 0;  // next 16-bit value (not pair) of the frame buffer to hand out
    uint32_t fracStep_ = 0;         // fractional frame length, 31 fraction bits
    uint32_t fracAccumulator_ = 0;

    uint32_t mixedPairs_ = 0;  // pairs and chips (ChipMask bits) of the frame in the chip stores
    uint32_t mixedChips_ = 0;

    FrameBuffer frame_{};        // the mixed frame being handed out
    FrameBuffer opllStore_{};    // the YM2413's pairs of the current frame
    FrameBuffer psgStore_{};     // the SN76489's pairs of the current frame
    StereoAccumulator accumulator_{};  // the YM2612's 32-bit pairs
};

}  // namespace quorv
