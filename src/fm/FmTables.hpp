// FmTables: the process-wide lookup tables of the YM2612 engine.
//
// Every transcendental value the engine needs (sines, exponentials, pitch factors) is computed
// here once, in double precision, and truncated to integers; the sample loops only add, shift
// and look up. Levels are log-amplitude codes: 2k + s, k an attenuation in 1/64-octave steps and
// s = 1 marking a negative value. Phases are 32-bit accumulators whose bits 19..28 are the sine
// position. The static tables are built at the first chip construction (initialize and
// buildLfoWaves); the rate-dependent tables follow the ratio of operator updates per internal
// sample (8.8 fixed point) that the chip hands to setRatio at every prescaler selection. The
// chip's mixer stores the two current LFO positions before each LFO-aware channel sample.
#pragma once

#include <cstdint>

namespace quorv {

class FmTables {
public:
    static constexpr int kLogSineEntries = 1024;
    static constexpr int kAmplitudeEntries = 6144;
    // Codes from kAmplitudeEntries on (reachable only with LFO amplitude modulation, up to
    // 2047 + 4092 + 254) read as 0 from this zero-filled tail, so the lookup needs no test.
    static constexpr int kAmplitudeGuard = 256;
    static constexpr int kLfoPositions = 256;
    static constexpr int kVolumeEntries = 160;  // n = -32..127, index n + 32
    static constexpr int kVolumeOffset = 32;

    // Builds volumeTable, amplitudeTable, lfoPmTable, lfoAmTable, logSineTable and phaseSineTable
    // once.
    static void initialize();
    // Builds lfoPmWave and lfoAmWave once (lfoAmWave entry 0 is -1 until then).
    static void buildLfoWaves();
    // Rebuilds multipleTable and envelopeRateTable when ratio differs from the cached one.
    static void setRatio(uint32_t ratio);

    static inline bool tablesBuilt = false;
    static inline uint32_t cachedRatio = 0xFFFFFFFF;
    static inline int32_t lfoPmPosition = 0;
    static inline int32_t lfoAmPosition = 0;

    static inline int32_t logSineTable[kLogSineEntries] = {};
    // logSineTable repeated for every value of a phase's bits 19..31, so that the sample loops
    // index it with phase >> 19 alone, each code given in bytes (times sizeof(int32_t)): the
    // offset of its entry from the start of a row of amplitudeTable.
    static constexpr int kPhaseSineEntries = 8 * kLogSineEntries;
    static inline uint32_t phaseSineTable[kPhaseSineEntries] = {};
    static inline int32_t amplitudeTable[kAmplitudeEntries + kAmplitudeGuard] = {};
    static inline int32_t lfoPmTable[8][kLfoPositions] = {};
    static inline int32_t lfoAmTable[4][kLfoPositions] = {};
    static inline int32_t volumeTable[kVolumeEntries] = {};
    static inline int32_t lfoPmWave[kLfoPositions] = {};
    static inline int32_t lfoAmWave[kLfoPositions] = {-1};

    static inline int32_t multipleTable[16] = {};
    static inline uint32_t envelopeRateTable[64] = {};

    // Index (block << 4) | (fnum >> 7) of the 14-bit block/F-number value; key codes 0..31.
    static const uint8_t keyCodeTable[128];
    // 8 rows (DT 0..7) of 32 key codes, flattened: entry dt * 32 + keyCode.
    static const int8_t detuneTable[8 * 32];
    static const uint8_t sustainLevelTable[16];
    static const uint8_t feedbackShiftTable[8];
    // Per algorithm: bus read by op2, bus op2 adds to, bus read by op3, bus op3 adds to,
    // bus read by op4, bus added to op4's output. Beside each row, the connection it makes
    // ("a -> b": a modulates b; "a + b": summed); operator 1 also modulates itself (feedback).
    // A constant expression, so that the sample loop can be specialised on the algorithm.
    static constexpr uint8_t algorithmRouting[8][6] = {
        {0, 1, 1, 2, 2, 3},  // 0: 1 -> 2 -> 3 -> 4 -> out
        {1, 0, 0, 1, 1, 2},  // 1: (1 + 2) -> 3 -> 4 -> out
        {1, 1, 1, 0, 0, 2},  // 2: (1 + (2 -> 3)) -> 4 -> out
        {0, 1, 2, 1, 1, 2},  // 3: ((1 -> 2) + 3) -> 4 -> out
        {0, 1, 2, 2, 2, 1},  // 4: (1 -> 2) + (3 -> 4) -> out
        {0, 1, 0, 1, 0, 1},  // 5: 1 -> (2 + 3 + 4) -> out
        {0, 1, 2, 1, 2, 1},  // 6: (1 -> 2) + 3 + 4 -> out
        {1, 0, 1, 0, 1, 0},  // 7: 1 + 2 + 3 + 4 -> out
    };
    static const double lfoPmDepths[8];
    static const uint8_t lfoAmShifts[4];

private:
    static void buildVolumeTable();
    static void buildAmplitudeTable();
    static void buildLfoTables();
    static void buildLogSineTable();
};

}  // namespace quorv
