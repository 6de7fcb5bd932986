// DemoSong: composes the demo tune that quorv-render plays when it is given no song.
//
// A little piece in A minor, about 35 s at 128.6 beats per minute (a sixteenth is 7 frames): an
// intro, a theme on an FM lead, a middle section with the YM2413 on the tune and its rhythm
// section on drums, the theme again and a closing chord. Every voice is laid down from note
// lists; the DAC drums are synthesised here in integer arithmetic, so the file comes out byte for
// byte the same on every build host. The generator program (DemoSongMain.cpp) writes the result
// as a packed GYMX file and as a C++ source that the host program embeds.
#pragma once

#include <cstdint>
#include <vector>

#include "gym/GymWriter.hpp"

namespace quorv {

class DemoSong {
public:
    // The finished tune as a writer (frames of register writes) and its header texts.
    static GymWriter compose();
    static GymTags tags();
    // The file the host program embeds: GYMX, packed, no loop.
    static std::vector<uint8_t> file();
};

}  // namespace quorv
