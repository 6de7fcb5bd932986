// PcmOutput: where rendered PCM goes, chosen by the output name.
//
// "-" is standard output and ".raw" a file, both taking the PCM bytes as they come (signed 16-bit
// little-endian, left then right); ".wav", ".flac" and ".ogg" (and names without an extension, as
// WAV) are encoded through libsndfile. write() takes any number of bytes: a pair split across two
// calls is held until it is whole. Every failure, the final flush and close included, is reported:
// an output that could not be written is never taken for a finished one, and a regular file
// left incomplete is removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quorv {

class PcmOutput {
public:
    enum class Kind { Stdout, Raw, Wav, Flac, Ogg };

    // The kind for a name, or null with *error set for an extension we cannot write.
    static std::unique_ptr<PcmOutput> open(const std::string& path, std::string* error);
    static bool kindFor(const std::string& path, Kind* kind, std::string* error);

    ~PcmOutput();
    PcmOutput(const PcmOutput&) = delete;
    PcmOutput& operator=(const PcmOutput&) = delete;

    bool write(const uint8_t* bytes, size_t count);
    // Flushes and closes; false (with error()) when anything could not be written.
    bool finish();
    const std::string& error() const { return error_; }

    // Called from libsndfile's I/O callbacks.
    int64_t ioWrite(const void* data, int64_t count);
    int64_t ioSeek(int64_t offset, int whence);
    int64_t ioTell();
    int64_t ioLength();

private:
    PcmOutput(std::string path, Kind kind, int fd, bool regular);
    bool fail(int systemError);
    bool writeAll(const uint8_t* bytes, size_t count);
    bool encode(const uint8_t* bytes, size_t count);
    void discard();

    std::string path_;
    Kind kind_;
    int fd_;
    bool regular_;   // a regular file we truncated: removed again if it stays incomplete
    bool failed_ = false;
    bool finished_ = false;
    void* sndfile_ = nullptr;  // SNDFILE*
    uint8_t carry_[4] = {};
    size_t carried_ = 0;
    uint64_t wavBytes_ = 0;
    std::string error_;
};

}  // namespace quorv
