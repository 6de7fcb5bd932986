// FrameBuffer and StereoAccumulator: the two per-player frame stores.
//
// A frame is 735 stereo pairs at 44100 Hz (1/60 s); both stores hold one pair more, room for the
// 736-pair frame that the frame-length rule allows. Pairs are interleaved, left first: value 2i is
// the left sample of pair i, value 2i + 1 the right one.
#pragma once

#include <cstdint>

namespace quorv {

inline constexpr uint32_t kFramePairs = 735;     // pairs in a normal frame
inline constexpr uint32_t kFrameCapacity = 736;  // pairs each frame store holds

// The frame being handed to the host: signed 16-bit samples, written by the player's mixer.
struct FrameBuffer {
    int16_t samples[kFrameCapacity * 2];
};

// Signed 32-bit pairs into which the YM2612 adds its output; the player keeps their low 16 bits.
struct StereoAccumulator {
    int32_t samples[kFrameCapacity * 2];
};

}  // namespace quorv
