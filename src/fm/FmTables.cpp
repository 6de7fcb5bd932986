/*
 * Fills the FM engine's lookup tables, so that rendering needs no logarithm, power or
 * multiplication per operator output. A phase picks a log-sine code from phaseSineTable, the
 * envelope and the LFO pick a row start in amplitudeTable, and the entry at their sum is the
 * signed linear sample. The tables that never change are built once by initialize; setRatio
 * rebuilds the multiple and envelope-rate tables when its ratio differs from the last one, and
 * buildLfoWaves fills the two LFO waveforms separately.
 */
#include "fm/FmTables.hpp"

#include <algorithm>
#include <cmath>

namespace quorv {

namespace {

// Truncation toward zero, keeping the low 32 bits of the integer.
int32_t truncate32(double x) {
    // Going through int64_t keeps a result beyond 32 bits defined; a direct cast to int32_t would
    // not be.
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(x)));
}

}  // namespace

// Indexed by block * 4 + the top F-number bits: block 4 with F-number 1024 gives index 64 + 8 =
// 72, key code 18.
const uint8_t FmTables::keyCodeTable[128] = {
    0,  0,  0,  0,  0,  0,  0,  1,  2,  3,  3,  3,  3,  3,  3,  3,
    4,  4,  4,  4,  4,  4,  4,  5,  6,  7,  7,  7,  7,  7,  7,  7,
    8,  8,  8,  8,  8,  8,  8,  9,  10, 11, 11, 11, 11, 11, 11, 11,
    12, 12, 12, 12, 12, 12, 12, 13, 14, 15, 15, 15, 15, 15, 15, 15,
    16, 16, 16, 16, 16, 16, 16, 17, 18, 19, 19, 19, 19, 19, 19, 19,
    20, 20, 20, 20, 20, 20, 20, 21, 22, 23, 23, 23, 23, 23, 23, 23,
    24, 24, 24, 24, 24, 24, 24, 25, 26, 27, 27, 27, 27, 27, 27, 27,
    28, 28, 28, 28, 28, 28, 28, 29, 30, 31, 31, 31, 31, 31, 31, 31,
};

// One row of 32 key codes per detune value, each written on two lines of 16.
// clang-format off
const int8_t FmTables::detuneTable[8 * 32] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 2, 4, 4, 4, 4,
    4, 6, 6, 6, 8, 8, 8, 10, 10, 12, 12, 14, 16, 16, 16, 16,
    2, 2, 2, 2, 4, 4, 4, 4, 4, 6, 6, 6, 8, 8, 8, 10,
    10, 12, 12, 14, 16, 16, 18, 20, 22, 24, 26, 28, 32, 32, 32, 32,
    4, 4, 4, 4, 4, 6, 6, 6, 8, 8, 8, 10, 10, 12, 12, 14,
    16, 16, 18, 20, 22, 24, 26, 28, 32, 34, 38, 40, 44, 44, 44, 44,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, -2, -2, -2, -2, -2, -2, -2, -2, -4, -4, -4, -4,
    -4, -6, -6, -6, -8, -8, -8, -10, -10, -12, -12, -14, -16, -16, -16, -16,
    -2, -2, -2, -2, -4, -4, -4, -4, -4, -6, -6, -6, -8, -8, -8, -10,
    -10, -12, -12, -14, -16, -16, -18, -20, -22, -24, -26, -28, -32, -32, -32, -32,
    -4, -4, -4, -4, -4, -6, -6, -6, -8, -8, -8, -10, -10, -12, -12, -14,
    -16, -16, -18, -20, -22, -24, -26, -28, -32, -34, -38, -40, -44, -44, -44, -44,
};
// clang-format on

const uint8_t FmTables::sustainLevelTable[16] = {0,  4,  8,  12, 16, 20, 24, 28,
                                                 32, 36, 40, 44, 48, 52, 56, 124};

// 31 means feedback off, and FmChannel::calcAlgorithm tests for exactly that value.
const uint8_t FmTables::feedbackShiftTable[8] = {31, 7, 6, 5, 4, 3, 2, 1};

// Pitch deviation in octaves at the extremes of the LFO, per PMS.
const double FmTables::lfoPmDepths[8] = {
    0.0, 1.0 / 720.0, 1.0 / 360.0, 1.0 / 240.0, 1.0 / 180.0, 1.0 / 120.0, 1.0 / 60.0, 1.0 / 30.0,
};

// Shift 31 turns row 0 into zeros, which FmChannel relies on when it sends unmodulated operators
// down the plain path.
const uint8_t FmTables::lfoAmShifts[4] = {31, 6, 4, 3};

void FmTables::initialize() {
    if (tablesBuilt) {
        return;
    }
    tablesBuilt = true;
    buildVolumeTable();
    buildAmplitudeTable();
    buildLfoTables();
    buildLogSineTable();
}

// floor(65536 * 2^(-n/8)) - 1: the complement of the truncated negative product.
void FmTables::buildVolumeTable() {
    for (int n = -32; n < kVolumeEntries - kVolumeOffset; ++n) {
        const double x = std::pow(2.0, n * -0.125) * -65536.0;
        // n = 0 gives 65535 and n = 8 gives 32767. kVolumeOffset must be at least 32 to keep the
        // first index in the table.
        volumeTable[n + kVolumeOffset] = ~truncate32(x);
    }
}

// Linear amplitude of code 2k (positive) and 2k + 1 (negative), quantised to at most 12
// significant bits and never bits 0..3.
void FmTables::buildAmplitudeTable() {
    for (int k = 0; k < kAmplitudeEntries / 2; ++k) {
        const double e = std::pow(2.0, -k * 0.015625) * 524287.0;
        uint32_t v = static_cast<uint32_t>(truncate32(e)) & 0x7FFF0u;
        for (int h = 19; h >= 12; --h) {
            if ((v >> h) & 1u) {
                // Keeps the top set bit and the 11 below it: 0x7FFF0 becomes 0x7FF80, or 524160,
                // the loudest output. Without the break, a later mask would clear the top bit
                // itself.
                v &= 0xFFFu << (h - 11);
                break;
            }
        }
        amplitudeTable[2 * k] = static_cast<int32_t>(v);
        amplitudeTable[2 * k + 1] = -static_cast<int32_t>(v);
    }
}

void FmTables::buildLfoTables() {
    const double c = 1.0 / 255.0;
    for (int d = 0; d < 8; ++d) {
        for (int j = 0; j < kLfoPositions; ++j) {
            const int i = 2 * j - 255;
            const double x = (i * lfoPmDepths[d]) * c;
            // Fraction of the phase step to add, in 1/65536: depth 7 runs from -1496 at j = 0 to
            // 1531 at j = 255.
            lfoPmTable[d][j] = truncate32((std::pow(2.0, x) - 1.0) * 65536.0);
        }
    }
    for (int a = 0; a < 4; ++a) {
        for (int j = 0; j < kLfoPositions; ++j) {
            // The final shift keeps the offset even, since bit 0 of an amplitude code is the sign.
            lfoAmTable[a][j] = ((4 * j) >> lfoAmShifts[a]) << 1;
        }
    }
}

// Attenuation of |sin| in 1/128-octave units, even for the positive half-wave and odd for the
// negative one; the second quarter mirrors the first.
void FmTables::buildLogSineTable() {
    const double c = 3.14159265358979323846 / 512.0;
    const double factor = 128.0 / std::log(2.0);
    int32_t quarter[256];
    // Set by hand because log(sin 0) is minus infinity, which cannot be converted to an integer.
    quarter[0] = 2047;
    for (int g = 1; g < 256; ++g) {
        quarter[g] = std::min(truncate32(-std::log(std::sin(g * c)) * factor), 2047);
    }
    for (int i = 0; i < 256; ++i) {
        // Bit 0 is freed for the sign; envelope codes are even, so it survives the sum.
        const int32_t positive = quarter[i] & ~1;
        logSineTable[i] = positive;
        logSineTable[511 - i] = positive;
        logSineTable[512 + i] = positive | 1;
        logSineTable[1023 - i] = positive | 1;
    }
    for (int i = 0; i < kPhaseSineEntries; ++i) {
        // Stored as a byte offset, as operatorOutput adds it to a byte pointer. The wave repeats
        // because phase >> 19 keeps three bits above the 1024-step cycle.
        phaseSineTable[i] = static_cast<uint32_t>(logSineTable[i % kLogSineEntries]) * sizeof(int32_t);
    }
}

void FmTables::buildLfoWaves() {
    // An lfoAmWave[0] of -1 marks the waves as unbuilt; filling them sets it to 0.
    if (lfoAmWave[0] != -1) {
        return;
    }
    for (int i = 0; i < kLfoPositions; ++i) {
        if (i <= 63) {
            lfoPmWave[i] = 128 + 2 * i;
        } else if (i <= 191) {
            lfoPmWave[i] = 383 - 2 * i;
        } else {
            lfoPmWave[i] = 2 * i - 384;
        }
        lfoAmWave[i] = i <= 127 ? 2 * i : 511 - 2 * i;
    }
}

void FmTables::setRatio(uint32_t ratio) {
    if (ratio == cachedRatio) {
        return;
    }
    cachedRatio = ratio;
    for (int m = 0; m < 16; ++m) {
        // Multiple 0 means one half: m = 0 gives ratio / 2, m = 3 gives 3 * ratio.
        multipleTable[m] = truncate32(ratio * 0.5 * (m == 0 ? 1 : 2 * m));
    }
    for (uint32_t r = 0; r < 64; ++r) {
        const uint32_t row = r >> 2;
        const uint32_t col = r & 3;
        if (row == 15) {
            envelopeRateTable[r] = (ratio << 16) * 8u;
        } else {
            // Every four rates double the speed: rate 20 gives 4096 * ratio, rate 24 gives 8192 *
            // ratio. From row 12 the base stays put, and FmOperator's larger decayStep supplies
            // the doubling instead.
            envelopeRateTable[r] = (ratio << 5 << std::min(row, 11u)) * (4u + col);
        }
    }
    for (int r = 0; r < 4; ++r) {
        // A zero rate never lowers the envelope counter, so the level holds.
        envelopeRateTable[r] = 0;
    }
    envelopeRateTable[5] = envelopeRateTable[4];
    envelopeRateTable[7] = envelopeRateTable[6];
}

}  // namespace quorv
