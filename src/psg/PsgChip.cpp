#include "psg/PsgChip.hpp"

#include <algorithm>
#include <cmath>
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
    ProcessPsg() { chip.init(44100, 3579545); }
    PsgChip chip;
};
ProcessPsg processPsg;

// Takes over the registers written since the last render: they take effect at its first sample.
template <class Channel>
void takeOver(Channel& c) {
    if (c.dirty != 0) {
        if ((c.dirty & 1) != 0) {
            c.period = c.periodReg << 12;
        }
        if ((c.dirty & 2) != 0) {
            c.attenuation = psgAttenuationTable[c.volumeReg & 15];
        }
        c.dirty = 0;
    }
}

// Adds one channel's count samples into the interleaved pairs of out (modulo 2^16) on the sides
// that routing selects (bit 0 left, bit 1 right). Within a render a channel's period, level and
// routing hold, so its output is one of two values chosen by its sign bit; reload() runs at every
// counter reload and returns the new sign bit. A channel whose period is below 0x10000 stands
// still and outputs the silent level.
template <class Channel, class Reload>
void addChannel(Channel& c, uint32_t signBit, int16_t* out, uint32_t count, uint32_t routing, Reload reload) {
    const auto leftMask = static_cast<uint16_t>((routing & 1) != 0 ? 0xFFFF : 0);
    const auto rightMask = static_cast<uint16_t>((routing & 2) != 0 ? 0xFFFF : 0);
    if (c.period < 0x10000) {
        const auto v = static_cast<uint16_t>(low16(PsgChip::logToLinear(kSilence, 9) >> 8));
        if ((v & (leftMask | rightMask)) != 0) {
            for (uint32_t i = 0; i < count; ++i) {
                out[2 * i] = static_cast<int16_t>(static_cast<uint16_t>(out[2 * i]) + (v & leftMask));
                out[2 * i + 1] = static_cast<int16_t>(static_cast<uint16_t>(out[2 * i + 1]) + (v & rightMask));
            }
        }
        return;
    }
    const uint16_t values[2] = {static_cast<uint16_t>(low16(PsgChip::logToLinear(c.attenuation, 9) >> 8)),
                                static_cast<uint16_t>(low16(PsgChip::logToLinear(c.attenuation + 1, 9) >> 8))};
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

}  // namespace

const uint32_t* psgExpTable() {
    buildExpTable();
    return expTable;
}

void PsgChip::init(uint32_t rate, uint32_t clock) {
    buildExpTable();
    const uint32_t step = fixedQuotient(clock, rate * 16, 12);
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
            noise_.periodReg = 2 * t.periodReg;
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
        case 0xE:
            noise_.noiseRate = static_cast<uint8_t>(data & 3);
            noise_.feedback = (data & 4) != 0 ? 0x12000u : 0x8000u;
            noise_.periodReg = noise_.noiseRate == 3 ? 2 * tone_[2].periodReg : 1u << (noise_.noiseRate + 5);
            noise_.lfsr = 0xF35;
            noise_.dirty |= 1;
            break;
        case 0xF:
            noise_.volumeReg = data & 0x0F;
            noise_.dirty |= 2;
            break;
        default:  // bit 7 clear without a pending latch
            break;
    }
}

int32_t PsgChip::logToLinear(uint32_t value, uint32_t shift) {
    const uint32_t t = shift + (value >> 13);
    if (t >= 30) {
        return 0;
    }
    const int32_t m = static_cast<int32_t>(expTable[(value >> 1) & 0xFFF] >> t);
    return (value & 1) != 0 ? -m : m;
}

// Channel by channel: each adds its whole frame into the pairs, which keeps its counter, period
// and levels in registers across the loop. The 16-bit sums wrap, so the order of the additions
// does not change the result. A muted voice is routed to neither side: it runs and adds nothing.
void PsgChip::render(int16_t* out, uint32_t count) {
    if (count == 0) {
        return;
    }
    std::fill_n(out, 2 * size_t{count}, int16_t{0});
    const uint32_t heard = voiceMask_ ^ 0x0Fu;
    const uint32_t mask = stereoMask_ & (heard | (heard << 4));
    for (uint32_t k = 0; k < 3; ++k) {
        PsgTone& t = tone_[k];
        takeOver(t);
        addChannel(t, t.phase & 1u, out, count, ((mask >> k) & 1) | (((mask >> (4 + k)) & 1) << 1), [&t] {
            ++t.phase;
            return t.phase & 1u;
        });
    }
    PsgNoise& n = noise_;
    takeOver(n);
    addChannel(n, n.lfsr & 1, out, count, ((mask >> 3) & 1) | (((mask >> 7) & 1) << 1), [&n] {
        if ((n.lfsr & 1) != 0) {
            n.lfsr ^= n.feedback;
        }
        n.lfsr >>= 1;
        return n.lfsr & 1;
    });
}

}  // namespace quorv
