// FlacWriter: a FLAC stream encoded with libFLAC, for .flac outputs.
//
// Every tag is written before the audio, in the Vorbis comment block that follows the stream
// info, so that the file is written once, front to back, and needs no more room than its own
// size; when it ends, the encoder seeks back to fill in the stream info's sample count and MD5
// sum, in place. Compression level 5 (libFLAC's default). Samples come in as interleaved stereo
// 32-bit values within the output's depth (16 or 24 bits); the bytes go to the Io callbacks,
// which return false when they could not be written (a seek may also be refused, when the output
// is no file: the stream info is then left as it was first written).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quorv {

class FlacWriter {
public:
    struct Io {
        std::function<bool(const uint8_t* bytes, size_t count)> write;
        std::function<bool(uint64_t offset)> seek;
        std::function<bool(uint64_t* offset)> tell;
    };

    // comments: "NAME", "value" pairs; empty values are left out. Null when the encoder cannot be
    // set up (an unsupported rate or depth, or the first bytes could not be written).
    static std::unique_ptr<FlacWriter> open(uint32_t rate, int bits,
                                            const std::vector<std::pair<std::string, std::string>>& comments,
                                            Io io);
    ~FlacWriter();
    FlacWriter(const FlacWriter&) = delete;
    FlacWriter& operator=(const FlacWriter&) = delete;

    bool write(const int32_t* samples, size_t pairs);
    // Ends the stream: its last frame and the stream info.
    bool finish();

private:
    struct State;
    explicit FlacWriter(Io io);

    std::unique_ptr<State> state_;
    Io io_;
};

}  // namespace quorv
