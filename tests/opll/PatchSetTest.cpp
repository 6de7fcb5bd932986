/*
 * Checks both results of loading a patch set: the bytes of the patches and three static values of
 * OplEngine. The inputs are the built-in set, copies with edited header bytes, and data whose
 * first four bytes do not match the header form. The fixture marks the patches before each test
 * and reloads the built-in set afterwards, because the static values outlive a test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "opll/BuiltinPatchSet.hpp"
#include "opll/PatchSet.hpp"
#include "fmopl/OplEngine.hpp"

namespace quorv {
namespace {

class PatchSetLoad : public ::testing::Test {
protected:
    OpllPatch patches[kOpllPatchCount] = {};
    void SetUp() override {
        for (int p = 0; p < kOpllPatchCount; ++p) {
            // Patch 18 gets 0xB2, for example, so a byte that load leaves alone still shows which
            // patch it belongs to.
            std::memset(patches[p].bytes, 0xA0 + p, 16);
        }
    }
    // The process-wide values are shared: leave them as every bridge sets them.
    void TearDown() override {
        OpllPatch scratch[kOpllPatchCount];
        PatchSet::load(scratch, builtinPatchSet);
    }
};

TEST_F(PatchSetLoad, BuiltInSet) {
    PatchSet::load(patches, builtinPatchSet);
    EXPECT_EQ(OplEngine::phaseMask, 0x7F0);
    EXPECT_EQ(OplEngine::percussiveReleaseIndex, 28);
    EXPECT_EQ(OplEngine::sustainReleaseIndex, 20);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(patches[0].bytes[i], 0xA0) << "the user instrument's registers are left alone";
        EXPECT_EQ(patches[0].bytes[8 + i], 0);
    }
    EXPECT_EQ(patches[1].bytes[0], 0x71);
    EXPECT_EQ(patches[4].bytes[9], 0xFE);
    EXPECT_EQ(patches[16].bytes[6], 0xFF);
    EXPECT_EQ(patches[18].bytes[7], 0x06);
    EXPECT_EQ(patches[18].bytes[15], 0);
}

TEST_F(PatchSetLoad, HeaderRules) {
    struct Case {
        uint8_t version, bits, percussive, sustained;
        int32_t mask;
        uint8_t expectPercussive, expectSustained;
    };
    // The mask keeps the top bits of 11: 7 bits clear the low 4 of 0x7FF, giving 0x7F0, and 1 bit
    // leaves 0x400. Rows above 60 become 60. With 0 bits the 40 and 50 in the header are ignored.
    const Case cases[] = {
        {'2', 0, 40, 50, 0x7FF, 28, 20},  // 0 bits: 11 bits and the default rows
        {'2', 12, 40, 50, 0x7FF, 40, 50},
        {'2', 11, 61, 255, 0x7FF, 60, 60},
        {'2', 7, 28, 20, 0x7F0, 28, 20},
        {0x3F, 1, 0, 3, 0x400, 0, 3},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> set(builtinPatchSet, builtinPatchSet + PatchSet::kFileSize);
        set[3] = c.version;
        set[4] = c.bits;
        set[5] = c.percussive;
        set[6] = c.sustained;
        set[8] = 0x11;  // patch 0 byte 8
        // Patch p starts at 16 * p, so this is byte 303; the header occupies patch 0's first 8
        // bytes.
        set[16 * 18 + 15] = 0x22;  // patch 18 byte 15
        PatchSet::load(patches, set.data());
        EXPECT_EQ(OplEngine::phaseMask, c.mask) << int(c.bits);
        EXPECT_EQ(OplEngine::percussiveReleaseIndex, c.expectPercussive) << int(c.bits);
        EXPECT_EQ(OplEngine::sustainReleaseIndex, c.expectSustained) << int(c.bits);
        EXPECT_EQ(patches[0].bytes[8], 0x11);
        EXPECT_EQ(patches[18].bytes[15], 0x22);
    }
}

TEST_F(PatchSetLoad, WithoutTheMagicTheDataIsABareTable) {
    for (const char* head : {"ILLA", "ILM2", "JLL2"}) {
        // Without this refill, zeros from the previous load would hide a load that fails to clear
        // patch 0's upper half.
        SetUp();
        std::vector<uint8_t> table(PatchSet::kBareTableSize);
        for (size_t i = 0; i < table.size(); ++i) {
            table[i] = static_cast<uint8_t>(i);
        }
        std::memcpy(table.data(), head, 4);
        table[4] = 7;  // would be a phase resolution in the "ILL" form
        PatchSet::load(patches, table.data());
        EXPECT_EQ(OplEngine::phaseMask, 0x7FF) << head;
        EXPECT_EQ(OplEngine::percussiveReleaseIndex, 28);
        EXPECT_EQ(OplEngine::sustainReleaseIndex, 20);
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(patches[0].bytes[i], 0xA0);
            EXPECT_EQ(patches[0].bytes[8 + i], 0);
            // Bare entries are 8 bytes long and start with patch 1, so patch 15 begins at 8 * 14 =
            // 112.
            EXPECT_EQ(patches[15].bytes[i], table[8 * 14 + i]);
            EXPECT_EQ(patches[15].bytes[8 + i], 0);
        }
        EXPECT_EQ(patches[1].bytes[0], head[0]);
        EXPECT_EQ(patches[2].bytes[0], 8);
        for (int p = 16; p < kOpllPatchCount; ++p) {
            EXPECT_EQ(patches[p].bytes[0], 0xA0 + p) << "rhythm patches are left alone";
        }
    }
}

}  // namespace
}  // namespace quorv
