// PcmBanks: the sample data a VGM song's data blocks hold, for the 0x8n writes and the DAC streams.
//
// Blocks of type 0x00..0x3F are appended to the bank of their type in file order; each keeps its
// index, its start in the bank and its length, for the streams' fast start. Types 0x40..0x7E are
// compressed forms of 0x00..0x3E and extend the same banks once unpacked; type 0x7F holds the
// tables they unpack with (one per compression type and sub-type, a later one replacing an earlier
// one for the blocks after it). Other types are other chips' images and are not kept.
//
// Compressed data is a bit stream of bc-bit values, each byte's high bits first; every value
// gives one output value of ceil(bd / 8) bytes, little-endian. Bit-packed values are taken as
// read (sub-type 0), shifted into the top of bd bits (1) or looked up in the table (2), a added
// except for the lookup; DPCM values index a table of deltas added to a state that starts at a.
// Output values are cut to their bytes, so sums wrap there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorv {

struct PcmBlock {
    uint32_t start = 0;   // in its bank
    uint32_t length = 0;  // bytes
};

class PcmBanks {
public:
    static constexpr int kBankCount = 0x40;
    // All banks together hold at most this many bytes; blocks past it are dropped.
    static constexpr size_t kMaxBytes = 64u << 20;

    enum class BlockResult {
        Added,
        Table,     // a decompression table, kept
        Ignored,   // a type not kept (another chip's image or RAM write)
        Damaged,   // a compressed block or table whose own fields do not hold together
        NoTable,   // a compressed block whose table has not come yet
        Short,     // a compressed block that unpacks to fewer values than it states (kept)
        BankFull,  // past kMaxBytes
    };

    // Takes one block's data (the bytes after its 32-bit size). Allocation failures throw
    // std::bad_alloc, for the loader to turn into its out-of-memory result.
    BlockResult addBlock(uint8_t type, const uint8_t* data, size_t size);

    const std::vector<uint8_t>& bank(int type) const { return banks_[type].bytes; }
    const std::vector<PcmBlock>& blocks(int type) const { return banks_[type].blocks; }
    size_t totalBytes() const { return total_; }

    // A line for a block result other than Added, Table and Ignored ("" for those).
    static std::string describe(BlockResult result);

private:
    struct Bank {
        std::vector<uint8_t> bytes;
        std::vector<PcmBlock> blocks;
    };
    struct Table {
        bool present = false;
        uint8_t bd = 0;
        uint8_t bc = 0;
        std::vector<uint32_t> entries;
    };
    BlockResult addTable(const uint8_t* data, size_t size);
    BlockResult unpack(Bank& bank, const uint8_t* data, size_t size);
    void appendBlock(Bank& bank, size_t start);

    Bank banks_[kBankCount];
    Table tables_[2][4];  // compression type (bit-packed, DPCM) and sub-type
    size_t total_ = 0;
};

}  // namespace quorv
