#include "vgm/PcmBanks.hpp"

#include <gtest/gtest.h>

namespace quorv {
namespace {

using Bytes = std::vector<uint8_t>;
using Result = PcmBanks::BlockResult;

// values of `width` bits, each byte's high bits first.
Bytes packBits(const std::vector<uint32_t>& values, uint32_t width) {
    Bytes out;
    uint32_t bits = 0;
    for (uint32_t v : values) {
        for (uint32_t i = width; i-- > 0;) {
            if (bits % 8 == 0) out.push_back(0);
            out.back() = static_cast<uint8_t>(out.back() | ((v >> i & 1u) << (7 - bits % 8)));
            ++bits;
        }
    }
    return out;
}

// A compressed block's bytes: type, decompressed size, bd, bc, sub-type, a, then the values.
Bytes compressed(uint8_t type, uint32_t size, uint8_t bd, uint8_t bc, uint8_t subType, uint16_t a,
                 const std::vector<uint32_t>& values) {
    Bytes out = {type,
                 static_cast<uint8_t>(size),
                 static_cast<uint8_t>(size >> 8),
                 static_cast<uint8_t>(size >> 16),
                 static_cast<uint8_t>(size >> 24),
                 bd,
                 bc,
                 subType,
                 static_cast<uint8_t>(a),
                 static_cast<uint8_t>(a >> 8)};
    const Bytes packed = packBits(values, bc);
    out.insert(out.end(), packed.begin(), packed.end());
    return out;
}

Bytes table(uint8_t type, uint8_t subType, uint8_t bd, uint8_t bc, const std::vector<uint32_t>& entries) {
    Bytes out = {type,
                 subType,
                 bd,
                 bc,
                 static_cast<uint8_t>(entries.size()),
                 static_cast<uint8_t>(entries.size() >> 8)};
    for (uint32_t e : entries) {
        for (uint32_t b = 0; b < (bd + 7u) / 8; ++b) out.push_back(static_cast<uint8_t>(e >> (8 * b)));
    }
    return out;
}

Result add(PcmBanks& banks, uint8_t type, const Bytes& data) {
    return banks.addBlock(type, data.data(), data.size());
}

TEST(PcmBanks, BlocksAppendInFileOrderWithTheirPlaces) {
    PcmBanks banks;
    EXPECT_EQ(add(banks, 0x00, {1, 2, 3}), Result::Added);
    EXPECT_EQ(add(banks, 0x01, {9}), Result::Added);  // a bank of its own
    EXPECT_EQ(add(banks, 0x00, {}), Result::Added);
    EXPECT_EQ(add(banks, 0x00, {4, 5}), Result::Added);
    EXPECT_EQ(add(banks, 0x80, {7, 7, 7}), Result::Ignored);  // a ROM image
    EXPECT_EQ(add(banks, 0xC0, {7}), Result::Ignored);
    EXPECT_EQ(banks.bank(0), (Bytes{1, 2, 3, 4, 5}));
    ASSERT_EQ(banks.blocks(0).size(), 3u);
    const uint32_t places[3][2] = {{0, 3}, {3, 0}, {3, 2}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(banks.blocks(0)[i].start, places[i][0]);
        EXPECT_EQ(banks.blocks(0)[i].length, places[i][1]);
    }
    EXPECT_EQ(banks.bank(1), Bytes{9});
    EXPECT_EQ(banks.totalBytes(), 6u);
}

TEST(PcmBanks, BitPackedSubTypes) {
    struct Case {
        const char* what;
        Bytes block;
        Bytes expected;
    };
    const Case cases[] = {
        // As read, plus a: 4-bit values into bytes.
        {"copy", compressed(0x00, 4, 8, 4, 0x00, 0x10, {0x0, 0x5, 0xF, 0x1}), {0x10, 0x15, 0x1F, 0x11}},
        // Shifted into the top of 8 bits, plus a.
        {"shift", compressed(0x00, 3, 8, 3, 0x01, 0x01, {0x7, 0x1, 0x0}), {0xE1, 0x21, 0x01}},
        // Sums wrap in the value's byte.
        {"wrap", compressed(0x00, 2, 8, 8, 0x00, 0x0180, {0x80, 0x7F}), {0x00, 0xFF}},
        // 16-bit values, little-endian, from 12-bit ones shifted.
        {"wide", compressed(0x00, 4, 16, 12, 0x01, 0, {0xABC, 0x001}), {0xC0, 0xAB, 0x10, 0x00}},
    };
    for (const Case& c : cases) {
        PcmBanks banks;
        EXPECT_EQ(add(banks, 0x40, c.block), Result::Added) << c.what;
        EXPECT_EQ(banks.bank(0), c.expected) << c.what;
    }
}

TEST(PcmBanks, TablesForLookupAndDpcm) {
    PcmBanks banks;
    // Before its table, a lookup block is skipped.
    EXPECT_EQ(add(banks, 0x40, compressed(0x00, 2, 8, 2, 0x02, 0, {1, 2})), Result::NoTable);
    EXPECT_EQ(add(banks, 0x7F, table(0x00, 0x02, 8, 2, {0x80, 0x90, 0xA0, 0xB0})), Result::Table);
    EXPECT_EQ(add(banks, 0x40, compressed(0x00, 3, 8, 2, 0x02, 0x55, {1, 3, 0})),
              Result::Added);  // a not added
    EXPECT_EQ(add(banks, 0x7F, table(0x01, 0x00, 8, 2, {0, 1, 0xFF, 0x10})), Result::Table);
    // DPCM: deltas 0x10, 1, -1 (0xFF), 0 from 0x7F.
    EXPECT_EQ(add(banks, 0x40, compressed(0x01, 4, 8, 2, 0x00, 0x7F, {3, 1, 2, 0})), Result::Added);
    EXPECT_EQ(banks.bank(0), (Bytes{0x90, 0xB0, 0x80, 0x8F, 0x90, 0x8F, 0x8F}));
    // A later table replaces the earlier one for the blocks after it.
    EXPECT_EQ(add(banks, 0x7F, table(0x00, 0x02, 8, 2, {1, 2, 3, 4})), Result::Table);
    EXPECT_EQ(add(banks, 0x41, compressed(0x00, 2, 8, 2, 0x02, 0, {3, 0})), Result::Added);
    EXPECT_EQ(banks.bank(1), (Bytes{4, 1}));
    // An index past the table gives 0.
    EXPECT_EQ(add(banks, 0x42, compressed(0x00, 1, 8, 8, 0x02, 0, {200})), Result::Added);
    EXPECT_EQ(banks.bank(2), Bytes{0});
}

TEST(PcmBanks, DamagedAndShortBlocks) {
    struct Case {
        const char* what;
        uint8_t type;
        Bytes block;
        Result result;
        size_t bankBytes;
    };
    const Case cases[] = {
        {"header cut", 0x40, {0x00, 4, 0, 0, 0, 8, 8, 0}, Result::Damaged, 0},
        {"unknown compression", 0x40, compressed(0x02, 1, 8, 8, 0, 0, {1}), Result::Damaged, 0},
        {"zero bits per value", 0x40, compressed(0x00, 1, 8, 0, 0, 0, {}), Result::Damaged, 0},
        {"dpcm sub-type", 0x40, compressed(0x01, 1, 8, 8, 1, 0, {1}), Result::Damaged, 0},
        {"table cut", 0x7F, {0x00, 0x02, 8, 8, 4, 0, 1, 2}, Result::Damaged, 0},
        // States 1,000,000 bytes but holds two values: keeps the two.
        {"short", 0x40, compressed(0x00, 1000000, 8, 8, 0, 0, {1, 2}), Result::Short, 2},
    };
    for (const Case& c : cases) {
        PcmBanks banks;
        EXPECT_EQ(add(banks, c.type, c.block), c.result) << c.what;
        EXPECT_EQ(banks.bank(0).size(), c.bankBytes) << c.what;
    }
}

}  // namespace
}  // namespace quorv
