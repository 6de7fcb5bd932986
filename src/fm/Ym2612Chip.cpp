#include "fm/Ym2612Chip.hpp"

#include <algorithm>
#include <new>

#include "common/IntegerOps.hpp"
#include "fm/FmTables.hpp"

namespace quorv {

Ym2612Chip::Ym2612Chip() {
    csmChannel = &channels[2];
}

Ym2612Chip::~Ym2612Chip() {
    delete[] dacBuffer;
}

// The chip is reset twice: the second reset clears the F-number values that the first one
// formed from the latches it found.
bool Ym2612Chip::init(ClockHz clock, RateHz rate, bool interp) {
    if (dacBuffer == nullptr) {
        dacBuffer = new (std::nothrow) uint8_t[kDacBufferSize];
    }
    setRate(clock.hz, rate.hz, interp);
    reselectPrescaler();
    reset();
    setVolume(0);
    ssg.setVolume(0);
    setChannelMask(0);
    reset();
    setDacVolume(0);
    return true;
}

void Ym2612Chip::reset() {
    reg29 = 0x9F;
    Opn6Channel::reset();
    if (dacBuffer != nullptr) {
        dacBuffer[0] = 0x80;
    }
    dacCount = 0;
    dacOn = false;
    dacLevel = 0x80;
    dacQueueHead_ = 0;
    dacQueueEnd_ = 0;
    dacQueueClock_ = 0;
    dacGainBase = 256;
}

// Switching on acts at once; switching off waits for the end of the next render, or, with the
// held timing, acts at the start of the next one too.
void Ym2612Chip::writeDacControl(uint32_t data) {
    if (dacHeld) {
        dacOn = (data & 0x80) != 0;
        dacOffPending = false;
    } else if (data & 0x80) {
        dacOn = true;
        dacOffPending = false;
    } else {
        dacOffPending = true;
    }
}

void Ym2612Chip::mixDac(StereoAccumulator& out, uint32_t count) {
    if (dacBuffer == nullptr && !dacHeld) {
        return;
    }
    // Channel 6's pan bits route the DAC: all ones keeps a side, zero drops it. A muted DAC is
    // routed to neither side and streams its bytes all the same.
    const uint32_t routing = dacMuted ? 0u : pan[5];
    const int32_t leftMask = (routing & 2) ? -1 : 0;
    const int32_t rightMask = (routing & 1) ? -1 : 0;
    int32_t* samples = out.samples;
    if (dacHeld) {
        mixHeldDac(samples, count, dacOn ? leftMask : 0, dacOn ? rightMask : 0);
        return;
    }
    uint32_t pair = 0;
    if (!dacOn) {
        dacBuffer[0] = 0x80;
        dacCount = 0;
    } else if (count != 0) {
        if (dacCount > 0) {
            const int32_t limit = dacCount << 16;
            const int32_t step = static_cast<int32_t>(static_cast<uint32_t>(limit) / count);
            int32_t pos = 0;
            for (; pos < limit && pair < count; ++pair, pos += step) {
                const int32_t i = pos >> 16;
                int32_t v;
                if (interpolate) {
                    const int32_t a = dacBuffer[i];
                    const int32_t b = dacBuffer[i + 1];
                    v = (((b - a) * (pos & 0xFFFF)) >> 16) + a - 128;
                } else {
                    v = dacBuffer[i + 1] - 128;
                }
                const int32_t s = (v * dacGain) >> 6;
                samples[2 * pair] = wrapAdd(samples[2 * pair], s & leftMask);
                samples[2 * pair + 1] = wrapAdd(samples[2 * pair + 1], s & rightMask);
            }
            dacBuffer[0] = dacBuffer[dacCount];
            dacCount = 0;
        }
        const int32_t held = ((dacBuffer[0] - 128) * dacGain) >> 6;
        for (; pair < count; ++pair) {
            samples[2 * pair] = wrapAdd(samples[2 * pair], held & leftMask);
            samples[2 * pair + 1] = wrapAdd(samples[2 * pair + 1], held & rightMask);
        }
    }
    dacOn = !dacOffPending;
}

void Ym2612Chip::setDacTiming(DacTiming timing) {
    if (dacQueueEnd_ != dacQueueHead_) {
        dacLevel = dacQueueByte_[dacQueueEnd_ - 1];
    }
    dacQueueHead_ = 0;
    dacQueueEnd_ = 0;
    dacQueueClock_ = 0;
    dacHeld = timing == DacTiming::Held;
}

void Ym2612Chip::queueDacByte(uint32_t at, uint32_t byte) {
    if (!dacHeld) {
        writeDacByte(byte);
        return;
    }
    if (dacQueueEnd_ != dacQueueHead_) {
        const uint32_t last = dacQueueEnd_ - 1;
        const uint32_t lastAt = dacQueueAt_[last] - dacQueueClock_;
        if (at == lastAt) {
            dacQueueByte_[last] = static_cast<uint8_t>(byte);
            return;
        }
        if (at < lastAt || dacQueued() == kDacQueueCapacity) {
            dacLevel = dacQueueByte_[last];
            dacQueueHead_ = 0;
            dacQueueEnd_ = 0;
            dacQueueClock_ = 0;
        } else if (dacQueueEnd_ == kDacQueueCapacity) {
            rebaseDacQueue();
        }
    }
    if (dacQueueEnd_ == 0) {
        dacQueueClock_ = 0;
        if (at == 0) {
            dacLevel = static_cast<uint8_t>(byte);
            return;
        }
    }
    dacQueueAt_[dacQueueEnd_] = dacQueueClock_ + at;
    dacQueueByte_[dacQueueEnd_] = static_cast<uint8_t>(byte);
    ++dacQueueEnd_;
}

void Ym2612Chip::rebaseDacQueue() {
    const uint32_t waiting = dacQueued();
    for (uint32_t k = 0; k < waiting; ++k) {
        dacQueueAt_[k] = dacQueueAt_[dacQueueHead_ + k] - dacQueueClock_;
        dacQueueByte_[k] = dacQueueByte_[dacQueueHead_ + k];
    }
    dacQueueHead_ = 0;
    dacQueueEnd_ = waiting;
    dacQueueClock_ = 0;
}

// The held byte over the pairs up to the next queued one, which then holds. The masks are 0 for
// a side the DAC is not heard on.
void Ym2612Chip::mixHeldDac(int32_t* samples, uint32_t count, int32_t leftMask, int32_t rightMask) {
    uint32_t pair = 0;
    for (;;) {
        const uint32_t end = dacQueueHead_ < dacQueueEnd_
                                 ? std::min(dacQueueAt_[dacQueueHead_] - dacQueueClock_, count)
                                 : count;
        if ((leftMask | rightMask) != 0) {
            const int32_t held = ((dacLevel - 128) * dacGain) >> 6;
            const int32_t left = held & leftMask;
            const int32_t right = held & rightMask;
            for (; pair < end; ++pair) {
                samples[2 * pair] = wrapAdd(samples[2 * pair], left);
                samples[2 * pair + 1] = wrapAdd(samples[2 * pair + 1], right);
            }
        }
        pair = end;
        if (end == count) {
            break;
        }
        dacLevel = dacQueueByte_[dacQueueHead_];
        ++dacQueueHead_;
    }
    if (dacQueueHead_ == dacQueueEnd_) {
        dacQueueHead_ = 0;
        dacQueueEnd_ = 0;
        dacQueueClock_ = 0;
    } else {
        dacQueueClock_ += count;
        // Far from wrapping: a queue that never empties is counted from its waiting entries again.
        if (dacQueueClock_ >= 0x40000000u) {
            rebaseDacQueue();
        }
    }
}

uint32_t Ym2612Chip::soundingVoices() const {
    uint32_t voices = dacOn ? 0x40u : 0u;
    for (uint32_t ch = 0; ch < 6; ++ch) {
        for (const FmOperator& op : channels[ch].operators) {
            voices |= op.keyOnFlag != 0 ? 1u << ch : 0u;
        }
    }
    return voices;
}

void Ym2612Chip::setDacVolume(int32_t level) {
    // Levels at or below -192 all give n >= 128, so clamping there keeps -2 * level in range.
    level = std::clamp(level, -192, 20);
    const int32_t n = (-2 * level) / 3;
    if (n >= 128) {
        dacGain = 0;
        return;
    }
    const uint32_t entry = static_cast<uint32_t>(FmTables::volumeTable[n + FmTables::kVolumeOffset]);
    dacGain = static_cast<int32_t>((entry * static_cast<uint32_t>(dacGainBase)) >> 12);
}

// Channel 6's fourth operator is silenced while the DAC plays; the flag the channel mask set is
// restored afterwards.
void Ym2612Chip::mix(StereoAccumulator& out, uint32_t count) {
    count = std::min(count, kFrameCapacity);
    mixDac(out, count);
    FmOperator& s4 = channels[5].operators[3];
    const bool maskMuted = s4.isMuted();
    s4.setMuted(dacOn || maskMuted);
    mixFm(out, count);
    s4.setMuted(maskMuted);
}

}  // namespace quorv
