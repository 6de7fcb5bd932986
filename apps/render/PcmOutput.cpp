/*
 * Writes 16-bit stereo sound at 44100 Hz to standard output or a file. Raw output goes straight to
 * writeAll(); for WAV, FLAC and Ogg Vorbis, encode() hands samples to libsndfile, whose encoded
 * bytes come back through the io callbacks and end in writeAll() too. The first failure is kept
 * and makes later writes fail. A file is kept only if finish() succeeds: an output destroyed
 * without it is discarded.
 */
#include "render/PcmOutput.hpp"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

namespace quorv {

namespace {

constexpr int kSampleRate = 44100;
constexpr size_t kEncodePairs = 4096;
// A WAV file counts its sound in a 32-bit byte size; past it the header would lie.
constexpr uint64_t kWavDataLimit = 0xFFFFFFFFull - 64;

// The user pointer is the PcmOutput that open() gave to sf_open_virtual.
PcmOutput& self(void* user) { return *static_cast<PcmOutput*>(user); }

sf_count_t ioLength(void* user) { return self(user).ioLength(); }
sf_count_t ioSeek(sf_count_t offset, int whence, void* user) { return self(user).ioSeek(offset, whence); }
// The files are opened for writing alone, so nothing is read back.
sf_count_t ioRead(void*, sf_count_t, void*) { return 0; }
sf_count_t ioWrite(const void* data, sf_count_t count, void* user) { return self(user).ioWrite(data, count); }
sf_count_t ioTell(void* user) { return self(user).ioTell(); }

SF_VIRTUAL_IO virtualIo = {ioLength, ioSeek, ioRead, ioWrite, ioTell};

// "A.WAV" gives ".wav". In "dir.x/song" the last dot comes before the last slash and belongs to
// the folder, so the result is empty.
std::string lowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return "";
    }
    std::string extension = path.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

}  // namespace

// A path without an extension becomes a WAV file. "-" has none either, which is why it is tested
// first.
bool PcmOutput::kindFor(const std::string& path, Kind* kind, std::string* error) {
    const std::string extension = lowerExtension(path);
    if (path == "-") {
        *kind = Kind::Stdout;
    } else if (extension == ".raw") {
        *kind = Kind::Raw;
    } else if (extension == ".wav" || extension.empty()) {
        *kind = Kind::Wav;
    } else if (extension == ".flac") {
        *kind = Kind::Flac;
    } else if (extension == ".ogg") {
        *kind = Kind::Ogg;
    } else {
        *error = "cannot write " + extension + " files (use .wav, .flac, .ogg, .raw or -)";
        return false;
    }
    return true;
}

std::unique_ptr<PcmOutput> PcmOutput::open(const std::string& path, std::string* error) {
    Kind kind{};
    if (!kindFor(path, &kind, error)) {
        return nullptr;
    }
    if (kind == Kind::Stdout) {
        // Not marked regular, so no failure tries to remove it; the samples go out raw, without a
        // header.
        return std::unique_ptr<PcmOutput>(new PcmOutput(path, kind, STDOUT_FILENO, false));
    }
    struct stat before {};
    // Looked up before the open, which may create the file.
    const bool existed = ::stat(path.c_str(), &before) == 0;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = std::string("cannot write: ") + std::strerror(errno);
        return nullptr;
    }
    struct stat after {};
    // Decides whether a failed output may be deleted: a device or a named pipe must stay in place.
    const bool regular = ::fstat(fd, &after) == 0 && S_ISREG(after.st_mode) && (!existed || S_ISREG(before.st_mode));
    std::unique_ptr<PcmOutput> output(new PcmOutput(path, kind, fd, regular));
    if (kind == Kind::Raw) {
        return output;
    }
    SF_INFO info{};
    info.samplerate = kSampleRate;
    info.channels = 2;
    info.format = kind == Kind::Wav    ? SF_FORMAT_WAV | SF_FORMAT_PCM_16
                  : kind == Kind::Flac ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16
                                       : SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    if (!sf_format_check(&info)) {
        *error = "this build of libsndfile cannot write " + lowerExtension(path) + " files";
        output->discard();
        return nullptr;
    }
    // libsndfile may already call the callbacks in here, so the object has to exist and hold its
    // descriptor first.
    output->sndfile_ = sf_open_virtual(&virtualIo, SFM_WRITE, &info, output.get());
    if (output->sndfile_ == nullptr) {
        // An error recorded by a callback, such as a full disk, says more than libsndfile's own
        // message and is kept.
        if (!output->failed_) {
            output->error_ = std::string("cannot write: ") + sf_strerror(nullptr);
        }
        *error = output->error_;
        output->discard();
        return nullptr;
    }
    return output;
}

PcmOutput::PcmOutput(std::string path, Kind kind, int fd, bool regular)
    : path_(std::move(path)), kind_(kind), fd_(fd), regular_(regular) {}

PcmOutput::~PcmOutput() {
    if (!finished_) {
        discard();
    }
}

void PcmOutput::discard() {
    // Closing the libsndfile handle can still write through the callbacks, so it comes before the
    // descriptor is closed.
    if (sndfile_ != nullptr) {
        sf_close(static_cast<SNDFILE*>(sndfile_));
        sndfile_ = nullptr;
    }
    if (kind_ != Kind::Stdout && fd_ >= 0) {
        ::close(fd_);
        if (regular_) {
            ::unlink(path_.c_str());
        }
    }
    fd_ = -1;
    finished_ = true;
}

// Keeps only the first error, since later ones usually follow from it. Returns false so that
// callers can return its result directly.
bool PcmOutput::fail(int systemError) {
    if (!failed_) {
        failed_ = true;
        error_ = std::string("cannot write: ") + std::strerror(systemError);
    }
    return false;
}

bool PcmOutput::writeAll(const uint8_t* bytes, size_t count) {
    while (count > 0) {
        const ssize_t written = ::write(fd_, bytes, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

int64_t PcmOutput::ioWrite(const void* data, int64_t count) {
    // A failure reports 0 bytes to libsndfile, even if part of the data was written.
    return writeAll(static_cast<const uint8_t*>(data), static_cast<size_t>(count)) ? count : 0;
}

int64_t PcmOutput::ioSeek(int64_t offset, int whence) {
    const off_t position = ::lseek(fd_, static_cast<off_t>(offset), whence);
    if (position < 0) {
        fail(errno);
    }
    return position;
}

int64_t PcmOutput::ioTell() { return ::lseek(fd_, 0, SEEK_CUR); }

int64_t PcmOutput::ioLength() {
    struct stat st {};
    return ::fstat(fd_, &st) == 0 ? st.st_size : 0;
}

bool PcmOutput::encode(const uint8_t* bytes, size_t count) {
    // count is a whole number of pairs here.
    int16_t samples[kEncodePairs * 2];
    auto* file = static_cast<SNDFILE*>(sndfile_);
    while (count > 0) {
        const size_t pairs = std::min(count / 4, kEncodePairs);
        for (size_t i = 0; i < pairs * 2; ++i) {
            // The low byte comes first: 0x34, 0x12 gives 0x1234, and 0xFF, 0xFF gives -1.
            samples[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        }
        // Counted before writing, so the block that would cross the limit is not written.
        if (kind_ == Kind::Wav && (wavBytes_ += pairs * 4) > kWavDataLimit) {
            failed_ = true;
            error_ = "cannot write: a WAV file holds at most 4 GiB of sound (use .flac or .raw)";
            return false;
        }
        const auto frames = static_cast<sf_count_t>(pairs);
        if (sf_writef_short(file, samples, frames) != frames) {
            // If a callback has already recorded the system error, that one stands; otherwise a
            // general I/O error is recorded.
            return failed_ ? false : fail(EIO);
        }
        bytes += pairs * 4;
        count -= pairs * 4;
    }
    return true;
}

bool PcmOutput::write(const uint8_t* bytes, size_t count) {
    if (failed_ || finished_) {
        return false;
    }
    if (sndfile_ == nullptr) {
        return writeAll(bytes, count);
    }
    // Callers may cut the sound anywhere, but encode() needs whole pairs. After 6 bytes, one pair
    // is encoded and 2 bytes wait in carry_; the next call's first 2 bytes complete that pair.
    while (carried_ > 0 && carried_ < 4 && count > 0) {
        carry_[carried_++] = *bytes++;
        --count;
    }
    if (carried_ == 4) {
        carried_ = 0;
        if (!encode(carry_, 4)) return false;
    }
    const size_t whole = count / 4 * 4;
    if (!encode(bytes, whole)) {
        return false;
    }
    // At most 3 bytes are left. If there are any, carry_ is empty by now, so they start at its
    // beginning.
    for (size_t i = whole; i < count; ++i) {
        carry_[carried_++] = bytes[i];
    }
    return true;
}

// May be called again: later calls only repeat the result.
bool PcmOutput::finish() {
    if (finished_) {
        return !failed_;
    }
    if (sndfile_ != nullptr) {
        auto* file = static_cast<SNDFILE*>(sndfile_);
        sndfile_ = nullptr;
        // This writes what libsndfile still holds and completes the file, so the descriptor must
        // stay open until it returns.
        const int result = sf_close(file);
        if (result != 0 && !failed_) {
            failed_ = true;
            error_ = std::string("cannot write: ") + sf_error_number(result);
        }
    }
    if (kind_ != Kind::Stdout) {
        // close can report a write error that was delayed until now, so it counts as a failure as
        // well.
        if (::close(fd_) != 0 && !failed_) {
            fail(errno);
        }
        fd_ = -1;
    }
    if (failed_) {
        if (regular_) {
            ::unlink(path_.c_str());
        }
    }
    finished_ = true;
    return !failed_;
}

}  // namespace quorv
