/*
 * Sorts data blocks by type byte into raw samples, compressed samples and tables, and grows the
 * sample banks from the first two. Raw bytes are copied as they come; compressed ones go through
 * unpack, which reads them with BitReader and may need a table that addTable stored earlier, so
 * blocks must arrive in file order. Both paths end in appendBlock, which updates the shared total_
 * that the size checks compare with kMaxBytes before a bank grows.
 */
#include "vgm/PcmBanks.hpp"

#include <algorithm>

#include "vgm/VgmFormat.hpp"

namespace quorv {

namespace {

constexpr uint8_t kCompressedFirst = 0x40;
constexpr uint8_t kTableType = 0x7F;
constexpr size_t kCompressedHeader = 10;
constexpr size_t kTableHeader = 6;
constexpr uint8_t kBitPacked = 0x00;
constexpr uint8_t kDpcm = 0x01;

// Values of up to 32 bits from a byte string, each byte's high bits first.
class BitReader {
public:
    BitReader(const uint8_t* data, size_t size) : data_(data), bits_(uint64_t{size} * 8) {}
    // Whole values of width bits still unread; a leftover shorter than width is not counted. read
    // checks no bounds, so callers must stay within this count, and width must not be 0.
    uint64_t valuesLeft(uint32_t width) const { return (bits_ - position_) / width; }
    uint32_t read(uint32_t width) {
        uint32_t value = 0;
        for (uint32_t i = 0; i < width; ++i, ++position_) {
            const uint32_t bit = (data_[position_ >> 3] >> (7 - (position_ & 7))) & 1u;
            value = value << 1 | bit;
        }
        return value;
    }

private:
    const uint8_t* data_;
    uint64_t bits_;
    uint64_t position_ = 0;
};

uint32_t bytesPerValue(uint32_t bd) { return (bd + 7) / 8; }

uint32_t readEntry(const uint8_t* p, uint32_t bytes) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < bytes; ++i) value |= static_cast<uint32_t>(p[i]) << (8 * i);
    return value;
}

}  // namespace

PcmBanks::BlockResult PcmBanks::addBlock(uint8_t type, const uint8_t* data, size_t size) {
    if (type < kCompressedFirst) {
        Bank& bank = banks_[type];
        // total_ never passes kMaxBytes, so the subtraction cannot wrap, and comparing this way
        // avoids overflow in a sum of total_ and size.
        if (size > kMaxBytes - total_) {
            return BlockResult::BankFull;
        }
        const size_t start = bank.bytes.size();
        bank.bytes.insert(bank.bytes.end(), data, data + size);
        appendBlock(bank, start);
        return BlockResult::Added;
    }
    if (type < kTableType) {
        // Types 0x40 to 0x7E land on banks 0x00 to 0x3E, inside the banks_ array.
        return unpack(banks_[type - kCompressedFirst], data, size);
    }
    if (type == kTableType) {
        return addTable(data, size);
    }
    return BlockResult::Ignored;
}

void PcmBanks::appendBlock(Bank& bank, size_t start) {
    // Must run after the new bytes are in the bank, as the length is the bank's size less start.
    // The 32-bit casts fit because a bank cannot exceed kMaxBytes.
    total_ += bank.bytes.size() - start;
    bank.blocks.push_back({static_cast<uint32_t>(start), static_cast<uint32_t>(bank.bytes.size() - start)});
}

PcmBanks::BlockResult PcmBanks::addTable(const uint8_t* data, size_t size) {
    if (size < kTableHeader) {
        return BlockResult::Damaged;
    }
    const uint8_t compression = data[0];
    const uint8_t subType = data[1];
    const uint8_t bd = data[2];
    const uint8_t bc = data[3];
    const uint32_t count = readVgmHalf(data + 4);
    // Nothing is stored until the checks here and below pass, so a damaged table leaves the
    // earlier one in place. They also keep both indices inside tables_.
    if ((compression != kBitPacked && compression != kDpcm) || subType > 3 || bd == 0 || bd > 32) {
        return BlockResult::Damaged;
    }
    const uint32_t entryBytes = bytesPerValue(bd);
    if (uint64_t{count} * entryBytes > size - kTableHeader) {
        return BlockResult::Damaged;
    }
    Table& table = tables_[compression][subType];
    table.present = true;
    table.bd = bd;
    table.bc = bc;
    table.entries.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        table.entries[i] = readEntry(data + kTableHeader + size_t{i} * entryBytes, entryBytes);
    }
    return BlockResult::Table;
}

PcmBanks::BlockResult PcmBanks::unpack(Bank& bank, const uint8_t* data, size_t size) {
    if (size < kCompressedHeader) {
        return BlockResult::Damaged;
    }
    const uint8_t compression = data[0];
    const uint32_t stated = readVgmWord(data + 1);
    const uint32_t bd = data[5];
    const uint32_t bc = data[6];
    const uint8_t subType = data[7];
    const uint32_t a = readVgmHalf(data + 8);
    if ((compression != kBitPacked && compression != kDpcm) || bd == 0 || bd > 32 || bc == 0 || bc > 32 || subType > 2 ||
        (compression == kDpcm && subType != 0)) {
        return BlockResult::Damaged;
    }
    const bool lookup = compression == kDpcm || subType == 2;
    const Table& table = tables_[compression][subType];
    if (lookup && !table.present) {
        return BlockResult::NoTable;
    }
    const uint32_t valueBytes = bytesPerValue(bd);
    BitReader bits(data + kCompressedHeader, size - kCompressedHeader);
    // With stated = 100 and bd = 16, 50 values are asked for; 20 bytes of data at bc = 4 hold 40,
    // so 80 bytes are added and the result is Short.
    const uint64_t statedValues = stated / valueBytes;
    const uint64_t values = std::min<uint64_t>(statedValues, bits.valuesLeft(bc));
    if (values * valueBytes > kMaxBytes - total_) {
        return BlockResult::BankFull;
    }
    const size_t start = bank.bytes.size();
    bank.bytes.resize(start + static_cast<size_t>(values * valueBytes));
    // Taken after resize, which may move the bytes.
    uint8_t* out = bank.bytes.data() + start;
    const uint32_t shift = bd > bc ? bd - bc : 0;
    uint32_t state = a;
    for (uint64_t i = 0; i < values; ++i) {
        const uint32_t read = bits.read(bc);
        uint32_t value;
        if (compression == kDpcm) {
            // An index past the table adds 0, so the last value repeats. Negative deltas work by
            // wrapping: with bd = 8, state 0x10 plus 0xFF is 0x10F, written as 0x0F.
            state += read < table.entries.size() ? table.entries[read] : 0;
            value = state;
        } else if (subType == 0) {
            value = read + a;
        } else if (subType == 1) {
            // With bd = 8 and bc = 4 the shift is 4: a read of 0xA becomes 0xA0, then a is added.
            value = (shift < 32 ? read << shift : 0) + a;
        } else {
            value = read < table.entries.size() ? table.entries[read] : 0;
        }
        for (uint32_t b = 0; b < valueBytes; ++b) {
            *out++ = static_cast<uint8_t>(value >> (8 * b));
        }
    }
    appendBlock(bank, start);
    return values < statedValues ? BlockResult::Short : BlockResult::Added;
}

std::string PcmBanks::describe(BlockResult result) {
    switch (result) {
    case BlockResult::Damaged:
        return "a compressed data block or table is damaged: skipped";
    case BlockResult::NoTable:
        return "a compressed data block comes before its table: skipped";
    case BlockResult::Short:
        return "a compressed data block holds fewer values than it states";
    case BlockResult::BankFull:
        return "the data blocks hold more than 64 MiB: the rest are dropped";
    default:
        return "";
    }
}

}  // namespace quorv
