// Integer helpers that make the engines' 32-bit wrap-around arithmetic defined behaviour.
//
// Sums and products that may wrap are done in uint32_t and converted back; the conversion of an
// out-of-range unsigned value to a signed type is defined (modulo 2^32) since C++20. Right shifts
// of signed values are arithmetic in C++20, so plain >> is used for those.
#pragma once

#include <cstdint>

namespace quorv {

inline int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

inline int32_t wrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Left shift of a possibly negative value, wrapping modulo 2^32.
inline int32_t wrapShl(int32_t a, unsigned bits) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) << bits);
}

// The low 16 bits of a value as a signed sample (two's complement truncation).
inline int16_t low16(int32_t v) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v)));
}

// a + b modulo 2^16, as the 16-bit mixers add.
inline int16_t wrapAdd16(int16_t a, int16_t b) {
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(a) + static_cast<uint16_t>(b)));
}

}  // namespace quorv
