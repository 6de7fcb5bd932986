#include "player/Fade.hpp"

#include <algorithm>
#include <array>

namespace quorv {

namespace {

// Gains of the custom fade in 1/256-octave steps, 16 bits of fraction: entry i is 2^(-i/256),
// worked out in integers (30 fraction bits, times 2^(-1/256) per step) so it is the same
// everywhere.
std::array<int32_t, 256> makeFadeSteps() {
    std::array<int32_t, 256> steps{};
    constexpr uint64_t kStep = 1070838486;  // 2^30 * 2^(-1/256), rounded
    uint64_t gain = uint64_t{1} << 30;
    for (int32_t& step : steps) {
        step = static_cast<int32_t>((gain + (1u << 13)) >> 14);
        gain = (gain * kStep + (uint64_t{1} << 29)) >> 30;
    }
    return steps;
}
const std::array<int32_t, 256> fadeStepTable = makeFadeSteps();
constexpr uint64_t kFadeOctaves = 16;

}  // namespace

void ModuleFade::apply(int16_t* values, uint32_t count, uint32_t step) {
    const uint32_t bits = shift(step);
    if (bits == 0) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        values[i] = static_cast<int16_t>(values[i] >> bits);
    }
}

// The gain is worked out once for each run of pairs that share a step.
void CustomFade::apply(int16_t* out, uint32_t pairs, uint64_t position, uint64_t start, uint64_t length) {
    constexpr uint64_t kSteps = kFadeOctaves * 256;
    const uint64_t end = position + pairs;
    for (uint64_t p = std::max(position, start); p < end;) {
        const uint64_t level = (p - start) * kSteps / length;
        // The first pair of the next step: the least t with t * kSteps / length > level.
        const uint64_t runEnd = std::min(end, start + ((level + 1) * length + kSteps - 1) / kSteps);
        const int32_t gain = fadeStepTable[level & 255] >> (level >> 8);
        for (; p < runEnd; ++p) {
            int16_t* pair = out + 2 * (p - position);
            // Rounded to the nearest step, so that the fade's tail is silence rather than -1.
            pair[0] = static_cast<int16_t>((pair[0] * gain + 0x8000) >> 16);
            pair[1] = static_cast<int16_t>((pair[1] * gain + 0x8000) >> 16);
        }
    }
}

}  // namespace quorv
