// GymFormat: the layout of a GYM song file, for everything that reads or writes one (the player's
// loader and interpreter, the tag parser, the writer, the fuzz targets).
//
// A song is a command stream, bare (the plain form) or behind a 428-byte GYMX header. Numbers in
// the header are little-endian 32-bit words; texts end at their first zero byte.
//
//   offset  bytes  field
//   0       4      "GYMX"
//   4       32     title
//   36      32     game
//   68      32     publisher
//   100     32     emulator
//   132     32     dumper
//   164     256    comment
//   420     4      loop frame: the frame playback goes on from after the end of data (0: none)
//   424     4      unpacked size: 0, the stream follows as it stands; otherwise the rest of the
//                  file is one zlib stream that unpacks to this many bytes
//   428            the stream
//
// The stream is a run of commands, a byte and its operands:
//
//   byte  operands       command
//   0x00  -              end of frame (1/60 s)
//   0x01  register data  YM2612 port 0 write (channels 1-3 and the global registers)
//   0x02  register data  YM2612 port 1 write (channels 4-6)
//   0x03  data           SN76489 data port
//   0x04  mask           SN76489 stereo routing (bits 0-3 left, 4-7 right: tones 1-3, noise)
//   0x05  address        YM2413 address port
//   0x06  data           YM2413 data port
//
// Any other byte ends the song; the end of the data is met as 0xFF.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorv {

inline constexpr uint32_t kGymxMagic = 0x584D5947;  // "GYMX" read as a little-endian word
inline constexpr uint32_t kGymxHeaderSize = 428;
inline constexpr uint32_t kGymxLoopFrameOffset = 420;
inline constexpr uint32_t kGymxUnpackedSizeOffset = 424;

// The header's text fields, in the order they stand.
enum class TagField { Title, Game, Publisher, Emulator, Dumper, Comment };
inline constexpr int kTagFieldCount = 6;

struct TagLayout {
    const char* label;  // "title", "game", ...
    size_t offset;
    size_t size;
};
inline constexpr TagLayout kTagLayout[kTagFieldCount] = {
    {"title", 4, 32},      {"game", 36, 32},    {"publisher", 68, 32},
    {"emulator", 100, 32}, {"dumper", 132, 32}, {"comment", 164, 256},
};

inline constexpr uint8_t kGymFrameEnd = 0x00;
inline constexpr uint8_t kGymFmPort0 = 0x01;
inline constexpr uint8_t kGymFmPort1 = 0x02;
inline constexpr uint8_t kGymPsgData = 0x03;
inline constexpr uint8_t kGymPsgStereo = 0x04;
inline constexpr uint8_t kGymOpllAddress = 0x05;
inline constexpr uint8_t kGymOpllData = 0x06;
inline constexpr uint8_t kGymLastCommand = kGymOpllData;
inline constexpr uint8_t kGymEndOfData = 0xFF;

// Bytes of each command, its own byte included, indexed by the command (0x00-0x06).
inline constexpr uint8_t kGymCommandLengthTable[kGymLastCommand + 1] = {1, 3, 3, 2, 2, 2, 2};
inline constexpr uint32_t kGymLongestCommand = 3;  // bytes

// The length of a command (command <= kGymLastCommand).
constexpr uint32_t gymCommandLength(uint8_t command) { return kGymCommandLengthTable[command]; }

// A header word at p.
constexpr uint32_t readGymWord(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// The file begins with a complete GYMX header.
constexpr bool hasGymxHeader(const uint8_t* file, size_t size) {
    return file != nullptr && size >= kGymxHeaderSize && readGymWord(file) == kGymxMagic;
}

}  // namespace quorv
