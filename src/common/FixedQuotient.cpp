/*
 * Builds a fixed-point quotient one fraction bit per pass: 7 / 2 with 1 fraction bit goes from 3
 * remainder 1 to 7.
 */
#include "common/FixedQuotient.hpp"

namespace quorv {

uint32_t fixedQuotient(uint32_t dividend, uint32_t divisor, uint32_t fractionBits) {
    uint32_t quotient = dividend / divisor;
    uint32_t remainder = dividend % divisor;
    for (uint32_t i = 0; i < fractionBits; ++i) {
        remainder <<= 1;
        quotient <<= 1;
        if (remainder >= divisor) {
            remainder -= divisor;
            quotient |= 1;
        }
    }
    return quotient;
}

}  // namespace quorv
