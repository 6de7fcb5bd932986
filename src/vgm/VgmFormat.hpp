// VgmFormat: the layout of a VGM song, for everything that reads or writes one (the header parser,
// the command walk, the interpreter, the writer, the fuzz targets).
//
// A song is a header, a stream of commands from the command data offset on (register writes and
// waits counted in 44,100 Hz samples), data blocks inside that stream and an optional GD3 tag
// block. Numbers are little-endian. A VGZ file is the same bytes compressed with gzip.
//
// Commands and the bytes after the command byte:
//
//   0x30 dd          second SN76489 write        0x3F dd        second SN76489 Game Gear stereo
//   0x31..0x3E dd    other chips or reserved     0x40..0x4E     2 bytes (1 in files of 1.60 and older)
//   0x4F dd          Game Gear stereo            0x50 dd        SN76489 write
//   0x51 aa dd       YM2413 write                0x52/0x53 aa dd  YM2612 port 0 / port 1 write
//   0x54..0x5F aa dd other chips                 0x61 nn nn     wait n samples
//   0x62 / 0x63      wait 735 / 882 samples      0x66           end of the command data
//   0x67 0x66 tt ssssssss ...  data block: type, 32-bit size (bit 31 a second chip's), the bytes
//   0x68 0x66 ...    11 bytes: PCM RAM write     0x70..0x7F     wait (n & 15) + 1 samples
//   0x80..0x8F       YM2612 DAC <- next PCM bank byte, then wait n & 15 samples
//   0x90..0x95       DAC stream control (4, 4, 5, 10, 1, 4 bytes)
//   0xA0..0xBF aa dd 2 bytes (0xA1..0xA3: the second YM2413 / YM2612)
//   0xC0..0xDF       3 bytes                     0xE0 pppppppp  PCM bank pointer
//   0xE1..0xFF       4 bytes
//
// Any other byte (0x00..0x2F, 0x64, 0x65, 0x69..0x6F) is no command: the stream is damaged there.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorv {

inline constexpr uint32_t kVgmMagic = 0x206D6756;  // "Vgm " read as a little-endian word
inline constexpr uint32_t kGd3Magic = 0x20336447;  // "Gd3 "
inline constexpr uint32_t kVgmSampleRate = 44100;
inline constexpr uint32_t kVgmFrameNtsc = 735;  // samples of 0x62
inline constexpr uint32_t kVgmFramePal = 882;   // samples of 0x63
// Commands start here in files before 1.50, or when the command data offset is 0.
inline constexpr uint32_t kVgmDefaultCommandStart = 0x40;
// The header as far as 1.71 defines it.
inline constexpr uint32_t kVgmHeaderBytes = 0x100;

// Header fields (offsets from the start of the file).
inline constexpr uint32_t kVgmEofOffset = 0x04;
inline constexpr uint32_t kVgmVersion = 0x08;
inline constexpr uint32_t kVgmSn76489Clock = 0x0C;
inline constexpr uint32_t kVgmYm2413Clock = 0x10;
inline constexpr uint32_t kVgmGd3Offset = 0x14;
inline constexpr uint32_t kVgmTotalSamples = 0x18;
inline constexpr uint32_t kVgmLoopOffset = 0x1C;
inline constexpr uint32_t kVgmLoopSamples = 0x20;
inline constexpr uint32_t kVgmRate = 0x24;
inline constexpr uint32_t kVgmNoiseMask = 0x28;
inline constexpr uint32_t kVgmNoiseWidth = 0x2A;
inline constexpr uint32_t kVgmSn76489Flags = 0x2B;
inline constexpr uint32_t kVgmYm2612Clock = 0x2C;
inline constexpr uint32_t kVgmYm2151Clock = 0x30;
inline constexpr uint32_t kVgmDataOffset = 0x34;
inline constexpr uint32_t kVgmAy8910Clock = 0x74;
inline constexpr uint32_t kVgmVolumeModifier = 0x7C;
inline constexpr uint32_t kVgmLoopBase = 0x7E;
inline constexpr uint32_t kVgmLoopModifier = 0x7F;
inline constexpr uint32_t kVgmExtraHeaderOffset = 0xBC;

// Bits of a clock field above the clock in Hz.
inline constexpr uint32_t kVgmClockDual = 1u << 30;     // two chips of the kind
inline constexpr uint32_t kVgmClockVariant = 1u << 31;  // T6W28 (with bit 30), VRC7, YM3438
inline constexpr uint32_t kVgmClockHz = kVgmClockDual - 1;

// SN76489 flag bits (0x2B).
inline constexpr uint8_t kSnFlagZeroPeriodIs400 = 0x01;
inline constexpr uint8_t kSnFlagNegatedOutput = 0x02;
inline constexpr uint8_t kSnFlagNoStereo = 0x04;
inline constexpr uint8_t kSnFlagNoClockDivider = 0x08;
inline constexpr uint8_t kSnFlagXnorNoise = 0x10;

// The noise a PSG makes in files before 1.10, and when the header leaves the fields 0.
inline constexpr uint16_t kVgmDefaultNoiseMask = 0x0009;
inline constexpr uint8_t kVgmDefaultNoiseWidth = 16;

// Commands.
inline constexpr uint8_t kVgmSecondPsg = 0x30;
inline constexpr uint8_t kVgmSecondPsgStereo = 0x3F;
inline constexpr uint8_t kVgmPsgStereo = 0x4F;
inline constexpr uint8_t kVgmPsg = 0x50;
inline constexpr uint8_t kVgmOpll = 0x51;
inline constexpr uint8_t kVgmFmPort0 = 0x52;
inline constexpr uint8_t kVgmFmPort1 = 0x53;
inline constexpr uint8_t kVgmWait = 0x61;
inline constexpr uint8_t kVgmWaitNtsc = 0x62;
inline constexpr uint8_t kVgmWaitPal = 0x63;
inline constexpr uint8_t kVgmEnd = 0x66;
inline constexpr uint8_t kVgmDataBlock = 0x67;
inline constexpr uint8_t kVgmPcmRamWrite = 0x68;
inline constexpr uint8_t kVgmShortWait = 0x70;  // 0x70..0x7F
inline constexpr uint8_t kVgmDacWait = 0x80;    // 0x80..0x8F
inline constexpr uint8_t kVgmStreamSetup = 0x90;
inline constexpr uint8_t kVgmStreamData = 0x91;
inline constexpr uint8_t kVgmStreamFrequency = 0x92;
inline constexpr uint8_t kVgmStreamStart = 0x93;
inline constexpr uint8_t kVgmStreamStop = 0x94;
inline constexpr uint8_t kVgmStreamFastStart = 0x95;
inline constexpr uint8_t kVgmAy8910 = 0xA0;
inline constexpr uint8_t kVgmSecondOpll = 0xA1;
inline constexpr uint8_t kVgmSecondFmPort0 = 0xA2;
inline constexpr uint8_t kVgmSecondFmPort1 = 0xA3;
inline constexpr uint8_t kVgmPcmSeek = 0xE0;

// A data block's bytes before its data: 0x67, 0x66, the type and the 32-bit size.
inline constexpr uint32_t kVgmBlockHeaderBytes = 7;
inline constexpr uint32_t kVgmBlockSizeMask = 0x7FFFFFFF;  // bit 31 marks a second chip's dump

// A little-endian word or half-word at p.
constexpr uint32_t readVgmWord(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
constexpr uint16_t readVgmHalf(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The bytes of a command, its own byte included, worked out from the table above; for a data
// block, the bytes before its data. 0 for a byte that is no command.
constexpr uint32_t vgmCommandLengthOf(uint8_t command, bool oneByteReserved) {
    if (command >= 0x30 && command <= 0x3F) return 2;
    if (command >= 0x40 && command <= 0x4E) return oneByteReserved ? 2 : 3;
    if (command == 0x4F || command == 0x50) return 2;
    if (command >= 0x51 && command <= 0x5F) return 3;
    switch (command) {
    case kVgmWait:
        return 3;
    case kVgmWaitNtsc:
    case kVgmWaitPal:
    case kVgmEnd:
        return 1;
    case kVgmDataBlock:
        return kVgmBlockHeaderBytes;
    case kVgmPcmRamWrite:
        return 12;
    case kVgmStreamSetup:
    case kVgmStreamData:
    case kVgmStreamFastStart:
        return 5;
    case kVgmStreamFrequency:
        return 6;
    case kVgmStreamStart:
        return 11;
    case kVgmStreamStop:
        return 2;
    default:
        break;
    }
    if (command >= 0x70 && command <= 0x8F) return 1;
    if (command >= 0xA0 && command <= 0xBF) return 3;
    if (command >= 0xC0 && command <= 0xDF) return 4;
    if (command >= 0xE0) return 5;
    return 0;
}

// The lengths by command, for files of 1.60 and older (row 0: their reserved 0x40..0x4E take one
// byte) and for later ones (row 1).
struct VgmLengthTable {
    uint8_t length[2][256];
    constexpr VgmLengthTable() : length{} {
        for (int c = 0; c < 256; ++c) {
            length[0][c] = static_cast<uint8_t>(vgmCommandLengthOf(static_cast<uint8_t>(c), true));
            length[1][c] = static_cast<uint8_t>(vgmCommandLengthOf(static_cast<uint8_t>(c), false));
        }
    }
};
inline constexpr VgmLengthTable vgmLengthTable{};

constexpr uint32_t vgmCommandLength(uint8_t command, uint32_t version) {
    return vgmLengthTable.length[version <= 0x160 ? 0 : 1][command];
}

// The samples a command waits (0 for a command that does not).
constexpr uint32_t vgmCommandWait(const uint8_t* command) {
    const uint8_t c = command[0];
    if (c == kVgmWait) return readVgmHalf(command + 1);
    if (c == kVgmWaitNtsc) return kVgmFrameNtsc;
    if (c == kVgmWaitPal) return kVgmFramePal;
    if (c >= 0x70 && c <= 0x7F) return (c & 0x0Fu) + 1;
    if (c >= 0x80 && c <= 0x8F) return c & 0x0Fu;
    return 0;
}

// A version in BCD (0x171) as a number of hundredths (171); for notes and facts.
constexpr uint32_t vgmVersionNumber(uint32_t bcd) {
    uint32_t value = 0;
    uint32_t scale = 1;
    for (; bcd != 0; bcd >>= 4, scale *= 10) {
        value += (bcd & 0xF) * scale;
    }
    return value;
}

}  // namespace quorv
