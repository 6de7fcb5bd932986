// GymSource: a GYM song's command stream as the player walks it (layout: gym/GymFormat.hpp).
//
// It holds the stream, followed by end-of-data bytes (kGymMarkerBytes of them, so that a command
// cut short at the stream's end takes them as its operands and the stream still ends), and its
// cursor. A step is one frame: the commands up to the next frame end, then a wait of 735 pairs (a
// run of empty frames after it joins the step, within the player's budget); the YM2612's DAC
// spreads the bytes of a frame evenly over its pairs. At the end of the data a song with a loop
// point goes on, in the same frame, from the loop frame's first command.
//
// The scan at construction bounds the stream (player/SongBounds.hpp's per-frame and per-song
// bounds, the stream changed in place) and finds the frame count, the loop point and the chips
// written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "player/SongSource.hpp"

namespace quorv {

// One more than the longest command.
inline constexpr size_t kGymMarkerBytes = 4;

class GymSource final : public SongSource {
public:
    // buffer holds the stream at streamOffset, followed by kGymMarkerBytes end-of-data bytes;
    // loopFrame is the header's (0: none).
    GymSource(std::unique_ptr<uint8_t[]> buffer, size_t streamOffset, SongForm form, uint32_t loopFrame);

    const SourceFacts& facts() const override { return facts_; }
    void rewind() override { cursor_ = dataStart_; }
    SourceStep run(ChipSet& chips, uint64_t budget) override;
    void scanVoices(VoiceScan& scan) const override;
    std::string whyNotASong() const override;

private:
    // One step from cursor, the writes sent to chips (a ChipSet or a VoiceScan).
    template <typename Chips>
    SourceStep step(Chips& chips, const uint8_t*& cursor, uint64_t budget) const;
    // Sets the frame count, the loop point and the chips written from the stream and the loop
    // frame, and bounds the stream's frames to kMaxFrameCommands commands each.
    void scanSong();
    void dropFloodedCommands(const uint8_t* from);
    bool cutBeyondWriteBound();
    uint32_t emptyFrames(const uint8_t* p, uint32_t limit) const;
    // The buffer's byte at p (a pointer into it), to change the stream at load.
    uint8_t* writable(const uint8_t* p) { return buffer_.get() + (p - buffer_.get()); }

    std::unique_ptr<uint8_t[]> buffer_;
    const uint8_t* dataStart_ = nullptr;
    const uint8_t* loopPoint_ = nullptr;  // null: the song ends at its end of data
    const uint8_t* streamEnd_ = nullptr;  // the byte that ends the stream
    const uint8_t* cursor_ = nullptr;
    uint32_t loopFrame_ = 0;
    bool endsOnMarker_ = false;
    SourceFacts facts_{};
};

}  // namespace quorv
