// SoundNames: the chips and voices by the names the library gives them (quorv_chip_name,
// quorv_voice_name), for option values, help texts and error lines, --info and stem file names.
#pragma once

#include <quorv/quorv.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quorv {

// The QUORV_CHIP_* bits the library names, lowest first.
const std::vector<uint32_t>& chipBits();
// The chips' names joined by separator: "fm, psg, opll".
std::string chipNames(const char* separator);
// Every voice, runs of a numbered name shortened: "fm1..fm6, dac, psg1..psg3, noise, ...".
std::string voiceRanges();

}  // namespace quorv
