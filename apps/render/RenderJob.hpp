// RenderJob: renders one song to its output (and, with --stems, one output per chip), or prints
// its facts, as the options say.
//
// A song is opened once per output: the mix and every stem play the same song in lockstep, each
// with its own chips muted, so a muted chip still runs and all outputs have the same length.
// Failures are printed as one line on standard error, "quorv-render: NAME: REASON", and make
// run()/info() return false; nothing is thrown.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "player/Song.hpp"
#include "render/RenderOptions.hpp"
#include "render/SongInfo.hpp"

namespace quorv {

// A song given by path, or the embedded demo by its bytes.
struct SongSource {
    std::string name;
    std::string path;
    std::span<const uint8_t> memory;

    std::unique_ptr<Song> open(std::string* error) const;
    // The file's first bytes, enough for a GYMX header.
    std::vector<uint8_t> head() const;
};

class RenderJob {
public:
    explicit RenderJob(const RenderOptions& options) : options_(options) {}

    bool run(const SongSource& source, const std::string& outputPath);
    std::optional<SongInfo> info(const SongSource& source);

    // "dir/song.wav" -> "dir/song.fm.wav".
    static std::string stemPath(const std::string& output, const char* chip);

private:
    const RenderOptions& options_;
};

// Prints the one-line error for a song or an output.
void reportError(const std::string& name, const std::string& reason);

}  // namespace quorv
