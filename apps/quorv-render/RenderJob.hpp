// RenderJob: renders one song to its output (and, with --stems, one output per chip or voice it
// uses), or reads its facts, as the options say.
//
// A song is opened once per output: the mix and every stem play the same song in lockstep, each
// with its own voices or chips muted, so a muted voice still runs and all outputs have the same
// length. Every song handle has its own generator, so each output is byte for byte what a render
// of it alone gives. Failures come back as one line, "quorv-render: NAME: REASON", through the
// report; nothing is thrown. A render checks interrupted() between blocks and, when it is set,
// removes what it wrote.
#pragma once

#include <quorv/quorv.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quorv-render/Interruption.hpp"
#include "quorv-render/PcmOutput.hpp"
#include "quorv-render/ProgressBoard.hpp"
#include "quorv-render/RenderOptions.hpp"
#include "quorv-render/SongInfo.hpp"
#include "quorv-render/SongSource.hpp"

namespace quorv {

// A song opened and set up for playing as the options say: loops, fade, mix, mutes and start.
struct Playback {
    SongHandle song;
    uint64_t reachedPairs = 0;  // where the first pair delivered lies in the whole song
    uint64_t totalPairs = 0;    // pairs to deliver from there; QUORV_ENDLESS when endless

    // Null (with *error) when the song cannot be opened or the options do not fit it. *note gets
    // the line that says where a --start put the audio. Without `seek` the start is checked but
    // not sought (for a check before a song is handed to a worker).
    static std::optional<Playback> open(const SongSource& source, const RenderOptions& options,
                                        uint32_t mutedChips, uint32_t mutedVoices, std::string* error,
                                        std::string* note, bool seek = true);
};

class RenderJob {
public:
    enum class Outcome { Done, Failed, Skipped, Interrupted };

    explicit RenderJob(const RenderOptions& options) : options_(options) {}

    Outcome run(const SongSource& source, const std::string& outputPath, RenderReport& report);
    std::optional<SongInfo> info(const SongSource& source, std::string* error) const;

    // "dir/song.wav" -> "dir/song.fm.wav".
    static std::string stemPath(const std::string& output, const char* stem);
    // The tags an output of this song carries.
    static OutputTags outputTags(const SongTexts& tags);

private:
    const RenderOptions& options_;
};

// "not played: AY8910 (1204 commands)" for a song that names chips quorv does not play, else "".
std::string unplayedNote(const quorv_song* song);
// "quorv-render: NAME: REASON".
std::string errorLine(const std::string& name, const std::string& reason);
// The program's version line(s) for --version and the ENCODER tag.
std::string encoderName();

}  // namespace quorv
