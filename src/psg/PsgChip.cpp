#include "psg/PsgChip.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "common/FixedQuotient.hpp"
#include "common/IntegerOps.hpp"

namespace quorv {

namespace {
constexpr uint32_t kSilence = 0x20000;  // sixteen halvings: a running channel's ±32 before the 8-bit shift

}  // namespace

const uint32_t psgAttenuationTable[16] = {
    0,     2730,  5460,  8192,  10922, 13652, 16384, 19114,
    21844, 24576, 27306, 30036, 32768, 35498, 38228, kSilence,
};

namespace {

uint32_t expTable[kPsgExpTableSize];
bool expTableBuilt = false;  // a plain flag: the first build happens while the library loads

void buildExpTable() {
    if (expTableBuilt) {
        return;
    }
    for (uint32_t i = 0; i < kPsgExpTableSize; ++i) {
        expTable[i] = static_cast<uint32_t>(1073741824.0 / std::pow(2.0, static_cast<double>(i) / 4096.0));
    }
    expTableBuilt = true;
}

// The process-wide instance. It lives in this file, which every player links, so the static
// library cannot leave it out; its construction builds psgExpTable while the library loads.
struct ProcessPsg {
    ProcessPsg() { chip.init(ClockHz{3579545}, RateHz{44100}); }
    PsgChip chip;
};
ProcessPsg processPsg;

// Takes over the registers written since the last render: they take effect at its first sample.
// periodReg is the period the channel's register counts.
template <class Channel>
void takeOver(Channel& c, uint32_t periodReg) {
    if (c.dirty != 0) {
        if ((c.dirty & 1) != 0) {
            c.period = periodReg << 12;
        }
        if ((c.dirty & 2) != 0) {
            c.attenuation = psgAttenuationTable[c.volumeReg & 15];
        }
        c.dirty = 0;
    }
}

// Adds one channel's count samples into the interleaved pairs of out (modulo 2^16) on the sides
// that routing selects (bit 0 left, bit 1 right), sample by sample. Within a render a channel's
// period, level and routing hold, so its output is one of two values chosen by its sign bit;
// reload() runs at every counter reload and returns the new sign bit. A channel whose period is
// below 0x10000 stands still and outputs the silent level. This is the path for a step that is
// not positive as a signed value, which no real clock and rate give. flip (0 or 1) inverts the
// sign of a running channel.
template <class Channel, class Reload>
void addChannel(Channel& c, uint32_t signBit, uint32_t flip, int16_t* out, uint32_t count, uint32_t routing,
                Reload reload) {
    const auto leftMask = static_cast<uint16_t>((routing & 1) != 0 ? 0xFFFF : 0);
    const auto rightMask = static_cast<uint16_t>((routing & 2) != 0 ? 0xFFFF : 0);
    if (c.period < 0x10000) {
        const auto v = static_cast<uint16_t>(low16(PsgChip::logToLinear(kSilence, 9) >> 8));
        if ((v & (leftMask | rightMask)) != 0) {
            for (uint32_t i = 0; i < count; ++i) {
                out[2 * i] = static_cast<int16_t>(static_cast<uint16_t>(out[2 * i]) + (v & leftMask));
                out[2 * i + 1] =
                    static_cast<int16_t>(static_cast<uint16_t>(out[2 * i + 1]) + (v & rightMask));
            }
        }
        return;
    }
    const uint16_t values[2] = {
        static_cast<uint16_t>(low16(PsgChip::logToLinear(c.attenuation + flip, 9) >> 8)),
        static_cast<uint16_t>(low16(PsgChip::logToLinear(c.attenuation + (flip ^ 1), 9) >> 8)),
    };
    const auto step = static_cast<int32_t>(c.step);
    const auto period = static_cast<int32_t>(c.period);
    int32_t counter = c.counter;
    for (uint32_t i = 0; i < count; ++i) {
        counter = wrapSub(counter, step);
        while (counter < 0) {
            counter = wrapAdd(counter, period);
            signBit = reload();
        }
        const uint16_t v = values[signBit];
        out[2 * i] = static_cast<int16_t>(static_cast<uint16_t>(out[2 * i]) + (v & leftMask));
        out[2 * i + 1] = static_cast<int16_t>(static_cast<uint16_t>(out[2 * i + 1]) + (v & rightMask));
    }
    c.counter = counter;
}

// A channel as the run-filling render sees it. Its counter drops by step at every sample and is
// reloaded (once or more) at the sample where it goes below 0, which is the only sample at which
// its output can change. So between reloads the channel is a constant, and the render fills the
// pairs between the next reload of any channel with one constant sum.
struct ChannelRun {
    uint16_t left = 0;   // the channel's current value on each side, 0 where it is not routed
    uint16_t right = 0;
    uint16_t values[2] = {};  // by sign bit
    uint16_t leftMask = 0;
    uint16_t rightMask = 0;
    bool running = false;     // false: the period stands still and the counter never moves
    int32_t counter = 0;      // as it stands before sample `from`
    int32_t period = 0;
    uint32_t from = 0;
    uint32_t reloadAt = 0;    // the sample of the next reload; the render's length: none in it
};

template <class Channel>
ChannelRun startRun(const Channel& c, uint32_t signBit, uint32_t flip, uint32_t routing, uint32_t step,
                    uint32_t count) {
    ChannelRun r;
    r.leftMask = static_cast<uint16_t>((routing & 1) != 0 ? 0xFFFF : 0);
    r.rightMask = static_cast<uint16_t>((routing & 2) != 0 ? 0xFFFF : 0);
    r.counter = c.counter;
    if (c.period < 0x10000) {
        r.values[0] = static_cast<uint16_t>(low16(PsgChip::logToLinear(kSilence, 9) >> 8));
        r.values[1] = r.values[0];
        r.reloadAt = count;
    } else {
        r.values[0] = static_cast<uint16_t>(low16(PsgChip::logToLinear(c.attenuation + flip, 9) >> 8));
        r.values[1] = static_cast<uint16_t>(low16(PsgChip::logToLinear(c.attenuation + (flip ^ 1), 9) >> 8));
        r.running = true;
        r.period = static_cast<int32_t>(c.period);
        // A counter at 0 or above reloads at sample counter / step; renders leave none below 0.
        const uint32_t first = r.counter < 0 ? 0u : static_cast<uint32_t>(r.counter) / step;
        r.reloadAt = std::min(first, count);
    }
    r.left = r.values[signBit & 1] & r.leftMask;
    r.right = r.values[signBit & 1] & r.rightMask;
    return r;
}

// The reload at sample at: the counter's drops from `from` through at, then as many reloads as
// bring it to 0 or above (reload() gives the sign bit after each), then where the next falls.
template <class Reload>
void reloadRun(ChannelRun& r, uint32_t at, uint32_t step, uint32_t count, Reload reload) {
    const int64_t dropped = static_cast<int64_t>(r.counter) - int64_t{at - r.from + 1} * step;
    auto counter = static_cast<int32_t>(dropped);
    uint32_t signBit = 0;
    while (counter < 0) {
        counter = wrapAdd(counter, r.period);
        signBit = reload();
    }
    r.counter = counter;
    r.from = at + 1;
    r.reloadAt = static_cast<uint32_t>(
        std::min<uint64_t>(r.from + uint64_t{static_cast<uint32_t>(counter) / step}, count));
    r.left = r.values[signBit] & r.leftMask;
    r.right = r.values[signBit] & r.rightMask;
}

// The counter as it stands at the end of a render of count samples without a reload after `from`.
int32_t endCounter(const ChannelRun& r, uint32_t count, uint32_t step) {
    if (!r.running) {
        return r.counter;
    }
    return static_cast<int32_t>(static_cast<int64_t>(r.counter) - int64_t{count - r.from} * step);
}

// The pairs from .. to - 1 set to (left, right), four pairs at a time as two 8-byte stores of
// the pair's bytes twice over. A store may run past `to` while it stays below `end`, the render's
// length: the pairs after `to` are filled again by the next run.
void fillPairs(int16_t* out, uint32_t from, uint32_t to, uint32_t end, uint16_t left, uint16_t right) {
    const int16_t pair[2] = {static_cast<int16_t>(left), static_cast<int16_t>(right)};
    uint32_t one;
    std::memcpy(&one, pair, sizeof one);
    const uint64_t two = one * uint64_t{0x100000001};  // both halves the same, in either byte order
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    uint32_t i = from;
    for (; i < to && end - i >= 4; i += 4) {
        std::memcpy(bytes + 4 * size_t{i}, &two, sizeof two);
        std::memcpy(bytes + 4 * size_t{i} + 8, &two, sizeof two);
    }
    for (; i < to; ++i) {
        std::memcpy(bytes + 4 * size_t{i}, &one, sizeof one);
    }
}

}  // namespace

const uint32_t* psgExpTable() {
    buildExpTable();
    return expTable;
}

PsgConfig PsgConfig::shiftRegister(uint32_t feedback, uint32_t width, uint32_t flags) {
    PsgConfig c;
    c.noise = Noise::ShiftRegister;
    c.noiseFeedback = feedback;
    c.noiseWidth = width;
    c.zeroPeriodIs400 = (flags & 0x01) != 0;
    c.negated = (flags & 0x02) != 0;
    c.stereo = (flags & 0x04) == 0;
    c.divideBy8 = (flags & 0x08) == 0;
    c.noiseXnor = (flags & 0x10) != 0;
    return c;
}

// The counters count down by clock / 16 a second (clock / 2 without the divider), in steps of
// one output sample.
void PsgChip::init(ClockHz clock, RateHz rate, const PsgConfig& config) {
    buildExpTable();
    config_ = config;
    if (config_.noiseWidth < 1 || config_.noiseWidth > 32) {
        config_.noiseWidth = 16;
    }
    zeroPeriod_ = config_.zeroPeriodIs400 ? 0x400 : 0;
    signFlip_ = config_.negated ? 1 : 0;
    const uint32_t step = fixedQuotient(clock.hz, rate.hz * (config_.divideBy8 ? 16 : 2), 12);
    for (PsgTone& t : tone_) {
        t = PsgTone{};
        t.step = step;
    }
    noise_ = PsgNoise{};
    noise_.step = step;
    reset();
}

void PsgChip::reset() {
    for (PsgTone& t : tone_) {
        t.attenuation = kSilence;
    }
    noise_.attenuation = kSilence;
    noise_.shiftedOut = 0;
    latch_ = 0;
    // Periodic noise at rate 0, then all four volumes at 15.
    for (uint32_t data : {0xE0u, 0x9Fu, 0xBFu, 0xDFu, 0xFFu}) {
        write(data);
    }
    stereoMask_ = 0xFF;
}

void PsgChip::write(uint32_t data) {
    data &= 0xFF;
    if (latch_ != 0) {
        // The second byte of a tone period, whatever its bit 7.
        PsgTone& t = tone_[(latch_ >> 5) & 3];
        t.periodReg = ((data & 0x3F) << 4) + (latch_ & 0x0F);
        t.dirty |= 1;
        if (((latch_ >> 5) & 3) == 2 && noise_.noiseRate == 3) {
            noise_.periodReg = 2 * tonePeriod(t.periodReg);
            noise_.dirty |= 1;
        }
        latch_ = 0;
        return;
    }
    switch (data >> 4) {
        case 0x8:
        case 0xA:
        case 0xC:
            latch_ = data;
            break;
        case 0x9:
        case 0xB:
        case 0xD: {
            PsgTone& t = tone_[(data >> 5) & 3];
            t.volumeReg = data & 0x0F;
            t.dirty |= 2;
            break;
        }
        case 0xE: {
            const bool white = (data & 4) != 0;
            noise_.noiseRate = static_cast<uint8_t>(data & 3);
            noise_.periodReg =
                noise_.noiseRate == 3 ? 2 * tonePeriod(tone_[2].periodReg) : 1u << (noise_.noiseRate + 5);
            if (config_.noise == PsgConfig::Noise::Classic) {
                noise_.feedback = white ? 0x12000u : 0x8000u;
                noise_.lfsr = 0xF35;
            } else {
                noise_.feedback = white ? config_.noiseFeedback : 1u;
                noise_.invert = white && config_.noiseXnor ? 1 : 0;
                noise_.lfsr = 1u << (config_.noiseWidth - 1);
            }
            noise_.dirty |= 1;
            break;
        }
        case 0xF:
            noise_.volumeReg = data & 0x0F;
            noise_.dirty |= 2;
            break;
        default:  // bit 7 clear without a pending latch
            break;
    }
}

uint32_t PsgChip::noiseSign() const {
    return config_.noise == PsgConfig::Noise::Classic ? noise_.lfsr & 1 : noise_.shiftedOut;
}

int32_t PsgChip::logToLinear(uint32_t value, uint32_t shift) {
    const uint32_t t = shift + (value >> 13);
    if (t >= 30) {
        return 0;
    }
    const int32_t m = static_cast<int32_t>(expTable[(value >> 1) & 0xFFF] >> t);
    return (value & 1) != 0 ? -m : m;
}

// The four channels together: the pairs up to the next reload of any channel are one constant
// sum, filled at once; at a reload the channels whose counters reload there change their values.
// The 16-bit sums wrap, as adding the channels one by one would. A muted voice is routed to
// neither side: it runs and adds nothing.
void PsgChip::render(int16_t* out, uint32_t count) {
    if (count == 0) {
        return;
    }
    PsgNoise& n = noise_;
    if (config_.noise == PsgConfig::Noise::Classic) {
        renderRuns(out, count, [&n] {
            if ((n.lfsr & 1) != 0) {
                n.lfsr ^= n.feedback;
            }
            n.lfsr >>= 1;
            return n.lfsr & 1;
        });
        return;
    }
    const uint32_t top = config_.noiseWidth - 1;
    renderRuns(out, count, [&n, top] {
        const uint32_t bit = n.lfsr & 1;
        const uint32_t enter = (static_cast<uint32_t>(std::popcount(n.lfsr & n.feedback)) & 1) ^ n.invert;
        n.lfsr = (n.lfsr >> 1) | (enter << top);
        n.shiftedOut = static_cast<uint8_t>(bit);
        return bit;
    });
}

// noiseReload steps the noise register once and returns its new output sign.
template <class NoiseReload>
void PsgChip::renderRuns(int16_t* out, uint32_t count, NoiseReload noiseReload) {
    const uint32_t heard = voiceMask_ ^ 0x0Fu;
    const uint32_t mask = stereoMask_ & (heard | (heard << 4));
    const auto routing = [mask](uint32_t k) { return ((mask >> k) & 1) | (((mask >> (4 + k)) & 1) << 1); };
    PsgNoise& n = noise_;
    const uint32_t flip = signFlip_;
    const auto toneReload = [](PsgTone& t) {
        ++t.phase;
        return t.phase & 1u;
    };
    for (PsgTone& t : tone_) {
        takeOver(t, tonePeriod(t.periodReg));
    }
    takeOver(n, n.periodReg);
    const uint32_t noiseSign = this->noiseSign();
    // Every channel has the same step; one that is not positive as a signed value takes the
    // sample-by-sample path.
    const uint32_t step = n.step;
    if (static_cast<int32_t>(step) <= 0 || tone_[0].step != step || tone_[1].step != step ||
        tone_[2].step != step) {
        std::fill_n(out, 2 * size_t{count}, int16_t{0});
        for (uint32_t k = 0; k < 3; ++k) {
            PsgTone& t = tone_[k];
            addChannel(t, t.phase & 1u, flip, out, count, routing(k),
                       [&t, &toneReload] { return toneReload(t); });
        }
        addChannel(n, noiseSign, flip, out, count, routing(3), noiseReload);
        return;
    }
    ChannelRun runs[4] = {startRun(tone_[0], tone_[0].phase, flip, routing(0), step, count),
                          startRun(tone_[1], tone_[1].phase, flip, routing(1), step, count),
                          startRun(tone_[2], tone_[2].phase, flip, routing(2), step, count),
                          startRun(n, noiseSign, flip, routing(3), step, count)};
    // The sides' sums, kept by taking out a channel's old value and adding its new one.
    auto left = static_cast<uint16_t>(runs[0].left + runs[1].left + runs[2].left + runs[3].left);
    auto right = static_cast<uint16_t>(runs[0].right + runs[1].right + runs[2].right + runs[3].right);
    const auto reloadInto = [&left, &right, step, count](ChannelRun& r, uint32_t at, auto reload) {
        left = static_cast<uint16_t>(left - r.left);
        right = static_cast<uint16_t>(right - r.right);
        reloadRun(r, at, step, count, reload);
        left = static_cast<uint16_t>(left + r.left);
        right = static_cast<uint16_t>(right + r.right);
    };
    uint32_t done = 0;
    for (;;) {
        const uint32_t end = std::min(std::min(runs[0].reloadAt, runs[1].reloadAt),
                                      std::min(runs[2].reloadAt, runs[3].reloadAt));
        fillPairs(out, done, end, count, left, right);
        if (end == count) {
            break;
        }
        done = end;
        if (runs[0].reloadAt == end) {
            reloadInto(runs[0], end, [this, &toneReload] { return toneReload(tone_[0]); });
        }
        if (runs[1].reloadAt == end) {
            reloadInto(runs[1], end, [this, &toneReload] { return toneReload(tone_[1]); });
        }
        if (runs[2].reloadAt == end) {
            reloadInto(runs[2], end, [this, &toneReload] { return toneReload(tone_[2]); });
        }
        if (runs[3].reloadAt == end) {
            reloadInto(runs[3], end, noiseReload);
        }
    }
    for (uint32_t k = 0; k < 3; ++k) {
        tone_[k].counter = endCounter(runs[k], count, step);
    }
    n.counter = endCounter(runs[3], count, step);
}

}  // namespace quorv
