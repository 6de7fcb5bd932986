#include "fmopl/OplSharedTables.hpp"

#include <cmath>
#include <cstdlib>
#include <mutex>

namespace quorv {

namespace {

std::mutex& countLock() {
    static std::mutex lock;
    return lock;
}

// Conversion of a table value to an integer, truncating toward zero.
int32_t truncated(double v) { return static_cast<int32_t>(v); }

}  // namespace

void* OplSharedTables::allocate(size_t bytes) {
    if (allocationsUntilFailure > 0 && --allocationsUntilFailure == 0) {
        return nullptr;
    }
    return std::calloc(1, bytes);
}

void OplSharedTables::failAllocation(int nth) { allocationsUntilFailure = nth; }

void OplSharedTables::prepare() {
    // A function-local static is initialised exactly once, however many threads get here first.
    static const bool built = (build(), true);
    (void)built;
}

void OplSharedTables::acquire() {
    std::lock_guard<std::mutex> guard(countLock());
    ++referenceCount;
}

void OplSharedTables::release() {
    std::lock_guard<std::mutex> guard(countLock());
    --referenceCount;
}

void OplSharedTables::build() {
    // (96/4096) * (1/20) as the double product gives it, one ulp above the double nearest 0.001171875.
    constexpr double kDecibelStep = 0.0011718750000000002;
    for (int i = 0; i < 4095; ++i) {
        const int32_t v = truncated(67108863.0 / std::pow(10.0, i * kDecibelStep));
        attenuationTable[i] = v;
        attenuationTable[8192 + i] = -v;
    }
    // Entries 4095..8191 and 12287.. stay 0, as the tables start.

    // Sine: attenuation of |sin| in steps, +8192 on the negative half; the zero crossings read 4095.
    constexpr double kPhaseStep = 0.0030679615757712823;  // pi / 1024
    constexpr double kStepsPerDecibel = 42.666666666666664;  // 4096 / 96
    int32_t* sine = waveTable;
    sine[0] = 4095;
    sine[1024] = 4095;
    for (int i = 1; i <= 512; ++i) {
        const int32_t a = truncated(20.0 * std::log10(1.0 / std::sin(i * kPhaseStep)) * kStepsPerDecibel);
        sine[i] = a;
        sine[1024 - i] = a;
        sine[1024 + i] = 8192 + a;
        sine[2048 - i] = 8192 + a;
    }
    int32_t* halfSine = waveTable + kWavePositions;
    int32_t* absSine = waveTable + 2 * kWavePositions;
    int32_t* pulseSine = waveTable + 3 * kWavePositions;
    for (int n = 0; n < kWavePositions; ++n) {
        halfSine[n] = n < 1024 ? sine[n] : 4096;
        absSine[n] = sine[n & 1023];
        pulseSine[n] = (n & 0x200) != 0 ? 4096 : sine[n & 1023];
    }

    for (int k = 0; k < 4096; ++k) {
        envelopeCurve[k] = truncated(std::pow((4095 - k) * 0.000244140625, 8.0) * 4096.0);
    }
    for (int k = 4096; k < 8192; ++k) {
        envelopeCurve[k] = k - 4096;
    }
    envelopeCurve[8192] = 4095;

    constexpr double kOscillatorStep = 0.01227184630308513;  // pi / 256
    for (int k = 0; k < 512; ++k) {
        const double s = (std::sin(k * kOscillatorStep) + 1.0) * 0.5;
        tremoloTable[k] = truncated(s * 42.666666666666664);         // 1 dB
        tremoloTable[512 + k] = truncated(s * 204.79999999999998);   // 4.8 dB
    }
    for (int k = 0; k < 512; ++k) {
        const double s = std::sin(k * kOscillatorStep) * 15.36;
        vibratoTable[k] = truncated(s * 0.07 + 256.0);
        vibratoTable[512 + k] = truncated(s * 0.14 + 256.0);
    }
}

}  // namespace quorv
