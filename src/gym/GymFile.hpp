// GymFile: a GYM song file (layout: gym/GymFormat.hpp) taken apart for rewriting, and put
// together again as a GYMX file: its header's bytes, its command stream (unpacked) and where each
// frame ends; then texts set, a loop frame marked, the stream cut after a frame, packed with zlib
// or not. quorv-tool's rewrites go through it (by the C API's quorv_edit_* calls).
//
// Nothing is lost that the rewrite does not change: the header's bytes stay as they stand (a
// plain song gets a header of zeros), and the stream keeps every byte, those past the byte that
// ends the song included, unless it is cut after a frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gym/GymFormat.hpp"
#include "player/SongTypes.hpp"

namespace quorv {

// Where a stream's frames end: the offset just past each frame end (0x00) before the byte that
// ends the song (one that is no command, or a command cut short by the end of the bytes), and
// that byte's offset.
struct GymFrames {
    std::vector<uint32_t> ends;
    size_t stop = 0;
};
GymFrames scanGymFrames(const uint8_t* stream, size_t size);

// How a text fitted its field (bits).
enum TagFit : uint32_t {
    kTagCut = 1,       // longer than the field: cut at its size
    kTagReplaced = 2,  // held characters Latin-1 has not: each written as '?'
};

class GymFile {
public:
    // Takes a whole song file apart: None, TooShort, TruncatedHeader, PackedCorrupt or OutOfMemory.
    OpenError parse(const uint8_t* file, size_t size);

    SongForm form() const { return form_; }
    const std::vector<uint8_t>& stream() const { return stream_; }
    const GymFrames& frames() const { return frames_; }
    uint32_t loopFrame() const { return readGymWord(header_.data() + kGymxLoopFrameOffset); }

    // A field's text, given as UTF-8, written in Latin-1, cut at the field's size (a field of n
    // bytes holds n characters; shorter ones end with zero bytes). Returns TagFit bits.
    uint32_t setTag(TagField field, const std::string& utf8);
    // The loop point at frame loopFrame (>= 1), and the stream cut after frame keepFrames, which
    // must lie past it and within the song.
    bool setLoop(uint32_t loopFrame, uint32_t keepFrames);
    // The loop point at frame loopFrame (>= 1, before the stream's last frame end), the stream
    // kept whole.
    bool markLoop(uint32_t loopFrame);
    // The payload packed with zlib at its best compression, or stored as it stands.
    void setPacked(bool packed) { packed_ = packed; }
    bool packed() const { return packed_; }

    // The GYMX file; empty when there is no memory for it (or zlib fails).
    std::vector<uint8_t> write() const;

    // A text given as UTF-8, in Latin-1 (a character Latin-1 has not becomes '?', kTagReplaced;
    // bytes that are not UTF-8 are taken as Latin-1 already), cut at limit bytes (kTagCut).
    static std::string toLatin1(const std::string& utf8, size_t limit, uint32_t* fit);

private:
    SongForm form_ = SongForm::Plain;
    std::array<uint8_t, kGymxHeaderSize> header_{};
    std::vector<uint8_t> stream_;
    GymFrames frames_;
    bool packed_ = false;
};

}  // namespace quorv
