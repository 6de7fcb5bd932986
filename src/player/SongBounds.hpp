// Bounds that keep every call on a damaged or hostile song short, far above any real song, for
// every format's loader to apply.
//
// A packed stream that unpacks to more than 32 MiB is refused as damaged (real songs unpack to a
// few megabytes: 2.5 MB for 1:45 of streamed DAC drums, so 32 MiB is over 20 minutes of that). The
// commands between two waits beyond their first 65,536 are dropped at load (the densest real
// frames hold a few thousand writes; the DAC keeps at most 8,192 bytes between two renders
// anyway). A song ends before its register write number 2^20 + 1 that is not a DAC byte, the rest
// of its stream dropped as damage (real songs make at most about 1,000 such writes a second, so
// that is over 17 minutes of the densest; DAC bytes and waits, which cost a seek least, are
// bounded by the stream's size alone).
#pragma once

#include <cstdint>

namespace quorv {

inline constexpr uint32_t kMaxUnpackedBytes = 32u << 20;
inline constexpr uint32_t kMaxFrameCommands = 65536;
inline constexpr uint32_t kMaxSongWrites = 1u << 20;

}  // namespace quorv
