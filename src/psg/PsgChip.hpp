// PsgChip: the SN76489 square-wave and noise generator, computed directly at the output rate.
//
// Three tone channels and one noise channel, each with a 4-bit attenuation, and an 8-bit stereo
// register routing each channel to the left side, the right side, both or neither. Levels are kept
// in log units: bit 0 is the output sign (1 = negative), bits 1-12 a fraction of a halving in 4096
// steps, bits 13 and up whole halvings (8192 units = one halving, about 6.02 dB). They become
// linear amplitudes through the process-wide psgExpTable.
//
// The song player owns one per song (two for a song of two chips): init(ClockHz{3579533},
// RateHz{44100}, config) at load, reset() at every playback reset, write()/setStereo() for the
// song's commands, render() once per frame or once per run of pairs between two writes. Writes
// take effect at the first pair of the next render, and a run rendered in one call or in pieces
// gives the same pairs. One more instance is built while the library loads; it renders nothing,
// and constructing it builds psgExpTable before any song opens. Instances share nothing but that
// table, which never changes once built.
#pragma once

#include <cstdint>

#include "common/Hertz.hpp"

namespace quorv {

inline constexpr uint32_t kPsgExpTableSize = 4096;

// Entry i = 2^30 / 2^(i/4096), truncated. Built once per process by the first PsgChip::init.
const uint32_t* psgExpTable();

// Volume register value to log units; 15 is silence.
extern const uint32_t psgAttenuationTable[16];

// What kind of chip it is: its noise generator and the flags in which the variants differ. The
// default is the chip GYM songs are played with.
struct PsgConfig {
    enum class Noise : uint8_t {
        // The register is seeded with 0xF35 at every noise control write and steps in Galois
        // form: white noise XORs 0x12000 in when bit 0 is set, then shifts right (the sequence
        // of a 16-bit register with taps 0x0009); periodic noise rotates 15 bits. The output is
        // bit 0 after the shift.
        Classic,
        // A register of noiseWidth bits shifts right at each step and the bit shifted out is the
        // output. The bit entering at noiseWidth - 1 is, for white noise, the parity of the bits
        // noiseFeedback selects (complemented with noiseXnor), for periodic noise the bit shifted
        // out. A noise control write resets the register to 1 << (noiseWidth - 1).
        ShiftRegister,
    };
    Noise noise = Noise::Classic;
    uint32_t noiseFeedback = 0x0009;  // bits at or above the width select nothing
    uint32_t noiseWidth = 16;         // 1..32; other values count as 16
    bool noiseXnor = false;
    bool zeroPeriodIs400 = false;  // a tone period register of 0 counts as 0x400 (else it stands)
    bool negated = false;          // every channel's sign inverted
    bool stereo = true;            // false: setStereo is ignored and every channel goes to both sides
    bool divideBy8 = true;         // false: the counters run 8 times as fast (no /8 clock divider)

    // A shift-register chip from a noise feedback mask, a register width and a flags byte:
    // bit 0 zeroPeriodIs400, bit 1 negated, bit 2 stereo off, bit 3 divider off, bit 4 XNOR.
    static PsgConfig shiftRegister(uint32_t feedback, uint32_t width, uint32_t flags);
};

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
    // The shift register. Classic: bit 0 is the output sign; feedback is 0x12000 for white
    // noise, 0x8000 for periodic noise. ShiftRegister: shiftedOut is the output sign; feedback
    // selects the bits whose parity enters (1 for periodic noise: the bit shifted out), and
    // invert (1 for white XNOR noise) complements it.
    uint32_t lfsr = 0;
    uint32_t feedback = 0;
    uint8_t invert = 0;
    uint8_t shiftedOut = 0;
    uint8_t noiseRate = 0;  // the 2-bit rate selection of the last noise control byte
};

class PsgChip {
public:
    void init(ClockHz clock, RateHz rate, const PsgConfig& config = {});
    void reset();
    // One byte to the data port.
    void write(uint32_t data);
    // Bits 0-2 route tones 0-2 to the left side, bit 3 the noise; bits 4-7 the same for the right.
    // A chip without stereo keeps 0xFF.
    void setStereo(uint32_t mask) {
        if (config_.stereo) {
            stereoMask_ = static_cast<uint8_t>(mask);
        }
    }
    // Voices left out of the output from the next render on: bits 0-2 tones 1-3, bit 3 the
    // noise. A muted voice keeps counting and toggling; no reset or write changes the mask.
    void setVoiceMask(uint32_t muted) { voiceMask_ = static_cast<uint8_t>(muted & 0x0F); }
    // The voices (setVoiceMask's bits) that sound now: those whose volume register is not 15.
    uint32_t soundingVoices() const {
        uint32_t voices = noise_.volumeReg != 15 ? 8u : 0u;
        for (uint32_t k = 0; k < 3; ++k) {
            voices |= tone_[k].volumeReg != 15 ? 1u << k : 0u;
        }
        return voices;
    }
    // Stores count pairs (left, right) into out[0 .. 2*count-1].
    void render(int16_t* out, uint32_t count);

    // A log-unit value with its sign bit to a signed linear amplitude, shifted right by shift more.
    static int32_t logToLinear(uint32_t value, uint32_t shift);

    const PsgTone& tone(uint32_t k) const { return tone_[k]; }
    const PsgNoise& noise() const { return noise_; }
    const PsgConfig& config() const { return config_; }
    // The noise's output sign, 1 = negative.
    uint32_t noiseSign() const;
    uint32_t latch() const { return latch_; }
    uint8_t stereoMask() const { return stereoMask_; }
    uint8_t voiceMask() const { return voiceMask_; }

private:
    template <class NoiseReload>
    void renderRuns(int16_t* out, uint32_t count, NoiseReload noiseReload);
    // The period a tone register value counts: 0 is 0x400 on chips that say so.
    uint32_t tonePeriod(uint32_t periodReg) const { return periodReg == 0 ? zeroPeriod_ : periodReg; }

    PsgConfig config_;
    uint32_t zeroPeriod_ = 0;
    uint32_t signFlip_ = 0;  // 1: the channels' signs are inverted
    PsgTone tone_[3];
    PsgNoise noise_;
    uint32_t latch_ = 0;
    uint8_t stereoMask_ = 0;
    uint8_t voiceMask_ = 0;
};

}  // namespace quorv
