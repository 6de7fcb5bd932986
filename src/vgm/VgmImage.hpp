// VgmImage: a VGM or VGZ song read whole at open: its bytes (unpacked), its header, the walk of
// its commands, its sample banks, its tags and the report of its chips. The interpreter plays
// from it and never changes it.
//
// Loading takes these steps, each of which may end it with its error: unpack a gzip file, read
// the header, walk the commands (filling the banks), read the tags, then decide the chips; a song
// none of whose chips is played is no song to this player.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "vgm/Gd3Tags.hpp"
#include "vgm/PcmBanks.hpp"
#include "vgm/VgmChipReport.hpp"
#include "vgm/VgmHeader.hpp"
#include "vgm/VgmScan.hpp"

namespace quorv {

enum class VgmLoadError {
    None,
    NotVgm,        // neither "Vgm " nor gzip at the start, or a gzip file that holds no VGM song
    TooShort,      // the header is cut short, or its commands would start past the end
    GzipCorrupt,   // the gzip stream is damaged or cut short
    GzipTooLarge,  // it unpacks to more than kMaxGzipUnpackedBytes
    NoPlayedChip,  // none of its chips is a SN76489, YM2413 or YM2612 (reason names them)
    OutOfMemory,
};

struct VgmImage {
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    bool packed = false;  // the file was gzip-compressed
    VgmHeader header;
    VgmScan scan;
    PcmBanks banks;
    Gd3Tags tags;
    VgmChipReport chips;

    // Playback comes back to the loop point: there is one, and the commands end undamaged.
    bool repeats() const {
        return scan.loopOffset != 0 &&
               (scan.endReason == VgmEnd::EndCommand || scan.endReason == VgmEnd::EndOfFile);
    }
};

// The file begins as a VGM ("Vgm ") or VGZ (gzip) song does; a cheap test of the first bytes.
bool looksLikeVgm(const uint8_t* file, size_t size);

// Loads a copy of size bytes at file. On failure, *reason (may be null) gets one line, e.g.
// "not a VGM song: the header is cut short", "uses only chips quorv does not play: AY8910".
VgmLoadError loadVgmImage(const uint8_t* file, size_t size, VgmImage& image, std::string* reason = nullptr);
// The same for a buffer it takes over (a plain file is played where it lies).
VgmLoadError adoptVgmImage(std::unique_ptr<uint8_t[]> file, size_t size, VgmImage& image,
                           std::string* reason = nullptr);

}  // namespace quorv
