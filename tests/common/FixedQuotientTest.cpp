#include "common/FixedQuotient.hpp"

#include <gtest/gtest.h>

namespace quorv {
namespace {

TEST(FixedQuotient, MatchesExactFloorOfScaledQuotient) {
    struct Case {
        uint32_t dividend, divisor, bits, expected;
    };
    const Case cases[] = {
        {3579533, 44100 * 16, 12, 20779},  // SN76489 counter step at the player's clock
        {3579545, 44100 * 16, 12, 20779},  // and at the process-wide instance's clock
        {0, 60, 31, 0},                    // the frame mixer's fractional step
        {1, 3, 31, 715827882},             // floor(2^31 / 3)
        {7, 7, 0, 1},
        {0xFFFFFFFFu, 1, 0, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fixedQuotient(c.dividend, c.divisor, c.bits), c.expected)
            << c.dividend << " / " << c.divisor << " << " << c.bits;
    }
}

}  // namespace
}  // namespace quorv
