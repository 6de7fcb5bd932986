// The demo tune's song file, compiled into quorv-render by the build (see apps/demo).
#pragma once

#include <cstdint>
#include <span>

namespace quorv {

std::span<const uint8_t> embeddedDemoSong();

}  // namespace quorv
