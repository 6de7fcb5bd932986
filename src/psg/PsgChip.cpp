#include "psg/PsgChip.hpp"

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

// Takes over written registers, then runs the counter down by one sample's step. False when the
// channel stands still (a period register below 16): counter and phase keep their values.
template <class Channel>
bool runDown(Channel& c) {
    if (c.dirty != 0) {
        if ((c.dirty & 1) != 0) {
            c.period = c.periodReg << 12;
        }
        if ((c.dirty & 2) != 0) {
            c.attenuation = psgAttenuationTable[c.volumeReg & 15];
        }
        c.dirty = 0;
    }
    if (c.period < 0x10000) {
        return false;
    }
    c.counter = wrapSub(c.counter, static_cast<int32_t>(c.step));
    return true;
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

int32_t PsgChip::toneSample(PsgTone& t) {
    if (!runDown(t)) {
        return logToLinear(kSilence, 9);
    }
    while (t.counter < 0) {
        t.counter = wrapAdd(t.counter, static_cast<int32_t>(t.period));
        ++t.phase;
    }
    return logToLinear(t.attenuation + (t.phase & 1u), 9);
}

int32_t PsgChip::noiseSample() {
    PsgNoise& n = noise_;
    if (!runDown(n)) {
        return logToLinear(kSilence, 9);
    }
    while (n.counter < 0) {
        n.counter = wrapAdd(n.counter, static_cast<int32_t>(n.period));
        if ((n.lfsr & 1) != 0) {
            n.lfsr ^= n.feedback;
        }
        n.lfsr >>= 1;
    }
    return logToLinear(n.attenuation + (n.lfsr & 1), 9);
}

void PsgChip::render(int16_t* out, uint32_t count) {
    const uint32_t mask = stereoMask_;
    for (uint32_t i = 0; i < count; ++i) {
        int16_t left = 0;
        int16_t right = 0;
        for (uint32_t k = 0; k < 3; ++k) {
            const int16_t v = low16(toneSample(tone_[k]) >> 8);
            if ((mask & (1u << k)) != 0) {
                left = wrapAdd16(left, v);
            }
            if ((mask & (16u << k)) != 0) {
                right = wrapAdd16(right, v);
            }
        }
        const int16_t v = low16(noiseSample() >> 8);
        if ((mask & 8) != 0) {
            left = wrapAdd16(left, v);
        }
        if ((mask & 128) != 0) {
            right = wrapAdd16(right, v);
        }
        out[2 * i] = left;
        out[2 * i + 1] = right;
    }
}

}  // namespace quorv
