#include "vgm/Gzip.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "vgm/VgmWriter.hpp"

namespace quorv {
namespace {

std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = 12345;
    for (uint8_t& b : bytes) {
        x = x * 1103515245 + 12345;
        b = static_cast<uint8_t>(x >> 16 & 0x0F);  // compressible, not trivially
    }
    return bytes;
}

std::vector<uint8_t> unpacked(const GzipResult& r) { return {r.bytes.get(), r.bytes.get() + r.size}; }

TEST(Gzip, UnpacksWholeAndInMembers) {
    const std::vector<uint8_t> plain = pattern(300000);  // past the first buffer: grows
    const std::vector<uint8_t> packed = gzipBytes(plain);
    GzipResult r = unpackGzip(packed.data(), packed.size(), kMaxGzipUnpackedBytes, 4);
    ASSERT_EQ(r.error, GzipError::None);
    EXPECT_EQ(unpacked(r), plain);
    // Two members are one file of both; bytes after the last member are ignored.
    std::vector<uint8_t> two = gzipBytes({'a', 'b'});
    const std::vector<uint8_t> second = gzipBytes({'c'});
    two.insert(two.end(), second.begin(), second.end());
    two.push_back(0);
    r = unpackGzip(two.data(), two.size());
    ASSERT_EQ(r.error, GzipError::None);
    EXPECT_EQ(unpacked(r), (std::vector<uint8_t>{'a', 'b', 'c'}));
    // An empty file packed is an empty result, not an error.
    const std::vector<uint8_t> empty = gzipBytes({});
    r = unpackGzip(empty.data(), empty.size());
    EXPECT_EQ(r.error, GzipError::None);
    EXPECT_EQ(r.size, 0u);
}

TEST(Gzip, DamageIsCorrupt) {
    const std::vector<uint8_t> packed = gzipBytes(pattern(5000));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> flipped = packed;
    flipped[flipped.size() - 6] ^= 0x01;  // the CRC no longer matches
    // A header naming compression method 7, not deflate.
    std::vector<uint8_t> method = {0x1F, 0x8B, 0x07, 0, 0, 0, 0, 0, 0, 0xFF,
                                   0x03, 0x00, 0,    0, 0, 0, 0, 0, 0, 0};
    const Case cases[] = {
        {"cut in the data", {packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2)}},
        {"cut in the trailer", {packed.begin(), packed.end() - 3}},
        {"crc", flipped},
        {"method", method},
        {"magic only", {0x1F, 0x8B}},
        {"not gzip", {0x56, 0x67, 0x6D, 0x20}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(unpackGzip(c.bytes.data(), c.bytes.size()).error, GzipError::Corrupt) << c.what;
    }
}

// A bomb is refused at the bound, having held no more than the bound and a byte.
TEST(Gzip, RefusesPastTheBound) {
    const std::vector<uint8_t> zeros(1 << 20, 0);
    const std::vector<uint8_t> bomb = gzipBytes(zeros);
    ASSERT_LT(bomb.size(), 2000u);
    EXPECT_EQ(unpackGzip(bomb.data(), bomb.size(), (1 << 20) - 1).error, GzipError::TooLarge);
    const GzipResult exact = unpackGzip(bomb.data(), bomb.size(), 1 << 20);
    EXPECT_EQ(exact.error, GzipError::None);
    EXPECT_EQ(exact.size, size_t{1} << 20);
}

}  // namespace
}  // namespace quorv
