// OplSharedTables: the OPL2 engine's lookup tables, one set per process, and its constant tables.
//
// Levels are attenuations in steps of 96/4096 dB (0.0234375 dB; 32 steps = 0.75 dB). Slot outputs
// are signed values of magnitude up to 2^26 - 1. The built tables (attenuation, waveform,
// envelope curve, tremolo, vibrato) depend on nothing but constants, so they are built once for
// the whole process, by prepare(), which OplEngine::generate calls at its start: a song that never
// writes the YM2413 never has it rendered and does not build them. prepare() is safe to call from
// several threads at once; after the first call it returns at once, and generation reads the
// tables without locking.
// Engines are counted through acquire() and release() (create and destroy call them, under one
// lock), so that tests can tell whether a live engine exists.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorv {

struct OplSharedTables {
    static constexpr int kAttenuationSize = 16384;
    static constexpr int kWavePositions = 2048;
    static constexpr int kWaveformCount = 4;
    static constexpr int kEnvelopeCurveSize = 8193;
    static constexpr int kOscillatorSize = 1024;  // two depths of 512 positions

    // Slot output for (waveform attenuation + envelope level): 2^26 - 1 scaled down by the
    // attenuation; entries 8192.. are the negative half-wave; 4095..8191 and 12287.. read 0.
    static inline int32_t attenuationTable[kAttenuationSize] = {};
    // kWaveformCount rows of kWavePositions offsets into attenuationTable (+8192 on the negative half).
    static inline int32_t waveTable[kWaveformCount * kWavePositions] = {};
    // Envelope counter >> 16 to attenuation: a falling eighth-power attack curve (0-4095), then
    // one step per index (4096-8191), then silence (8192).
    static inline int32_t envelopeCurve[kEnvelopeCurveSize] = {};
    // Amplitude oscillator in attenuation steps: 1 dB depth at 0, 4.8 dB depth at 512.
    static inline int32_t tremoloTable[kOscillatorSize] = {};
    // Pitch oscillator as a phase-step factor in 1/256 units: shallow depth at 0, deep at 512.
    static inline int32_t vibratoTable[kOscillatorSize] = {};
    // The rate row of an attack or decay rate of 0: the envelope never moves.
    static constexpr int32_t zeroRateRow[16] = {};
    // Live engines: created and not yet destroyed.
    static inline int32_t referenceCount = 0;

    // Builds the tables above the first time it is called; every later call finds them built.
    static void prepare();
    // Count an engine in and out.
    static void acquire();
    static void release();

    // Zero-filled storage for an engine; null on failure.
    static void* allocate(size_t bytes);
    // For tests: makes the nth allocation from now fail (1 = the next one, 0 = none).
    static void failAllocation(int nth);

private:
    static void build();
    static inline int allocationsUntilFailure = 0;
};

// Twice the OPL2 frequency multiple, indexed by the 4-bit MULT field.
inline constexpr int32_t opMultipleTable[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};

// Envelope counter at each sustain level: 3 dB per step above 0 dB; level 15 is 93 dB.
inline constexpr int32_t opSustainLevelTable[16] = {
    0x10000000, 0x10800000, 0x11000000, 0x11800000, 0x12000000, 0x12800000, 0x13000000, 0x13800000,
    0x14000000, 0x14800000, 0x15000000, 0x15800000, 0x16000000, 0x16800000, 0x17000000, 0x1F800000,
};

namespace detail {
inline constexpr int32_t keyScaleBaseTable[16] = {0,    768,  1024, 1184, 1280, 1376, 1440, 1504,
                                                  1536, 1600, 1632, 1664, 1696, 1728, 1760, 1792};
struct KeyScaleTable {
    int32_t entries[128];
    constexpr KeyScaleTable() : entries() {
        for (int block = 0; block < 8; ++block) {
            for (int f = 0; f < 16; ++f) {
                const int32_t v = keyScaleBaseTable[f] - 256 * (7 - block);
                entries[block * 16 + f] = v > 0 ? v : 0;
            }
        }
    }
    constexpr int32_t operator[](int i) const { return entries[i]; }
};
}  // namespace detail

// Key-scaled attenuation at full scaling (256 steps = 6 dB per octave), indexed by
// block * 16 + the top 4 bits of the 10-bit F-number; a slot shifts it right by its levelKeyShift.
inline constexpr detail::KeyScaleTable keyScaleTable{};

// Slot number (channel * 2 + 0 modulator / 1 carrier) for the low 5 bits of a slot register
// address; -1 where the address has no slot.
inline constexpr int8_t slotIndexTable[32] = {0,  2,  4,  1,  3,  5,  -1, -1, 6,  8,  10, 7,  9,  11, -1, -1,
                                              12, 14, 16, 13, 15, 17, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

}  // namespace quorv
