// LoopFinder: where a recorded GYM stream starts repeating itself, for songs dumped without a
// loop point and recorded on past it.
//
// The loop is the earliest frame L and the shortest period P (in frames of 1/60 s) such that from
// L on every frame's register writes are those of the frame P later, through to the end of the
// recording, with at least one whole period repeated (the stream holds L + 2P frames or more),
// and the chips' state (their registers, as a seek replaying the writes sees them) coming back
// a period later by the end of the recording. A stream cut after frame L + P with its loop point
// at L then plays, sample for sample, what the recording plays for as long as the recording
// lasts, and its passes after that leave the chips as the last one did.
//
// How: each frame's bytes are hashed; for every shift P, the length of the stretch that ends the
// recording and equals itself P frames earlier comes out of one Z-function over the reversed
// hashes (linear time); the candidate with the earliest start is then confirmed on the bytes
// themselves, and the writes are replayed into the chips (without synthesis, as a seek does) to
// compare their whole state with ChipSnapshot over the recording's last period. One replay of
// the song's writes; no rendering.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gym/GymFile.hpp"

namespace quorv {

enum class LoopVerdict {
    Found,
    NoRepeat,      // the recording's end repeats nothing before it
    TooShort,      // its end repeats with a period below the minimum: silence or a held tone
    PartPeriod,    // a stretch repeats, but less than one whole period of it
    Ambiguous,     // two periods, neither a multiple of the other, fit the recording
    StateDiffers,  // the writes repeat, but the chips' state a period later never comes back
    NotLookedAt,   // a VGM song whose replay depends on more than its writes (vgm/VgmLoopFinder)
};

struct LoopSearch {
    LoopVerdict verdict = LoopVerdict::NoRepeat;
    // Found: the loop. TooShort, PartPeriod, Ambiguous, StateDiffers: the candidate turned down
    // (Ambiguous: the earlier one), 0 and 0 when there is none.
    uint32_t loopFrame = 0;
    uint32_t period = 0;
    uint32_t frames = 0;       // frame ends in the stream (the recording's length)
    uint32_t otherPeriod = 0;  // Ambiguous: the second candidate's period
};

inline constexpr uint32_t kDefaultMinLoopFrames = 60;  // 1 s

// The loop of a command stream (as it unpacks; no header), periods below minPeriod turned down
// (0: kDefaultMinLoopFrames). Allocates; returns NoRepeat without memory.
LoopSearch findLoop(const uint8_t* stream, size_t size, uint32_t minPeriod = 0);

// z[i]: how many values from i on equal those from 0 on (z[0] = n).
std::vector<uint32_t> zFunction(const std::vector<uint64_t>& v);

// One line for a verdict: "loop found", "no repeat at the end of the recording", ...
const char* loopVerdictText(LoopVerdict verdict);

}  // namespace quorv
