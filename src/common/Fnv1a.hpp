// Fnv1a: the 64-bit FNV-1a hash, for telling two outputs apart and pinning rendered PCM.
//
// Bytes go in one at a time; samples go in as their little-endian bytes (low byte first), so a
// pinned hash is the same on every machine. Header-only, so that programs that link no library
// of ours (the test host) use it too.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorv {

class Fnv1a {
public:
    static constexpr uint64_t kOffsetBasis = 0xcbf29ce484222325ull;
    static constexpr uint64_t kPrime = 0x100000001b3ull;

    void addByte(uint8_t byte) { value_ = (value_ ^ byte) * kPrime; }
    void addBytes(const uint8_t* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            addByte(bytes[i]);
        }
    }
    void addSamples(const int16_t* samples, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const auto u = static_cast<uint16_t>(samples[i]);
            addByte(static_cast<uint8_t>(u & 0xFFu));
            addByte(static_cast<uint8_t>(u >> 8));
        }
    }
    uint64_t value() const { return value_; }

private:
    uint64_t value_ = kOffsetBasis;
};

}  // namespace quorv
