// SongConvert: a song rewritten in the other format, GYM to VGM or VGM to GYM, with notes on what
// the other format could not hold.
//
// GYM to VGM: each frame's writes at the frame's first sample, in their order, then a wait to the
// next frame (735 samples); the header carries the GYM design's clocks (or the standard ones),
// the loop from the loop frame and a GD3 tag from the GYMX texts. The GYM player spreads a frame's
// DAC bytes evenly over the frame's 735 pairs: with n bytes, pair p plays byte (p * step) >> 16,
// step = (n << 16) / 735, so byte k is first heard at pair ceil(k * 65536 / step) (held to pair
// 734 at the latest). Each byte is written at that pair (0x52 0x2A and short waits), so the VGM
// plays the DAC where the GYM did; bytes heard at pair 0 keep their place among the frame's
// writes, later ones follow them.
//
// VGM to GYM: the song is played through the interpreter once (to its end or back to its loop
// point) into a recorder; each write goes into the 735-sample frame of its sample, in order. A
// loop point that falls inside a frame closes that frame there, so the loop frame starts at the
// loop point; a loop from the very start (frame 0, which GYMX cannot mark) is marked at frame 1
// with frame 0's writes repeated at the end. What a GYM cannot hold is dropped and counted in the
// notes: chips other than the three and second chips, texts beyond Latin-1 or their fields' size,
// and the timing inside a frame (how far writes moved, the largest and the mean).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "player/SongTypes.hpp"

namespace quorv {

struct ConvertOptions {
    SongForm form = SongForm::Vgm;  // the output's form
    bool standardClocks = false;    // GYM to VGM: 7670453 and 3579545 Hz in place of the design's
};

struct Conversion {
    OpenError error = OpenError::None;  // the input is no song (or no memory)
    bool sameFormat = false;            // the form asked is the input's own format
    std::string reason;                 // for an error, one line
    std::vector<uint8_t> bytes;         // the converted file
    std::vector<std::string> notes;     // what was dropped or changed, one line each
    // VGM to GYM: writes dropped, and how far the kept ones moved in time (samples).
    uint64_t dropped = 0;
    uint64_t movedMax = 0;
    double movedMean = 0;
};

// The GYM design's clocks and the standard NTSC ones.
inline constexpr uint32_t kGymFmClock = 7670428, kGymPsgClock = 3579533;
inline constexpr uint32_t kStandardFmClock = 7670453, kStandardPsgClock = 3579545;

Conversion convertSong(const uint8_t* file, size_t size, const ConvertOptions& options);

// The pair of a frame of `count` DAC bytes at which byte k is first heard.
uint32_t spreadPair(uint32_t k, uint32_t count);

}  // namespace quorv
