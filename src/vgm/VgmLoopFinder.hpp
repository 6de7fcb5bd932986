// VgmLoopFinder: where a VGM song recorded without a loop point starts repeating itself, to the
// sample, and the song marked and cut after its first whole pass.
//
// The song is played once into a recorder; each write becomes a value of its bytes and the
// samples since the write before. The loop is the earliest write j and the shortest period of p
// writes such that from j on every value equals the one p later, through to the end of the
// recording, with one whole period repeated at least (the Z-function over the reversed values
// gives every shift's stretch at once); it starts at the sample of the write before j (the waits
// before j belong to the loop) and lasts P samples, the time p writes later. A song cut after the
// pass, its loop offset just after the write before j, then plays what the recording plays for
// as long as the recording lasts. Songs that read the PCM bank (0x8n, DAC streams) or use chips
// quorv does not play are not looked at: their replay from the loop point depends on more than
// the writes compared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gym/LoopFinder.hpp"
#include "vgm/VgmImage.hpp"

namespace quorv {

struct VgmLoopSearch {
    LoopVerdict verdict = LoopVerdict::NoRepeat;
    uint64_t loopSample = 0;
    uint64_t period = 0;      // samples
    uint64_t samples = 0;     // the recording's length
    uint32_t loopOffset = 0;  // file offsets (unpacked): the loop's first command, and just past
    uint32_t cutOffset = 0;   // the pass's last
};

VgmLoopSearch findVgmLoop(const VgmImage& image, uint64_t minPeriod);

// The song with the loop found marked (loop offset and samples, total samples) and its commands
// cut after the first pass, its GD3 block kept; gzip again for a VGZ song.
std::vector<uint8_t> markVgmLoop(const VgmImage& image, const VgmLoopSearch& found);

}  // namespace quorv
