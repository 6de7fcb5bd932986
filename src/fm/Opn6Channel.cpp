#include "fm/Opn6Channel.hpp"

#include <algorithm>
#include <array>

#include "common/IntegerOps.hpp"
#include "fm/FmTables.hpp"

namespace quorv {

namespace {

constexpr uint32_t kSoundingBits = 0x555;
constexpr uint32_t kLfoBits = 0xAAA;
constexpr int32_t kConvOne = 16384;  // one output sample in converter units

}  // namespace

Opn6Channel::Opn6Channel() {
    for (uint32_t n = 0; n < 24; ++n) {
        operatorAt[n] = &channels[n / 4].operators[n % 4];
    }
    for (uint32_t code = 0; code < 8; ++code) {
        if ((code & 3) != 3) {
            keyChannelAt[code] = &channels[(code & 4) ? (code & 3) + 3 : code & 3];
        }
    }
    FmTables::initialize();
    FmTables::buildLfoWaves();
}

void Opn6Channel::setStatus(uint32_t bits) {
    if (static_cast<uint32_t>(status) & bits) {
        return;
    }
    status = static_cast<int32_t>(static_cast<uint32_t>(status) | (bits & static_cast<uint32_t>(statusMask)));
}

void Opn6Channel::resetStatus(uint32_t bits) {
    status = static_cast<int32_t>(static_cast<uint32_t>(status) & ~bits);
}

// The register writes run in rising order, so every F-number low byte is written before its
// latch: each fnum entry becomes the previous latch * 256 and then the latch becomes 0.
void Opn6Channel::reset() {
    OpnBase::reset();
    for (uint32_t a = 0x20; a <= 0x27; ++a) {
        setReg(a, 0);
    }
    for (uint32_t a = 0x30; a <= 0xBF; ++a) {
        setReg(a, 0);
    }
    for (uint32_t a = 0x130; a <= 0x1BF; ++a) {
        setReg(a, 0);
    }
    for (int ch = 0; ch < 6; ++ch) {
        pan[ch] = 3;
        channels[ch].reset();
    }
    lfoCounter = 0;
    status = 0;
    statusMask = static_cast<int32_t>(0xFFFFFFE3u);
}

// The internal rate is clock / 144 halved until it lies in [outputRate, 2 * outputRate);
// outside that the engine runs at the output rate without the converter.
void Opn6Channel::setRate(uint32_t clock, uint32_t rate, bool interp) {
    interpolate = interp;
    clockHalf = clock >> 1;
    uint32_t candidate = 0;
    if (interpolate) {
        candidate = (clockHalf / 36) >> 1;
        if (candidate == 0) {
            interpolate = false;
        } else {
            convStep = static_cast<int32_t>((rate << 14) / candidate);
            if (convStep > 16383) {
                interpolate = false;
            } else {
                while (convStep <= 8192) {
                    candidate >>= 1;
                    if (candidate == 0) {  // an output rate of 0: never reaches the range
                        interpolate = false;
                        break;
                    }
                    convStep = static_cast<int32_t>((rate << 14) / candidate);
                    if (convStep > 16383) {
                        interpolate = false;
                        break;
                    }
                }
            }
        }
    }
    internalRate = interpolate ? candidate : rate;
    outputRate = rate;
    reselectPrescaler();
    lfoStep = (reg22 & 8) ? lfoStepTable[reg22 & 7] : 0;
}

void Opn6Channel::setChannelMask(uint32_t mask) {
    for (int k = 0; k < 6; ++k) {
        for (FmOperator& op : channels[k].operators) {
            op.setMuted(((mask >> k) & 1) != 0);
        }
    }
    ssg.setChannelMask(mask >> 6);
}

void Opn6Channel::mixFm(StereoAccumulator& out, uint32_t count) {
    if (mutedChannels != carriedMutedChannels) {
        recarry();
    }
    if (volume <= 0) {
        return;
    }
    count = std::min(count, kFrameCapacity);  // all an accumulator holds
    // Channel 3's F-numbers are refreshed every call so that special-mode writes take effect at
    // the next mix.
    FmChannel& ch3 = channels[2];
    if ((timerControl & 0xC0) == 0) {
        ch3.setFNum(fnum[2]);
    } else {
        ch3.operators[0].setFNum(fnum[7]);
        ch3.operators[1].setFNum(fnum[8]);
        ch3.operators[2].setFNum(fnum[6]);
        ch3.operators[3].setFNum(fnum[2]);
    }
    uint32_t mask = channels[2].prepare() << 4;
    mask |= channels[1].prepare() << 2;
    mask |= channels[0].prepare();
    if (reg29 & 0x80) {
        mask |= channels[5].prepare() << 10;
        mask |= channels[4].prepare() << 8;
        mask |= channels[3].prepare() << 6;
    }
    if ((reg22 & 8) == 0) {
        mask &= kSoundingBits;
    }
    if ((mask & kSoundingBits) == 0) {
        carryLeft = 0;
        carryRight = 0;
        convPhase = 0x3FFF;
        std::fill_n(lastLeftParts, 6, int32_t{0});
        std::fill_n(lastRightParts, 6, int32_t{0});
        return;
    }
    if (interpolate) {
        mixInterpolated(out, count, mask);
    } else {
        mixDirect(out, count, mask);
    }
}

// A muted channel is planned heard on no side: it is computed and added to neither.
void Opn6Channel::buildPlan(MixPlan& plan, uint32_t mask) {
    plan.voiceCount = 0;
    for (int ch = 0; ch < 6; ++ch) {
        if ((mask >> (2 * ch)) & 1) {
            plan.voices[plan.voiceCount] = &channels[ch];
            plan.pans[plan.voiceCount] = static_cast<uint8_t>(pan[ch] & 3);
            plan.heard[plan.voiceCount] = ((mutedChannels >> ch) & 1) != 0 ? 0 : plan.pans[plan.voiceCount];
            ++plan.voiceCount;
        }
    }
    carriedVolume = volume;
}

// As the end of renderInterpolated forms it, from the sides' sums of the heard channels.
void Opn6Channel::recarry() {
    int32_t left = 0;
    int32_t right = 0;
    for (int ch = 0; ch < 6; ++ch) {
        if (((mutedChannels >> ch) & 1) == 0) {
            left = wrapAdd(left, lastLeftParts[ch]);
            right = wrapAdd(right, lastRightParts[ch]);
        }
    }
    carryLeft = wrapMul(kConvOne - carriedWeight, wrapMul(left >> 6, carriedVolume) >> 14);
    carryRight = wrapMul(kConvOne - carriedWeight, wrapMul(right >> 6, carriedVolume) >> 14);
    carriedMutedChannels = mutedChannels;
}

// Channel by channel through the block: each channel's operators keep their state in locals
// across it. The LFO advances once per internal sample; its positions are worked out first, and
// the process-wide current positions are left at the block's last, as a sample-by-sample mix
// leaves them. The sides sum with wrap-around, so the order of the channels does not matter.
template <bool Lfo>
void Opn6Channel::renderInternal(const MixPlan& plan, uint32_t n, int32_t* left, int32_t* right) {
    uint8_t pmPositions[kMaxInternalSamples];
    uint8_t amPositions[kMaxInternalSamples];
    if constexpr (Lfo) {
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t pos = (lfoCounter >> 14) & 0xFF;
            lfoCounter += lfoStep;
            pmPositions[i] = static_cast<uint8_t>(FmTables::lfoPmWave[pos] & 0xFF);
            amPositions[i] = static_cast<uint8_t>(FmTables::lfoAmWave[pos] & 0xFF);
        }
        if (n != 0) {
            FmTables::lfoPmPosition = pmPositions[n - 1];
            FmTables::lfoAmPosition = amPositions[n - 1];
        }
    }
    if (n != 0) {
        std::fill_n(lastLeftParts, 6, int32_t{0});
        std::fill_n(lastRightParts, 6, int32_t{0});
    }
    // Each channel goes into the sum of the channels heard where it is: on the right only
    // (right), the left only (left), both sides (both), or neither (a muted channel, computed
    // all the same); the first channel of a sum is stored into it, the others added.
    int32_t neither[kMaxInternalSamples];
    int32_t both[kMaxInternalSamples];
    int32_t* const sums[4] = {neither, right, left, both};
    bool started[4] = {};
    for (int v = 0; v < plan.voiceCount; ++v) {
        const uint8_t heard = plan.heard[v];
        const int32_t last =
            plan.voices[v]->calcBlock<Lfo>(sums[heard], n, started[heard], pmPositions, amPositions);
        started[heard] = true;
        if (n != 0) {
            const auto ch = static_cast<size_t>(plan.voices[v] - channels);
            lastLeftParts[ch] = (plan.pans[v] & 2) ? last : 0;
            lastRightParts[ch] = (plan.pans[v] & 1) ? last : 0;
        }
    }
    if (!started[3]) {
        std::fill_n(both, n, int32_t{0});
    }
    // A side is its own sum, when it has one, and the sum of both, scaled by the master volume.
    const int32_t gain = volume;
    const auto finishSide = [gain, n, &both](int32_t* side, bool own) {
        if (own) {
            for (uint32_t i = 0; i < n; ++i) {
                side[i] = wrapMul(wrapAdd(side[i], both[i]) >> 6, gain) >> 14;
            }
        } else {
            for (uint32_t i = 0; i < n; ++i) {
                side[i] = wrapMul(both[i] >> 6, gain) >> 14;
            }
        }
    };
    finishSide(left, started[2]);
    finishSide(right, started[1]);
}

template <bool Lfo>
void Opn6Channel::renderDirect(StereoAccumulator& out, uint32_t count, MixPlan& plan) {
    int32_t left[kMaxInternalSamples];
    int32_t right[kMaxInternalSamples];
    renderInternal<Lfo>(plan, count, left, right);
    int32_t* samples = out.samples;
    for (uint32_t p = 0; p < count; ++p) {
        samples[2 * p] = wrapAdd(samples[2 * p], left[p]);
        samples[2 * p + 1] = wrapAdd(samples[2 * p + 1], right[p]);
    }
}

// Weighted average of the internal samples that overlap each output sample. The sample that
// straddles a boundary is carried into the next pair with weight 16384 - w. The internal samples
// the call needs are counted first and rendered in one block.
//
// A pair starts with its converter phase in (0, 16384] and the step lies in (8192, 16384), so a
// pair takes one internal sample (weight phase) when phase <= step and two otherwise (weights
// step and phase - step): the pairs are worked out without a loop over their samples.
template <bool Lfo>
void Opn6Channel::renderInterpolated(StereoAccumulator& out, uint32_t count, MixPlan& plan) {
    const int32_t step = convStep;
    if (step <= kConvOne / 2 || step >= kConvOne || convPhase <= 0 || convPhase > kConvOne) {
        renderInterpolatedGeneral<Lfo>(out, count, plan);
        return;
    }
    // Each pair's phase lies in (16384 - step, 16384] after its samples are taken, so the pairs
    // take the fewest samples that bring convPhase + (count - 1) * 16384 to 0 or below.
    const int64_t reach = int64_t{convPhase} + int64_t{count - 1} * kConvOne;
    const auto needed = count == 0 ? 0u : static_cast<uint32_t>((reach + step - 1) / step);
    int32_t phase = convPhase;
    int32_t lefts[kMaxInternalSamples];
    int32_t rights[kMaxInternalSamples];
    renderInternal<Lfo>(plan, needed, lefts, rights);
    // Read with weight 0 by a last pair that takes one sample.
    lefts[needed] = 0;
    rights[needed] = 0;

    int32_t* samples = out.samples;
    phase = convPhase;
    int32_t carryL = carryLeft;
    int32_t carryR = carryRight;
    int32_t w = 0;
    uint32_t next = 0;
    for (uint32_t p = 0; p < count; ++p) {
        const bool two = phase > step;
        const int32_t first = two ? step : phase;
        const int32_t second = two ? phase - step : 0;
        const int32_t l0 = lefts[next];
        const int32_t l1 = lefts[next + 1];
        const int32_t r0 = rights[next];
        const int32_t r1 = rights[next + 1];
        carryL = wrapAdd(wrapAdd(carryL, wrapMul(first, l0)), wrapMul(second, l1));
        carryR = wrapAdd(wrapAdd(carryR, wrapMul(first, r0)), wrapMul(second, r1));
        samples[2 * p] = wrapAdd(samples[2 * p], carryL >> 14);
        samples[2 * p + 1] = wrapAdd(samples[2 * p + 1], carryR >> 14);
        w = two ? second : first;
        const int32_t rest = kConvOne - w;
        carryL = wrapMul(rest, two ? l1 : l0);
        carryR = wrapMul(rest, two ? r1 : r0);
        next += two ? 2u : 1u;
        phase += kConvOne - (two ? 2 * step : step);
    }
    carryLeft = carryL;
    carryRight = carryR;
    convPhase = phase;
    if (count != 0) {  // without pairs the carry stays as it was
        carriedWeight = w;
    }
}

// As renderInterpolated, for any step and phase: internal sample by internal sample.
template <bool Lfo>
void Opn6Channel::renderInterpolatedGeneral(StereoAccumulator& out, uint32_t count, MixPlan& plan) {
    uint32_t needed = 0;
    int32_t phase = convPhase;
    for (uint32_t p = 0; p < count; ++p) {
        while (phase > 0) {
            ++needed;
            phase -= convStep;
        }
        phase += kConvOne;
    }
    int32_t lefts[kMaxInternalSamples];
    int32_t rights[kMaxInternalSamples];
    renderInternal<Lfo>(plan, needed, lefts, rights);

    int32_t* samples = out.samples;
    phase = convPhase;
    int32_t left = 0;
    int32_t right = 0;
    int32_t w = 0;
    uint32_t next = 0;
    for (uint32_t p = 0; p < count; ++p) {
        while (phase > 0) {
            left = lefts[next];
            right = rights[next];
            ++next;
            w = std::min(convStep, phase);
            phase -= convStep;
            carryLeft = wrapAdd(carryLeft, wrapMul(w, left));
            carryRight = wrapAdd(carryRight, wrapMul(w, right));
        }
        samples[2 * p] = wrapAdd(samples[2 * p], carryLeft >> 14);
        samples[2 * p + 1] = wrapAdd(samples[2 * p + 1], carryRight >> 14);
        phase += kConvOne;
        carryLeft = wrapMul(kConvOne - w, left);
        carryRight = wrapMul(kConvOne - w, right);
    }
    convPhase = phase;
    if (count != 0) {  // without pairs the carry stays as it was
        carriedWeight = w;
    }
}

void Opn6Channel::mixDirect(StereoAccumulator& out, uint32_t count, uint32_t mask) {
    MixPlan plan;
    buildPlan(plan, mask);
    if (mask & kLfoBits) {
        renderDirect<true>(out, count, plan);
    } else {
        renderDirect<false>(out, count, plan);
    }
}

void Opn6Channel::mixInterpolated(StereoAccumulator& out, uint32_t count, uint32_t mask) {
    MixPlan plan;
    buildPlan(plan, mask);
    if (mask & kLfoBits) {
        renderInterpolated<true>(out, count, plan);
    } else {
        renderInterpolated<false>(out, count, plan);
    }
}

}  // namespace quorv
