// OplSlot: one operator of the OPL2 engine with its phase and envelope generators.
//
// Levels are attenuation steps of 96/4096 dB. The envelope counter has 16 fraction bits; its
// integer part indexes OplSharedTables::envelopeCurve: 0 up to envDecayStart is the attack,
// envDecayStart up to envOff the linear decay, sustain and release range (0 dB at envDecayStart),
// envOff silence. Phases are unsigned 32-bit with one waveform period per 2^24. Register writes
// (OplEngine::writeRegister) keep every derived value current; generation only adds and looks up.
#pragma once

#include <cstdint>

namespace quorv {

enum class OplEgPhase : uint8_t {
    Release = 0,
    Sustain = 1,
    Decay = 2,
    Attack = 3,
};

inline constexpr int32_t envDecayStart = 0x10000000;
inline constexpr int32_t envOff = 0x20000000;
// Target of a slot parked at envOff: never reached, since a parked slot's step is 0.
inline constexpr int32_t envOffLimit = 0x20000001;

struct OplSlot {
    int32_t totalLevel;   // TL * 32
    int32_t scaledLevel;  // totalLevel + (channel keyScaleLevel >> levelKeyShift)
    uint8_t rateKeyShift;  // 0 with KSR set, else 2
    // Rows of the engine's rate tables (entries from rate * 4), indexed by rateKey.
    const int32_t* attackRow;
    const int32_t* decayRow;
    int32_t sustainLevel;  // envelope counter where decay ends
    const int32_t* releaseRow;
    const int32_t* percussiveReleaseRow;
    const int32_t* sustainReleaseRow;
    uint8_t levelKeyShift;  // 3 - KSL
    uint8_t rateKey;        // channel keyCode >> rateKeyShift
    int32_t multiplier;     // opMultipleTable[MULT]
    uint32_t phasePos;
    uint32_t phaseInc;
    uint8_t sustainedType;  // 1: hold at the sustain level while keyed
    OplEgPhase egPhase;
    int32_t egCounter;
    int32_t egTarget;
    int32_t egStep;
    int32_t attackStep;
    int32_t decayStep;
    int32_t releaseStep;
    int32_t percussiveReleaseStep;
    int32_t sustainReleaseStep;
    uint8_t tremoloOn;  // nonzero = on
    uint8_t vibratoOn;  // nonzero = on
    uint8_t waveform;   // waveTable row 0-3
    uint8_t sustainOn;  // the YM2413 sustain bit (carriers only)
};

}  // namespace quorv
