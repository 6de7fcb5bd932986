/*
 * Renders a song in whole pairs and hands them out as bytes, whatever the size of each read. A
 * read drains carry_ first, then renders into scratch_, fades and packs the samples straight into
 * the caller's buffer; when the block ends mid-pair, one more pair is rendered through carry_.
 * pairsRendered_ is the position the fade is measured by, and bytesRead_ is what the limit is
 * checked against.
 */
#include "render/PcmStream.hpp"

#include <algorithm>

namespace quorv {

namespace {

constexpr uint64_t kFadeSteps = 16 * 64;  // 1/64-octave steps down to silence

// 2^(-k/64) in 1/65536 units, k = 0..63.
constexpr uint32_t kOctaveStepTable[64] = {
    65536, 64830, 64132, 63441, 62757, 62081, 61413, 60751, 60097, 59449, 58809, 58176, 57549,
    56929, 56316, 55709, 55109, 54515, 53928, 53347, 52773, 52204, 51642, 51085, 50535, 49991,
    49452, 48920, 48393, 47871, 47356, 46846, 46341, 45842, 45348, 44859, 44376, 43898, 43425,
    42958, 42495, 42037, 41584, 41136, 40693, 40255, 39821, 39392, 38968, 38548, 38133, 37722,
    37316, 36914, 36516, 36123, 35734, 35349, 34968, 34591, 34219, 33850, 33486, 33125,
};

void putPairs(const int16_t* samples, size_t pairs, uint8_t* out) {
    for (size_t i = 0; i < pairs * 2; ++i) {
        const auto value = static_cast<uint16_t>(samples[i]);
        out[2 * i] = static_cast<uint8_t>(value);
        out[2 * i + 1] = static_cast<uint8_t>(value >> 8);
    }
}

}  // namespace

// The scratch buffer holds largestRead / 4 + 1 pairs of two samples (4096 bytes give 2050
// samples), so a read must not ask for more than largestRead.
PcmStream::PcmStream(quorv_song* song, std::optional<uint64_t> limitPairs, size_t largestRead)
    : song_(song), scratch_((largestRead / 4 + 1) * 2) {
    if (limitPairs) {
        limitBytes_ = *limitPairs * 4;
    }
}

// Sets the position counter as well as the fade, so call it before the first read.
void PcmStream::setTailFade(uint64_t from, uint64_t pairs, uint64_t firstPair) {
    pairsRendered_ = firstPair;
    fadeFrom_ = from;
    fadePairs_ = pairs;
}

void PcmStream::fadeTail(int16_t* samples, size_t pairs, uint64_t firstPair) const {
    // Without a fade, fadeFrom_ is UINT64_MAX and the samples pass through untouched.
    if (firstPair + pairs <= fadeFrom_) return;
    for (size_t i = 0; i < pairs; ++i) {
        const uint64_t at = firstPair + i;
        if (at < fadeFrom_) continue;
        // With fadePairs_ = 1024, pair 96 of the fade is step 96: entry 32 (46341) shifted right
        // once gives 23170, a gain of about 0.35. A fade of zero pairs is silent at once.
        const uint64_t step = fadePairs_ == 0 ? kFadeSteps : (at - fadeFrom_) * kFadeSteps / fadePairs_;
        const int64_t gain = step >= kFadeSteps ? 0 : kOctaveStepTable[step % 64] >> (step / 64);
        for (int c = 0; c < 2; ++c) {
            samples[2 * i + c] = static_cast<int16_t>(samples[2 * i + c] * gain / 65536);  // toward zero
        }
    }
}

size_t PcmStream::read(uint8_t* out, size_t count) {
    if (limitBytes_) {
        // bytesRead_ never passes the limit, so the subtraction cannot wrap.
        count = static_cast<size_t>(std::min<uint64_t>(count, *limitBytes_ - bytesRead_));
    }
    size_t done = 0;
    while (done < count && carryStart_ < carryEnd_) {
        out[done++] = carry_[carryStart_++];
    }
    if (done < count && !ended_) {
        const size_t pairs = (count - done) / 4;
        size_t got = 0;
        quorv_render(song_, scratch_.data(), pairs, &got);
        fadeTail(scratch_.data(), got, pairsRendered_);
        pairsRendered_ += got;
        putPairs(scratch_.data(), got, out + done);
        done += got * 4;
        if (got < pairs) {
            // The carry is empty by now, so it can be refilled: a 10-byte read takes two whole
            // pairs, then 2 bytes of a third, and leaves 2 for the next read.
            ended_ = true;
        } else if (done < count) {
            // The block ends inside a pair: render it whole and keep the rest for the next read.
            int16_t pair[2];
            size_t one = 0;
            quorv_render(song_, pair, 1, &one);
            if (one == 1) {
                fadeTail(pair, 1, pairsRendered_++);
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
