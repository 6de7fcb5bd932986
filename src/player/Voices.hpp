// The voices of a song: one bit each, in one mask over the three chips, with the names hosts and
// users give them. Each chip numbers its own voices from bit 0, as its setVoiceMask and
// soundingVoices do; a song's mask is the three chips' masks side by side (the YM2612's at bit 0,
// the SN76489's at kPsgVoiceShift, the YM2413's at kOpllVoiceShift).
#pragma once

#include <cstdint>

#include "player/SongTypes.hpp"

namespace quorv {

struct VoiceName {
    const char* name;
    uint32_t chip;  // ChipMask bit
};

// Indexed by the voice's bit.
inline constexpr VoiceName voiceTable[] = {
    {"fm1", kChipFm},     {"fm2", kChipFm},     {"fm3", kChipFm},     {"fm4", kChipFm},
    {"fm5", kChipFm},     {"fm6", kChipFm},     {"dac", kChipFm},     {"psg1", kChipPsg},
    {"psg2", kChipPsg},   {"psg3", kChipPsg},   {"noise", kChipPsg},  {"opll1", kChipOpll},
    {"opll2", kChipOpll}, {"opll3", kChipOpll}, {"opll4", kChipOpll}, {"opll5", kChipOpll},
    {"opll6", kChipOpll}, {"opll7", kChipOpll}, {"opll8", kChipOpll}, {"opll9", kChipOpll},
    {"bd", kChipOpll},    {"sd", kChipOpll},    {"tom", kChipOpll},   {"cym", kChipOpll},
    {"hh", kChipOpll},
};
inline constexpr int kVoiceCount = static_cast<int>(sizeof voiceTable / sizeof voiceTable[0]);
inline constexpr uint32_t kAllVoices = (1u << kVoiceCount) - 1;

// Where each chip's voices start in a song's mask, and how many it has.
inline constexpr uint32_t kFmVoiceShift = 0;
inline constexpr uint32_t kFmVoices = 0x7F;  // channels 1-6, the DAC
inline constexpr uint32_t kPsgVoiceShift = 7;
inline constexpr uint32_t kPsgVoices = 0x0F;  // tones 1-3, the noise
inline constexpr uint32_t kOpllVoiceShift = 11;
inline constexpr uint32_t kOpllVoices = 0x3FFF;  // channels 1-9, the five drums

// A song's voice mask from the three chips' own masks, and each chip's part of a song's mask.
constexpr uint32_t songVoices(uint32_t fm, uint32_t psg, uint32_t opll) {
    return ((fm & kFmVoices) << kFmVoiceShift) | ((psg & kPsgVoices) << kPsgVoiceShift) |
           ((opll & kOpllVoices) << kOpllVoiceShift);
}
constexpr uint32_t fmVoicesOf(uint32_t voices) { return (voices >> kFmVoiceShift) & kFmVoices; }
constexpr uint32_t psgVoicesOf(uint32_t voices) { return (voices >> kPsgVoiceShift) & kPsgVoices; }
constexpr uint32_t opllVoicesOf(uint32_t voices) { return (voices >> kOpllVoiceShift) & kOpllVoices; }

static_assert(songVoices(kFmVoices, kPsgVoices, kOpllVoices) == kAllVoices);
static_assert(voiceTable[kPsgVoiceShift].chip == kChipPsg && voiceTable[kOpllVoiceShift].chip == kChipOpll);

}  // namespace quorv
