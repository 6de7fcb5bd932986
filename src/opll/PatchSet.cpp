#include "opll/PatchSet.hpp"

#include <cstring>

#include "fmopl/OplEngine.hpp"

namespace quorv {

namespace {

// bits of phase resolution (0 or above 11 meaning 11) and the two key-off release rows.
void applyHeader(uint8_t bits, uint8_t percussive, uint8_t sustained) {
    const int resolution = (bits == 0 || bits > 11) ? 11 : bits;
    OplEngine::phaseMask = 0x800 - (1 << (11 - resolution));
    if (bits == 0) {
        OplEngine::percussiveReleaseIndex = 28;  // YM2413 release rate 7
        OplEngine::sustainReleaseIndex = 20;     // YM2413 release rate 5
    } else {
        // Capped so that row + rate key (at most 15) stays inside the 76-entry rate table.
        OplEngine::percussiveReleaseIndex = percussive > 60 ? 60 : percussive;
        OplEngine::sustainReleaseIndex = sustained > 60 ? 60 : sustained;
    }
}

}  // namespace

void PatchSet::load(OpllPatch (&patchTable)[kOpllPatchCount], const uint8_t* data) {
    const bool magic = data[0] == 'I' && data[1] == 'L' && data[2] == 'L' && (data[3] >> 4) == 3;
    if (magic) {
        applyHeader(data[4], data[5], data[6]);
        std::memcpy(patchTable[0].bytes + 8, data + 8, 8);
        for (int p = 1; p < kOpllPatchCount; ++p) {
            std::memcpy(patchTable[p].bytes, data + 16 * p, 16);
        }
        return;
    }
    applyHeader(0, 0, 0);
    std::memset(patchTable[0].bytes + 8, 0, 8);
    for (int p = 1; p <= 15; ++p) {
        std::memcpy(patchTable[p].bytes, data + 8 * (p - 1), 8);
        std::memset(patchTable[p].bytes + 8, 0, 8);
    }
}

}  // namespace quorv
