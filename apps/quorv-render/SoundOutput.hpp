// SoundOutput: quorv-render --play, the songs of the command line through the system's default audio
// output, with SDL2's audio (a well-kept library in every distribution, with drivers for PulseAudio,
// PipeWire, ALSA and more, and a "disk" driver that writes what it would play to a file, which
// the tests compare with a render).
//
// SDL's audio thread pulls the PCM as it needs it (the song is rendered in its callback, under
// the device's lock), so what is heard is exactly what a render writes. Keys on the controlling
// terminal (standard input may be a song): space pauses and resumes, left and right arrows seek
// 10 s back and forth (exact unless --seek-mode fast), n goes to the next song, q quits. Built
// only when SDL2's development files are present; otherwise --play says so and fails.
#pragma once

#include <vector>

#include "quorv-render/RenderOptions.hpp"
#include "quorv-render/SongSource.hpp"

namespace quorv {

// The exit status: 0 when every song played, 1 when any could not be played, 130 when
// interrupted.
int playSongs(const std::vector<SongSource>& sources, const RenderOptions& options);

}  // namespace quorv
