#include "common/Fnv1a.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace quorv {
namespace {

// The published 64-bit FNV-1a values of short strings.
TEST(Fnv1a, KnownValues) {
    const struct {
        const char* text;
        uint64_t hash;
    } cases[] = {
        {"", 0xcbf29ce484222325ull},
        {"a", 0xaf63dc4c8601ec8cull},
        {"foobar", 0x85944171f73967e8ull},
    };
    for (const auto& c : cases) {
        Fnv1a hash;
        hash.addBytes(reinterpret_cast<const uint8_t*>(c.text), std::strlen(c.text));
        EXPECT_EQ(hash.value(), c.hash) << c.text;
    }
}

// Samples go in low byte first whatever the machine's byte order, so pinned hashes travel.
TEST(Fnv1a, SamplesAreHashedAsLittleEndianBytes) {
    const int16_t samples[] = {0x1234, -1};
    const uint8_t bytes[] = {0x34, 0x12, 0xFF, 0xFF};
    Fnv1a fromSamples;
    fromSamples.addSamples(samples, 2);
    Fnv1a fromBytes;
    fromBytes.addBytes(bytes, sizeof bytes);
    EXPECT_EQ(fromSamples.value(), fromBytes.value());
    EXPECT_EQ(fromSamples.value(), 0x46bc8cd926365d71ull);
}

}  // namespace
}  // namespace quorv
