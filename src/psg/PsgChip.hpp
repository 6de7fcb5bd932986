// PsgChip: the SN76489 square-wave and noise generator, computed directly at the output rate.
//
// Three tone channels and one noise channel, each with a 4-bit attenuation, and an 8-bit stereo
// register routing each channel to the left side, the right side, both or neither. Levels are kept
// in log units: bit 0 is the output sign (1 = negative), bits 1-12 a fraction of a halving in 4096
// steps, bits 13 and up whole halvings (8192 units = one halving, about 6.02 dB). They become
// linear amplitudes through the process-wide psgExpTable.
//
// The song player owns one per song: init(ClockHz{3579533}, RateHz{44100}) at load, reset() at
// every playback reset, write()/setStereo() for the song's commands, render() once per frame. One
// more instance is built while the library loads; it renders nothing, and constructing it builds
// psgExpTable before any song opens.
#pragma once

#include <cstdint>

#include "common/Hertz.hpp"

namespace quorv {

inline constexpr uint32_t kPsgExpTableSize = 4096;

// Entry i = 2^30 / 2^(i/4096), truncated. Built once per process by the first PsgChip::init.
const uint32_t* psgExpTable();

// Volume register value to log units; 15 is silence.
extern const uint32_t psgAttenuationTable[16];

struct PsgTone {
    uint32_t step = 0;         // counter run-down per output sample, 12 fraction bits
    int32_t counter = 0;       // the down-counter, 12 fraction bits
    uint32_t period = 0;       // periodReg << 12, taken over at the next sample
    uint32_t attenuation = 0;  // current level in log units
    uint32_t periodReg = 0;    // the 10-bit period register
    uint32_t volumeReg = 0;    // the 4-bit attenuation register
    uint8_t dirty = 0;         // bit 0: periodReg written, bit 1: volumeReg written
    uint8_t phase = 0;         // counts reloads; bit 0 is the output sign
};

struct PsgNoise {
    uint32_t step = 0;
    int32_t counter = 0;
    uint32_t period = 0;
    uint32_t attenuation = 0;
    uint32_t periodReg = 0;
    uint32_t volumeReg = 0;
    uint8_t dirty = 0;
    uint32_t lfsr = 0;      // the shift register; bit 0 is the output sign
    uint32_t feedback = 0;  // 0x12000 white noise, 0x8000 periodic noise
    uint8_t noiseRate = 0;  // the 2-bit rate selection of the last noise control byte
};

class PsgChip {
public:
    void init(ClockHz clock, RateHz rate);
    void reset();
    // One byte to the data port.
    void write(uint32_t data);
    // Bits 0-2 route tones 0-2 to the left side, bit 3 the noise; bits 4-7 the same for the right.
    void setStereo(uint32_t mask) { stereoMask_ = static_cast<uint8_t>(mask); }
    // Voices left out of the output from the next render on: bits 0-2 tones 1-3, bit 3 the
    // noise. A muted voice keeps counting and toggling; no reset or write changes the mask.
    void setVoiceMask(uint32_t muted) { voiceMask_ = static_cast<uint8_t>(muted & 0x0F); }
    // Stores count pairs (left, right) into out[0 .. 2*count-1].
    void render(int16_t* out, uint32_t count);

    // A log-unit value with its sign bit to a signed linear amplitude, shifted right by shift more.
    static int32_t logToLinear(uint32_t value, uint32_t shift);

    const PsgTone& tone(uint32_t k) const { return tone_[k]; }
    const PsgNoise& noise() const { return noise_; }
    uint32_t latch() const { return latch_; }
    uint8_t stereoMask() const { return stereoMask_; }
    uint8_t voiceMask() const { return voiceMask_; }

private:
    PsgTone tone_[3];
    PsgNoise noise_;
    uint32_t latch_ = 0;
    uint8_t stereoMask_ = 0;
    uint8_t voiceMask_ = 0;
};

}  // namespace quorv
