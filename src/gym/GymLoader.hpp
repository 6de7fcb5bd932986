// The GYM format's loader: reads a song file's header, reads or unpacks its command stream, and
// makes the GymSource that plays it. Any bytes of at least four are a GYM song: a plain stream
// whose first byte is no command is a song of no frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "gym/GymSource.hpp"
#include "player/SongSource.hpp"
#include "player/SongTypes.hpp"

namespace quorv {

// Loads the whole song file from file (not kept). On failure source is left empty.
OpenError loadGym(const uint8_t* file, size_t size, std::unique_ptr<SongSource>& source);
// loadGym for a whole file the loader takes over, allocated with kGymFileSpareBytes to spare past
// size: a stream that is not packed is played where it lies, without a copy.
OpenError loadGymFile(std::unique_ptr<uint8_t[]> file, size_t size, std::unique_ptr<SongSource>& source);
inline constexpr size_t kGymFileSpareBytes = kGymMarkerBytes;

}  // namespace quorv
