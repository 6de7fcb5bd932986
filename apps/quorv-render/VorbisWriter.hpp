// VorbisWriter: an Ogg Vorbis stream encoded with libvorbisenc, for .ogg outputs.
//
// libsndfile writes Ogg Vorbis too, but names itself in the ENCODER comment; this writer gives the
// comments the song's tags and the program's name. Quality 0.4 (about 128 kbit/s for stereo at
// 44100 Hz, libsndfile's default too), stream serial number 1 so that the same song gives the
// same bytes. Samples come in as interleaved stereo floats (full scale 1.0); the pages go to a
// callback, which returns false when they could not be written.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorv {

class VorbisWriter {
public:
    using Sink = std::function<bool(const unsigned char* bytes, size_t count)>;

    // comments: "NAME", "value" pairs; empty values are left out. Null when the encoder cannot be
    // set up for this rate.
    static std::unique_ptr<VorbisWriter> open(
        long rate, const std::vector<std::pair<std::string, std::string>>& comments, Sink sink);
    ~VorbisWriter();
    VorbisWriter(const VorbisWriter&) = delete;
    VorbisWriter& operator=(const VorbisWriter&) = delete;

    bool write(const float* samples, size_t pairs);
    // Ends the stream and writes its last pages.
    bool finish();

private:
    struct State;
    explicit VorbisWriter(Sink sink);
    bool drain();
    // Writes the pages the stream has ready; with flush, a partly filled one too.
    bool putPages(bool flush);

    std::unique_ptr<State> state_;
    Sink sink_;
    bool ok_ = true;
};

}  // namespace quorv
