// PcmStream: a song's PCM as a byte stream, read in blocks of any size.
//
// Each read asks the library (quorv_render) for the whole pairs the block holds, as a host does.
// When a block ends inside a pair, the stream renders that pair once and keeps its remaining
// bytes for the next read, so the bytes are the same whatever the block sizes. An optional limit
// (in pairs) ends the stream early. Bytes are signed 16-bit little-endian, left then right.
//
// A tail fade (for --fade-delay, where the song plays on past its last loop) scales the pairs
// from `from` on (positions in the whole song; the stream's first pair lies at firstPair), over `pairs` pairs, down a straight line in dB: 1/64 octave steps, 16 octaves
// (96 dB) in all, then silence. It is integer arithmetic on the 16-bit samples, rounded toward
// zero so that the fade ends in true silence.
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

    void setTailFade(uint64_t from, uint64_t pairs, uint64_t firstPair);
    // Fills up to count bytes; fewer only when the song (or the limit) has ended.
    size_t read(uint8_t* out, size_t count);
    uint64_t bytesRead() const { return bytesRead_; }

private:
    void fadeTail(int16_t* samples, size_t pairs, uint64_t firstPair) const;

    quorv_song* song_;
    std::optional<uint64_t> limitBytes_;
    std::vector<int16_t> scratch_;
    uint8_t carry_[4] = {};
    size_t carryStart_ = 0;
    size_t carryEnd_ = 0;
    bool ended_ = false;
    uint64_t bytesRead_ = 0;
    uint64_t pairsRendered_ = 0;
    uint64_t fadeFrom_ = UINT64_MAX;
    uint64_t fadePairs_ = 0;
};

}  // namespace quorv
