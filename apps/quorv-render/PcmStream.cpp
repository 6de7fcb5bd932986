/*
 * Turns the samples quorv_render produces into little-endian bytes for RenderJob's render loop.
 * read() first serves bytes left in carry_, then renders whole pairs through scratch_, then splits
 * one more pair if the block needs it. A render that comes up short sets ended_, after which
 * nothing more is rendered.
 */
#include "quorv-render/PcmStream.hpp"

#include <algorithm>

namespace quorv {

namespace {

void putPairs(const int16_t* samples, size_t pairs, uint8_t* out) {
    for (size_t i = 0; i < pairs * 2; ++i) {
        const auto value = static_cast<uint16_t>(samples[i]);
        out[2 * i] = static_cast<uint8_t>(value);
        out[2 * i + 1] = static_cast<uint8_t>(value >> 8);
    }
}

}  // namespace

// largestRead must bound each later count: scratch_ is never resized, and 4096 gives it room for
// 1025 pairs, or 2050 samples.
PcmStream::PcmStream(quorv_song* song, std::optional<uint64_t> limitPairs, size_t largestRead)
    : song_(song), scratch_((largestRead / 4 + 1) * 2) {
    if (limitPairs) {
        limitBytes_ = *limitPairs * 4;
    }
}

size_t PcmStream::read(uint8_t* out, size_t count) {
    if (limitBytes_) {
        count = static_cast<size_t>(std::min<uint64_t>(count, *limitBytes_ - bytesRead_));
    }
    size_t done = 0;
    while (done < count && carryStart_ < carryEnd_) {
        out[done++] = carry_[carryStart_++];
    }
    if (done < count && !ended_) {
        // With nothing carried, a count of 10 renders two pairs here, then splits a third, two
        // bytes now and two later.
        const size_t pairs = (count - done) / 4;
        size_t got = 0;
        quorv_render(song_, scratch_.data(), pairs, &got);
        putPairs(scratch_.data(), got, out + done);
        done += got * 4;
        if (got < pairs) {
            ended_ = true;
        } else if (done < count) {
            // The block ends inside a pair: render it whole and keep the rest for the next read.
            int16_t pair[2];
            size_t one = 0;
            quorv_render(song_, pair, 1, &one);
            if (one == 1) {
                putPairs(pair, 1, carry_);
                carryStart_ = 0;
                carryEnd_ = 4;
                while (done < count) {
                    out[done++] = carry_[carryStart_++];
                }
            } else {
                ended_ = true;
            }
        }
    }
    bytesRead_ += done;
    return done;
}

}  // namespace quorv
