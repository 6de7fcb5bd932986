// VgmChipTable: the chips a VGM header can name, in the header's clock order (which is also the
// chip type of a DAC stream and of a PCM RAM write), and the chip each command writes.
//
// Only the first three are played here; the others are named so that a song can say what of it
// is not heard.
#pragma once

#include <cstdint>

namespace quorv {

enum class VgmChip : uint8_t { Sn76489 = 0, Ym2413 = 1, Ym2612 = 2 };

struct VgmChipField {
    uint32_t offset;  // of its clock in the header
    uint32_t since;   // the version (BCD) that added the field
    const char* name;
};

inline constexpr VgmChipField vgmChipFieldTable[] = {
    {0x0C, 0x100, "SN76489"},    {0x10, 0x100, "YM2413"},  {0x2C, 0x110, "YM2612"},
    {0x30, 0x110, "YM2151"},     {0x38, 0x151, "SegaPCM"}, {0x40, 0x151, "RF5C68"},
    {0x44, 0x151, "YM2203"},     {0x48, 0x151, "YM2608"},  {0x4C, 0x151, "YM2610"},
    {0x50, 0x151, "YM3812"},     {0x54, 0x151, "YM3526"},  {0x58, 0x151, "Y8950"},
    {0x5C, 0x151, "YMF262"},     {0x60, 0x151, "YMF278B"}, {0x64, 0x151, "YMF271"},
    {0x68, 0x151, "YMZ280B"},    {0x6C, 0x151, "RF5C164"}, {0x70, 0x151, "PWM"},
    {0x74, 0x151, "AY8910"},     {0x80, 0x161, "GB DMG"},  {0x84, 0x161, "NES APU"},
    {0x88, 0x161, "MultiPCM"},   {0x8C, 0x161, "uPD7759"}, {0x90, 0x161, "OKIM6258"},
    {0x98, 0x161, "OKIM6295"},   {0x9C, 0x161, "K051649"}, {0xA0, 0x161, "K054539"},
    {0xA4, 0x161, "HuC6280"},    {0xA8, 0x161, "C140"},    {0xAC, 0x161, "K053260"},
    {0xB0, 0x161, "Pokey"},      {0xB4, 0x161, "QSound"},  {0xB8, 0x171, "SCSP"},
    {0xC0, 0x171, "WonderSwan"}, {0xC4, 0x171, "VSU"},     {0xC8, 0x171, "SAA1099"},
    {0xCC, 0x171, "ES5503"},     {0xD0, 0x171, "ES5506"},  {0xD8, 0x171, "X1-010"},
    {0xDC, 0x171, "C352"},       {0xE0, 0x171, "GA20"},
};
inline constexpr int kVgmChipKinds = static_cast<int>(sizeof vgmChipFieldTable / sizeof vgmChipFieldTable[0]);
inline constexpr int kVgmNoChip = -1;

// Chips by their header index, for the commands below.
namespace vgmchip {
inline constexpr int kYm2151 = 3, kSegaPcm = 4, kRf5c68 = 5, kYm2203 = 6, kYm2608 = 7, kYm2610 = 8,
                     kYm3812 = 9, kYm3526 = 10, kY8950 = 11, kYmf262 = 12, kYmf278b = 13, kYmf271 = 14,
                     kYmz280b = 15, kRf5c164 = 16, kPwm = 17, kAy8910 = 18, kGbDmg = 19, kNesApu = 20,
                     kMultiPcm = 21, kUpd7759 = 22, kOkim6258 = 23, kOkim6295 = 24, kK051649 = 25,
                     kK054539 = 26, kHuc6280 = 27, kC140 = 28, kK053260 = 29, kPokey = 30, kQsound = 31,
                     kScsp = 32, kWonderSwan = 33, kVsu = 34, kSaa1099 = 35, kEs5503 = 36, kEs5506 = 37,
                     kX1010 = 38, kC352 = 39, kGa20 = 40;
}

// The chip (an index into vgmChipFieldTable) a command writes, or kVgmNoChip for waits, the end,
// data blocks, DAC stream control (whose chip is the stream's) and reserved commands.
constexpr int vgmCommandChip(uint8_t command) {
    using namespace vgmchip;
    // 0x54..0x5F and their second chips' 0xA4..0xAF.
    constexpr int pairTable[12] = {kYm2151, kYm2203, kYm2608, kYm2608,  kYm2610, kYm2610,
                                   kYm3812, kYm3526, kY8950,  kYmz280b, kYmf262, kYmf262};
    constexpr int bTable[16] = {kRf5c68,     kRf5c164,  kPwm,      kGbDmg,   kNesApu,  kMultiPcm,
                                kUpd7759,    kOkim6258, kOkim6295, kHuc6280, kK053260, kPokey,
                                kWonderSwan, kSaa1099,  kEs5506,   kGa20};
    constexpr int cTable[9] = {kSegaPcm, kRf5c68,     kRf5c164, kMultiPcm, kQsound,
                               kScsp,    kWonderSwan, kVsu,     kX1010};
    constexpr int dTable[7] = {kYmf278b, kYmf271, kK051649, kK054539, kC140, kEs5503, kEs5506};
    if (command == 0x30 || command == 0x3F || command == 0x4F || command == 0x50) return 0;
    if (command == 0x31) return kAy8910;
    if (command == 0x51 || command == 0xA1) return 1;
    if (command == 0x52 || command == 0x53 || command == 0xA2 || command == 0xA3) return 2;
    if (command >= 0x80 && command <= 0x8F) return 2;
    if (command >= 0x54 && command <= 0x5F) return pairTable[command - 0x54];
    if (command >= 0xA4 && command <= 0xAF) return pairTable[command - 0xA4];
    if (command == 0xA0) return kAy8910;
    if (command >= 0xB0 && command <= 0xBF) return bTable[command - 0xB0];
    if (command >= 0xC0 && command <= 0xC8) return cTable[command - 0xC0];
    if (command >= 0xD0 && command <= 0xD6) return dTable[command - 0xD0];
    if (command == 0xE1) return kC352;
    return kVgmNoChip;
}

// The command writes the second chip of a played kind (SN76489, YM2413, YM2612).
constexpr bool vgmSecondChipCommand(uint8_t command) {
    return command == 0x30 || command == 0x3F || (command >= 0xA1 && command <= 0xA3);
}

}  // namespace quorv
