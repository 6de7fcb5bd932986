#include "vgm/VgmHeader.hpp"

#include <algorithm>
#include <iterator>

namespace quorv {

namespace {

// A header that ends before 0x38 has no room for the command data offset; one of a version before
// 1.50 needs all 0x40 bytes.
constexpr size_t kShortestHeader = 0x38;

// 2^(i / 32) with 16 fraction bits, rounded to nearest, for i = 0..31.
constexpr uint32_t gainStepTable[32] = {
    65536,  66971,  68438,  69936,  71468,  73032,  74632,  76266,  77936,  79642,  81386,
    83169,  84990,  86851,  88752,  90696,  92682,  94711,  96785,  98905,  101070, 103283,
    105545, 107856, 110218, 112631, 115098, 117618, 120194, 122825, 125515, 128263,
};

// The header's fields as they count: 0 for a field newer than the version, and for one that does
// not lie wholly before the command data.
struct FieldReader {
    const uint8_t* file;
    uint32_t version;
    uint32_t commandStart;

    bool counts(uint32_t offset, uint32_t bytes, uint32_t since) const {
        return version >= since && offset + bytes <= commandStart;
    }
    uint32_t word(uint32_t offset, uint32_t since) const {
        return counts(offset, 4, since) ? readVgmWord(file + offset) : 0;
    }
    uint8_t byte(uint32_t offset, uint32_t since) const {
        return counts(offset, 1, since) ? file[offset] : 0;
    }
    // A relative offset made absolute; 0 stays 0, and so does one that lands past 32 bits.
    uint32_t offset(uint32_t at, uint32_t since) const {
        const uint64_t relative = word(at, since);
        const uint64_t absolute = at + relative;
        return relative == 0 || absolute > UINT32_MAX ? 0 : static_cast<uint32_t>(absolute);
    }
};

// The extra header's list of second chips' clocks, as far as it lies inside the file.
void readExtraHeader(const uint8_t* file, size_t size, VgmHeader& header) {
    const uint64_t at = header.extraHeaderOffset;
    if (at == 0 || at + 8 > size) {
        return;
    }
    const uint32_t extraSize = readVgmWord(file + at);
    if (extraSize < 8) {
        return;
    }
    const uint32_t relative = readVgmWord(file + at + 4);
    const uint64_t list = at + 4 + relative;
    if (relative == 0 || list >= size) {
        return;
    }
    const uint32_t count = file[list];
    for (uint32_t i = 0; i < count && header.secondClockCount < std::size(header.secondClock); ++i) {
        const uint64_t entry = list + 1 + uint64_t{i} * 5;
        if (entry + 5 > size) {
            break;
        }
        header.secondClock[header.secondClockCount++] = {file[entry], readVgmWord(file + entry + 1)};
    }
}

}  // namespace

VgmHeaderError VgmHeader::parse(const uint8_t* file, size_t size, VgmHeader& header) {
    header = VgmHeader{};
    if (file == nullptr || size < 4) {
        return VgmHeaderError::TooShort;
    }
    if (readVgmWord(file) != kVgmMagic) {
        return VgmHeaderError::NotVgm;
    }
    if (size < kShortestHeader) {
        return VgmHeaderError::TooShort;
    }
    header.version = readVgmWord(file + kVgmVersion);
    uint64_t start = kVgmDefaultCommandStart;
    if (header.version >= 0x150 && readVgmWord(file + kVgmDataOffset) != 0) {
        start = uint64_t{kVgmDataOffset} + readVgmWord(file + kVgmDataOffset);
    }
    if (start > size) {
        return VgmHeaderError::TooShort;
    }
    header.commandStart = static_cast<uint32_t>(start);
    const FieldReader field{file, header.version, header.commandStart};

    header.fileEnd = field.offset(kVgmEofOffset, 0x100);
    header.gd3Offset = field.offset(kVgmGd3Offset, 0x100);
    header.totalSamples = field.word(kVgmTotalSamples, 0x100);
    header.loopOffset = field.offset(kVgmLoopOffset, 0x100);
    header.loopSamples = field.word(kVgmLoopSamples, 0x100);
    header.rate = field.word(kVgmRate, 0x101);
    for (int chip = 0; chip < kVgmChipKinds; ++chip) {
        header.clockWord[chip] = field.word(vgmChipFieldTable[chip].offset, vgmChipFieldTable[chip].since);
    }
    if (header.version < 0x110) {
        // The YM2413's clock also gave the YM2612's; the stream tells which of them plays.
        header.clockWord[static_cast<int>(VgmChip::Ym2612)] =
            header.clockWord[static_cast<int>(VgmChip::Ym2413)];
    }
    if (header.version >= 0x110) {
        header.noiseMask = static_cast<uint16_t>(field.byte(kVgmNoiseMask, 0x110) |
                                                 field.byte(kVgmNoiseMask + 1, 0x110) << 8);
        header.noiseWidth = field.byte(kVgmNoiseWidth, 0x110);
    }
    header.psgFlags = field.byte(kVgmSn76489Flags, 0x151);
    header.volumeModifier = vgmVolumeModifier(field.byte(kVgmVolumeModifier, 0x150));
    header.loopBase = static_cast<int8_t>(field.byte(kVgmLoopBase, 0x160));
    header.loopModifier = field.byte(kVgmLoopModifier, 0x151);
    header.extraHeaderOffset = field.offset(kVgmExtraHeaderOffset, 0x170);
    readExtraHeader(file, size, header);
    return VgmHeaderError::None;
}

VgmClock VgmHeader::clock(int chip) const {
    const uint32_t word = clockWord[chip];
    VgmClock c;
    c.hz = word & kVgmClockHz;
    c.dual = (word & kVgmClockDual) != 0;
    const bool bit31 = (word & kVgmClockVariant) != 0;
    if (chip == static_cast<int>(VgmChip::Sn76489)) {
        // Bit 31 alone means nothing for the SN76489; with bit 30 the pair is a T6W28.
        c.variant = bit31 && c.dual;
        c.dual = c.dual && !bit31;
    } else if (chip == static_cast<int>(VgmChip::Ym2413) || chip == static_cast<int>(VgmChip::Ym2612)) {
        c.variant = bit31 && version >= 0x151;
    } else {
        c.variant = bit31;
    }
    return c;
}

uint32_t VgmHeader::secondClockHz(int chip) const {
    for (uint32_t i = 0; i < secondClockCount; ++i) {
        if (secondClock[i].chip == chip) {
            return secondClock[i].clock & kVgmClockHz;
        }
    }
    return clock(chip).hz;
}

uint32_t VgmHeader::volumeGain() const {
    const int32_t v = std::clamp(volumeModifier, -64, 192);
    const int32_t step = v & 31;             // v mod 32, also for negative v
    const int32_t octave = (v - step) / 32;  // floor(v / 32): -2..6
    return octave >= 0 ? gainStepTable[step] << octave : gainStepTable[step] >> -octave;
}

uint32_t VgmHeader::loopPasses(uint32_t asked) const {
    const uint64_t modifier = loopModifier == 0 ? 16 : loopModifier;
    const int64_t passes = static_cast<int64_t>((asked * modifier + 8) / 16) - loopBase;
    return static_cast<uint32_t>(std::clamp<int64_t>(passes, 1, UINT32_MAX));
}

}  // namespace quorv
