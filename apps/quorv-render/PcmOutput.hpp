// PcmOutput: where rendered PCM goes, chosen by the output name.
//
// "-" is standard output and ".raw" a file, both taking signed 16-bit little-endian pairs (left
// then right); ".wav" (and names without an extension) is encoded through libsndfile, ".flac"
// through libFLAC (FlacWriter) and ".ogg" through libvorbisenc (VorbisWriter), with the song's
// tags as Vorbis comments (FLAC, OGG) or a LIST/INFO chunk (WAV), all written before the audio.
// write() takes the player's bytes (16-bit pairs at 44100 Hz) in any number: a pair split across
// two calls is held until it is whole. With another rate, the pairs go through libsoxr's
// very-high-quality resampler in floating point; 24-bit and float outputs take the 16-bit
// samples exactly (x 256, / 32768) when nothing is resampled. A resampled output holds exactly
// pairsAt(the pairs written, rate) pairs.
//
// Every failure, the final flush and close included, is reported: an output that could not be
// written is never taken for a finished one, and a regular file left incomplete (a failure, an
// interrupted render, an output dropped unfinished) is removed.
#pragma once

#include <quorv/quorv.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorv {

class FlacWriter;
class VorbisWriter;

struct OutputFormat {
    uint32_t rate = QUORV_RATE;
    int bits = 16;
    bool floatSamples = false;
};

// Texts for the output's tags; empty ones are left out.
struct OutputTags {
    std::string title, album, artist, comment, date, encoder;
};

class PcmOutput {
public:
    enum class Kind { Stdout, Raw, Wav, Flac, Ogg };

    // Null with *error set for an extension we cannot write or a format the kind cannot hold.
    static std::unique_ptr<PcmOutput> open(const std::string& path, const OutputFormat& format,
                                           const OutputTags& tags, std::string* error);
    static bool kindFor(const std::string& path, const OutputFormat& format, Kind* kind, std::string* error);
    // How many pairs an output at `rate` holds for this many of the player's pairs: the nearest
    // whole number (halves up) of pairs * rate / 44100. The resampler's own count varies by a pair
    // or two with the block sizes; its output is cut or padded with silence to this one.
    static uint64_t pairsAt(uint64_t pairs, uint32_t rate);

    ~PcmOutput();
    PcmOutput(const PcmOutput&) = delete;
    PcmOutput& operator=(const PcmOutput&) = delete;

    bool write(const uint8_t* bytes, size_t count);
    // Flushes and closes; false (with error()) when anything could not be written.
    bool finish();
    // Closes and removes an unfinished regular file.
    void discard();
    const std::string& error() const { return error_; }

    // Called from libsndfile's I/O callbacks.
    int64_t ioWrite(const void* data, int64_t count);
    int64_t ioSeek(int64_t offset, int whence);
    int64_t ioTell();
    int64_t ioLength();

private:
    PcmOutput(std::string path, Kind kind, const OutputFormat& format, int fd, bool regular);
    bool fail(int systemError);
    bool writeAll(const uint8_t* bytes, size_t count);
    bool encode(const uint8_t* bytes, size_t count);
    bool encodeSamples(const int16_t* samples, size_t pairs);
    bool resample(const int16_t* samples, size_t pairs);
    bool encodeFloat(const float* samples, size_t pairs);
    bool countWav(size_t pairs);

    std::string path_;
    Kind kind_;
    OutputFormat format_;
    int fd_;
    bool regular_;  // a regular file we truncated: removed again if it stays incomplete
    bool failed_ = false;
    bool finished_ = false;
    void* sndfile_ = nullptr;    // SNDFILE*
    void* resampler_ = nullptr;  // soxr_t
    std::unique_ptr<VorbisWriter> vorbis_;
    std::unique_ptr<FlacWriter> flac_;
    std::vector<float> resampled_;  // the resampler's output, and the steps and bytes made of it
    std::vector<int> steps_;
    std::vector<short> narrow_;
    std::vector<uint8_t> bytes_;
    uint8_t carry_[4] = {};
    size_t carried_ = 0;
    uint64_t wavBytes_ = 0;
    uint64_t pairsIn_ = 0;            // the player's pairs given to the resampler
    uint64_t pairsOut_ = 0;           // resampled pairs written
    uint64_t pairsDue_ = UINT64_MAX;  // once the input has ended: pairsAt(pairsIn_, rate)
    std::string error_;
};

}  // namespace quorv
