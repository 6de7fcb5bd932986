/*
 * Checks two ways of adding a halved psg value and an fm value to a 16-bit frame value: two
 * separate steps that wrap, and a single step that clamps the total.
 */
#include "player/FrameMix.hpp"

#include <gtest/gtest.h>

namespace quorv {
namespace {

TEST(FrameMix, WrappingSums) {
    struct Case {
        int16_t frame, psg;
        int32_t fm;
        int16_t afterPsg, afterFm;
    };
    const Case cases[] = {
        {0, 1, 65535, 0, -1},           // 65535 adds -1
        {0, -1, 65536, -1, -1},         // -1 >> 1 stays -1; 65536 adds 0
        {0, -3, 0, -2, -2},             // half amplitude rounds toward minus infinity
        {32767, 2, 0, -32768, -32768},  // the 16-bit sum wraps
        {100, 0, -70000, 100, -4364},   // low 16 bits of -70000 are -4464
        {-32768, -2, -1, 32767, 32766},
    };
    for (const Case& c : cases) {
        int16_t frame[1] = {c.frame};
        const int16_t psg[1] = {c.psg};
        const int32_t fm[1] = {c.fm};
        addHalfWrapping(frame, psg, 1);
        EXPECT_EQ(frame[0], c.afterPsg);
        // Adds to what the first step left: in the last case -32768 - 1 wraps to 32767, and adding
        // -1 gives 32766.
        addLow16Wrapping(frame, fm, 1);
        EXPECT_EQ(frame[0], c.afterFm);
    }
}

TEST(FrameMix, SaturatingSumClampsOnce) {
    struct Case {
        int16_t frame, psg;
        int32_t fm;
        int16_t expected;
    };
    // Here fm counts in full, not by its low 16 bits, so 65535 clamps to 32767. In the first case
    // clamping 35000 before adding -10000 would give 22767 instead of 25000. The total 2147532797
    // of the sixth case does not fit int32_t and must still clamp high.
    const Case cases[] = {
        {30000, 10000, -10000, 25000},  // the partial sum overflows, the total does not
        {32767, 2, 0, 32767},
        {-32768, -2, 0, -32768},
        {0, 0, 65535, 32767},
        {0, 0, -2147483647 - 1, -32768},
        {32767, 32767, 2147483647, 32767},
        {-5, -3, 7, 0},
    };
    for (const Case& c : cases) {
        int16_t frame[1] = {c.frame};
        const int16_t psg[1] = {c.psg};
        const int32_t fm[1] = {c.fm};
        sumSaturating(frame, psg, fm, 1);
        EXPECT_EQ(frame[0], c.expected) << c.frame << " " << c.psg << " " << c.fm;
    }
}

}  // namespace
}  // namespace quorv
