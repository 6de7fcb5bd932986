// OplEngine: an OPL2 synthesis engine: nine two-operator FM channels, two low-frequency
// oscillators, four waveforms and the rhythm section, in 32-bit fixed point.
//
// A record built by create() for a chip clock and an output rate and freed by destroy() (a pair
// of static functions, since the engine lives in storage of the shared tables' allocator);
// writeRegister() is the only way it is programmed, generate() renders mono signed 16-bit
// samples at the output rate. Beyond a plain OPL2 it carries three YM2413
// additions: the process-wide phaseMask and two key-off release rows, set by the YM2413
// instrument-set loader, and a per-slot sustain bit taken from bit 6 of registers 0xB0-0xB8.
// Its one user is OpllBridge, on the host's thread.
//
// Two settings belong to the engine's user rather than to the registers, and no reset or
// register write touches them: mutedVoices, read at the start of every generate, and random, the
// generator the rhythm noise draws from.
#pragma once

#include <cstdint>

#include "common/Hertz.hpp"
#include "common/RandomState.hpp"
#include "fmopl/OplChannel.hpp"

namespace quorv {

struct OplEngine {
    using TimerHook = void (*)(void* user, int timer, double period);
    using InterruptHook = void (*)(void* user, int pending);

    uint8_t capabilities;  // bit 0: waveform selection
    int32_t clock;         // Hz
    int32_t rate;          // Hz
    double clockRatio;     // clock / rate / 72
    double timerUnit;      // seconds per timer tick
    uint8_t statusFlags;
    uint8_t statusMask;
    int32_t timer1Count;
    int32_t timer2Count;
    uint8_t timer1On;
    uint8_t timer2On;
    OplChannel channelTable[9];
    int32_t channelCount;
    uint8_t rhythmReg;  // register 0xBD without the depth bits
    int32_t attackRateTable[76];
    int32_t decayRateTable[76];
    int32_t phaseIncTable[1024];
    int32_t tremoloDepth;  // 0 or 512: the half of tremoloTable in use
    int32_t vibratoDepth;  // 0 or 512: the half of vibratoTable in use
    uint32_t tremoloPos;
    uint32_t tremoloInc;
    uint32_t vibratoPos;
    uint32_t vibratoInc;
    uint8_t waveSelectEnabled;
    TimerHook timerHook;
    void* timerHookUser;
    InterruptHook interruptHook;
    void* interruptHookUser;
    // Voices left out of the mix sum (before its clip) while still generated: bits 0-8 channels
    // 1-9, bits 9-13 the bass drum, snare, tom-tom, cymbal and hi-hat. While rhythm mode is on,
    // channels 7-9 play the drums and bits 6-8 do nothing. 0 after create.
    uint32_t mutedVoices;
    // The rhythm noise's generator, never null: the process-wide one after create.
    RandomState* random;

    // Process-wide, written by the instrument-set loader: the mask applied to every 11-bit wave
    // index, and the decayRateTable rows of the percussive and the sustained key-off release.
    static inline int32_t phaseMask = 0x7E0;
    static inline uint8_t percussiveReleaseIndex = 7;
    static inline uint8_t sustainReleaseIndex = 5;

    // A reset engine, or null when storage for it cannot be obtained.
    static OplEngine* create(uint8_t capabilities, ClockHz clock, RateHz rate);
    static void destroy(OplEngine* engine);
    // Writes 0 to every register and parks every slot: silent until keyed on.
    void reset();
    // address 0x00-0xFF, value 0-255; addresses without a function are ignored.
    void writeRegister(int address, int value);
    // Writes count mono samples to out; count 0 or less does nothing.
    void generate(int16_t* out, int count);
};

}  // namespace quorv
