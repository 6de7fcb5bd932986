// SoundNames: the chips and voices by the names the library gives them, for option values, help
// texts, --info and stem file names.
#pragma once

#include <quorv/quorv.h>

#include <cstdint>
#include <string>

namespace quorv {

// The QUORV_CHIP_* bits, in the library's order.
inline constexpr uint32_t kChipBits[] = {QUORV_CHIP_FM, QUORV_CHIP_PSG, QUORV_CHIP_OPLL};

// "fm", "psg", "opll" for one chip bit.
const char* chipName(uint32_t chip);
// The chips' names joined by separator: "fm, psg, opll".
std::string chipNames(const char* separator);
// Every voice, runs of a numbered name shortened: "fm1..fm6, dac, psg1..psg3, noise, ...".
std::string voiceRanges();

}  // namespace quorv
