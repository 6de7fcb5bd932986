// The frame mixer's per-value sums: how each chip's output is added into the 16-bit frame.
//
// Values are interleaved stereo samples (2 per pair). The wrapping forms are the module's mix:
// 16-bit sums modulo 2^16, the SN76489 at half amplitude (arithmetic shift, toward minus infinity),
// the YM2612's 32-bit accumulator truncated to its low 16 bits. The saturating form sums every
// chip's contribution wide and clamps once. ChipSet::mix calls them once per chip and run.
#pragma once

#include <algorithm>
#include <cstdint>

#include "common/IntegerOps.hpp"

namespace quorv {

// frame[i] += psg[i] >> 1, wrapping.
inline void addHalfWrapping(int16_t* frame, const int16_t* psg, uint32_t values) {
    for (uint32_t i = 0; i < values; ++i) {
        frame[i] = wrapAdd16(frame[i], static_cast<int16_t>(psg[i] >> 1));
    }
}

// frame[i] += low 16 bits of fm[i], wrapping: 65535 adds -1, 65536 adds 0.
inline void addLow16Wrapping(int16_t* frame, const int32_t* fm, uint32_t values) {
    for (uint32_t i = 0; i < values; ++i) {
        frame[i] = wrapAdd16(frame[i], low16(fm[i]));
    }
}

// frame[i] = (frame[i] + (psg[i] >> 1) + fm[i]) * gain >> 16 (gain with 16 fraction bits, an
// arithmetic shift), clamped to -32768..32767 or, without the clamp, its low 16 bits: a song's
// volume, applied to the wide sum so that it neither clips nor wraps what it turns down.
inline void sumScaled(int16_t* frame, const int16_t* psg, const int32_t* fm, uint32_t values, uint32_t gain,
                      bool clamp) {
    for (uint32_t i = 0; i < values; ++i) {
        const int64_t sum = static_cast<int64_t>(fm[i]) + frame[i] + (psg[i] >> 1);
        const int64_t scaled = (sum * gain) >> 16;
        frame[i] = clamp ? static_cast<int16_t>(std::clamp<int64_t>(scaled, -32768, 32767))
                         : static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint64_t>(scaled)));
    }
}

// frame[i] = clamp(frame[i] + (psg[i] >> 1) + fm[i]) to -32768..32767.
inline void sumSaturating(int16_t* frame, const int16_t* psg, const int32_t* fm, uint32_t values) {
    for (uint32_t i = 0; i < values; ++i) {
        const int64_t sum = static_cast<int64_t>(fm[i]) + frame[i] + (psg[i] >> 1);
        frame[i] = static_cast<int16_t>(std::clamp<int64_t>(sum, -32768, 32767));
    }
}

}  // namespace quorv
