// The instrument set built into the module, in the "ILL" format (PatchSet::kFileSize bytes):
// version "ILL2", 7 bits of phase resolution, key-off release rows 28 (percussive) and 20
// (sustained), the 15 fixed YM2413 instruments and the three rhythm instruments.
// OpllBridge::init loads it; no set is ever read from a file.
#pragma once

#include <cstdint>

#include "opll/PatchSet.hpp"

namespace quorv {

extern const uint8_t builtinPatchSet[PatchSet::kFileSize];

}  // namespace quorv
