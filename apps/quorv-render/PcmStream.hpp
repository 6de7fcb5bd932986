// PcmStream: a song's PCM as a byte stream, read in blocks of any size.
//
// Each read asks the library (quorv_render) for the whole pairs the block holds, as a host does.
// When a block ends inside a pair, the stream renders that pair once and keeps its remaining
// bytes for the next read, so the bytes are the same whatever the block sizes. An optional limit
// (in pairs) ends the stream early. Bytes are signed 16-bit little-endian, left then right.
#pragma once

#include <quorv/quorv.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quorv {

class PcmStream {
public:
    PcmStream(quorv_song* song, std::optional<uint64_t> limitPairs, size_t largestRead);

    // Fills up to count bytes; fewer only when the song (or the limit) has ended.
    size_t read(uint8_t* out, size_t count);
    uint64_t bytesRead() const { return bytesRead_; }

private:
    quorv_song* song_;
    std::optional<uint64_t> limitBytes_;
    std::vector<int16_t> scratch_;
    uint8_t carry_[4] = {};
    size_t carryStart_ = 0;
    size_t carryEnd_ = 0;
    bool ended_ = false;
    uint64_t bytesRead_ = 0;
};

}  // namespace quorv
