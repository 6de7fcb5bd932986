// fixedQuotient: floor(dividend * 2^fractionBits / divisor) in unsigned 32-bit arithmetic.
//
// Computed by binary long division so that no intermediate needs more than 32 bits while the
// divisor is below 2^31. The SN76489 uses it for its counter step (12 fraction bits) and the frame
// mixer for its fractional frame step (31 fraction bits).
#pragma once

#include <cstdint>

namespace quorv {

uint32_t fixedQuotient(uint32_t dividend, uint32_t divisor, uint32_t fractionBits);

}  // namespace quorv
