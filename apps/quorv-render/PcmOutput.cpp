/*
 * Takes little-endian 16-bit stereo PCM in pieces of any size and writes it as WAV, FLAC, Ogg
 * Vorbis or raw samples, to a file or standard output. open chooses the kind, opens the descriptor
 * and sets up at most one encoder, plus a resampler when the rate differs. write then goes
 * straight to the descriptor, or through encode to encodeSamples, or through resample to
 * encodeFloat. finish flushes and closes; an output destroyed without it is discarded. failed_ and
 * error_ also carry failures out of the library callbacks.
 */
#include "quorv-render/PcmOutput.hpp"

#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "quorv-render/FlacWriter.hpp"
#include "quorv-render/Interruption.hpp"
#include "quorv-render/VorbisWriter.hpp"

namespace quorv {

namespace {

constexpr uint32_t kSampleRate = QUORV_RATE;
// The most pairs encode passes on at once; the stack arrays of encode and encodeSamples are sized
// by it.
constexpr size_t kEncodePairs = 4096;
// A WAV file counts its sound in a 32-bit byte size; past it the header would lie.
constexpr uint64_t kWavDataLimit = 0xFFFFFFFFull - 64;

// user is the PcmOutput that open gave to sf_open_virtual.
PcmOutput& self(void* user) { return *static_cast<PcmOutput*>(user); }

sf_count_t ioLength(void* user) { return self(user).ioLength(); }
sf_count_t ioSeek(sf_count_t offset, int whence, void* user) { return self(user).ioSeek(offset, whence); }
sf_count_t ioRead(void*, sf_count_t, void*) { return 0; }
sf_count_t ioWrite(const void* data, sf_count_t count, void* user) { return self(user).ioWrite(data, count); }
sf_count_t ioTell(void* user) { return self(user).ioTell(); }

SF_VIRTUAL_IO virtualIo = {ioLength, ioSeek, ioRead, ioWrite, ioTell};

std::string lowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a directory: "out.d/song" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return "";
    }
    std::string extension = path.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// The Vorbis comments of FLAC and Ogg outputs; empty ones are left out by the writers.
std::vector<std::pair<std::string, std::string>> vorbisComments(const OutputTags& tags) {
    return {{"TITLE", tags.title},     {"ALBUM", tags.album}, {"ARTIST", tags.artist},
            {"COMMENT", tags.comment}, {"DATE", tags.date},   {"ENCODER", tags.encoder}};
}

}  // namespace

// Adding half of kSampleRate before dividing rounds to the nearest pair; kSampleRate input pairs
// give exactly rate pairs.
uint64_t PcmOutput::pairsAt(uint64_t pairs, uint32_t rate) {
    if (rate == kSampleRate) return pairs;
    // pairs stays far below 2^64 / 192000 (a hundred hours are 1.6e10 pairs).
    return (pairs * rate + kSampleRate / 2) / kSampleRate;
}

// A path without an extension counts as WAV. Whenever the result is false, *error says why.
bool PcmOutput::kindFor(const std::string& path, const OutputFormat& format, Kind* kind, std::string* error) {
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
    // Float samples count as deep whatever bits says. Raw, Ogg and standard output thus carry on
    // with 16-bit integers only, which encodeFloat relies on when it packs raw bytes.
    const bool deep = format.bits != 16 || format.floatSamples;
    if (deep && *kind != Kind::Wav && *kind != Kind::Flac) {
        *error = "--bits 24 and --float are for WAV and FLAC outputs";
        return false;
    }
    if (format.floatSamples && *kind == Kind::Flac) {
        *error = "FLAC holds no floating-point samples (use --bits 24)";
        return false;
    }
    return true;
}

std::unique_ptr<PcmOutput> PcmOutput::open(const std::string& path, const OutputFormat& format,
                                           const OutputTags& tags, std::string* error) {
    Kind kind{};
    if (!kindFor(path, format, &kind, error)) {
        return nullptr;
    }
    std::unique_ptr<PcmOutput> output;
    if (kind == Kind::Stdout) {
        output.reset(new PcmOutput(path, kind, format, STDOUT_FILENO, false));
    } else {
        // Looked up before the open, because O_CREAT may create the file and hide whether it was
        // there.
        struct stat before {};
        const bool existed = ::stat(path.c_str(), &before) == 0;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) {
            *error = std::string("cannot write: ") + std::strerror(errno);
            return nullptr;
        }
        struct stat after {};
        // regular_ decides whether the path may be watched and unlinked. A device or pipe named as
        // output must stay in place when a render fails.
        const bool regular =
            ::fstat(fd, &after) == 0 && S_ISREG(after.st_mode) && (!existed || S_ISREG(before.st_mode));
        output.reset(new PcmOutput(path, kind, format, fd, regular));
    }
    if (format.rate != kSampleRate) {
        // The resampler takes interleaved 16-bit samples and returns floats, so rounding happens
        // once, in encodeFloat. It runs on one thread.
        soxr_error_t failure = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
        const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
        output->resampler_ = soxr_create(kSampleRate, format.rate, 2, &failure, &io, &quality, &runtime);
        if (output->resampler_ == nullptr) {
            *error = std::string("cannot resample: ") + (failure != nullptr ? failure : "unknown error");
            output->discard();
            return nullptr;
        }
    }
    if (kind == Kind::Raw || kind == Kind::Stdout) {
        return output;
    }
    // The callbacks below keep this raw pointer. It stays valid because the output is on the heap
    // and owns the encoders that call them.
    PcmOutput* self = output.get();
    if (kind == Kind::Flac) {
        FlacWriter::Io io;
        io.write = [self](const uint8_t* bytes, size_t count) { return self->writeAll(bytes, count); };
        // Unlike ioSeek, a refused seek is not recorded as a failure here, so a FLAC output that
        // cannot seek may still succeed.
        io.seek = [self](uint64_t offset) {
            return ::lseek(self->fd_, static_cast<off_t>(offset), SEEK_SET) >= 0;
        };
        io.tell = [self](uint64_t* offset) {
            const off_t at = ::lseek(self->fd_, 0, SEEK_CUR);
            *offset = static_cast<uint64_t>(at);
            return at >= 0;
        };
        output->flac_ = FlacWriter::open(format.rate, format.bits, vorbisComments(tags), std::move(io));
        // The encoder writes its headers while opening, so a write error can already show here;
        // its message is preferred to the general one.
        if (output->flac_ == nullptr || output->failed_) {
            *error = output->failed_ ? output->error_ : "cannot encode FLAC at this rate and depth";
            output->discard();
            return nullptr;
        }
        return output;
    }
    if (kind == Kind::Ogg) {
        auto write = [self](const unsigned char* bytes, size_t count) {
            return self->writeAll(bytes, count);
        };
        output->vorbis_ = VorbisWriter::open(static_cast<long>(format.rate), vorbisComments(tags), write);
        if (output->vorbis_ == nullptr || output->failed_) {
            *error = output->failed_ ? output->error_ : "cannot encode Ogg Vorbis at this rate";
            output->discard();
            return nullptr;
        }
        return output;
    }
    SF_INFO info{};
    info.samplerate = static_cast<int>(format.rate);
    info.channels = 2;
    const int depth = format.floatSamples ? SF_FORMAT_FLOAT
                      : format.bits == 24 ? SF_FORMAT_PCM_24
                                          : SF_FORMAT_PCM_16;
    info.format = SF_FORMAT_WAV | depth;
    if (!sf_format_check(&info)) {
        *error = "this build of libsndfile cannot write " + lowerExtension(path) + " files";
        output->discard();
        return nullptr;
    }
    auto* file = sf_open_virtual(&virtualIo, SFM_WRITE, &info, output.get());
    output->sndfile_ = file;
    if (file == nullptr) {
        // A failed callback has already left its message. Otherwise libsndfile gives the reason of
        // a failed open when asked with a null handle.
        if (!output->failed_) {
            output->error_ = std::string("cannot write: ") + sf_strerror(nullptr);
        }
        *error = output->error_;
        output->discard();
        return nullptr;
    }
    // A LIST/INFO chunk: INAM, IPRD, IART, ICMT, ICRD, ISFT.
    const std::pair<int, const std::string*> strings[] = {
        {SF_STR_TITLE, &tags.title},     {SF_STR_ALBUM, &tags.album}, {SF_STR_ARTIST, &tags.artist},
        {SF_STR_COMMENT, &tags.comment}, {SF_STR_DATE, &tags.date},   {SF_STR_SOFTWARE, &tags.encoder},
    };
    // Set before any sound is written, so that libsndfile can place the strings ahead of it.
    for (const auto& [type, text] : strings) {
        if (!text->empty()) sf_set_string(file, type, text->c_str());
    }
    return output;
}

PcmOutput::PcmOutput(std::string path, Kind kind, const OutputFormat& format, int fd, bool regular)
    : path_(std::move(path)), kind_(kind), format_(format), fd_(fd), regular_(regular) {
    // The watch list keeps this pointer, so path_ must not change until unwatchFile.
    if (regular_) watchFile(path_.c_str());
}

PcmOutput::~PcmOutput() {
    if (!finished_) {
        discard();
    }
}

// Releases everything and removes a regular file; later calls return at once. The encoders go
// before the descriptor, because closing them can still write through fd_. The path is unwatched
// after the unlink, so that a second signal in between still finds it listed.
void PcmOutput::discard() {
    if (finished_) {
        return;
    }
    if (sndfile_ != nullptr) {
        sf_close(static_cast<SNDFILE*>(sndfile_));
        sndfile_ = nullptr;
    }
    if (resampler_ != nullptr) {
        soxr_delete(static_cast<soxr_t>(resampler_));
        resampler_ = nullptr;
    }
    vorbis_.reset();
    flac_.reset();
    if (kind_ != Kind::Stdout && fd_ >= 0) {
        ::close(fd_);
        if (regular_) {
            ::unlink(path_.c_str());
        }
    }
    if (regular_) unwatchFile(path_.c_str());
    fd_ = -1;
    finished_ = true;
}

// Keeps the first cause, since later errors usually follow from it. The result is false so that
// callers can return it directly.
bool PcmOutput::fail(int systemError) {
    if (!failed_) {
        failed_ = true;
        error_ = std::string("cannot write: ") + std::strerror(systemError);
    }
    return false;
}

// write may take only part of the bytes, so the loop continues with the rest. A signal that
// interrupts it before anything was written gives EINTR and is retried; the render loop decides
// about stopping.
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

// On failure it reports 0 bytes, even if some went out, so that libsndfile sees a short write.
int64_t PcmOutput::ioWrite(const void* data, int64_t count) {
    return writeAll(static_cast<const uint8_t*>(data), static_cast<size_t>(count)) ? count : 0;
}

// A refused seek fails the whole output: libsndfile must go back to complete the WAV header's
// sizes.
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

// Runs before the samples are written, so a block that would cross the limit is refused whole. At
// 16 bits a pair takes 4 bytes, and 1073741807 pairs still fit.
bool PcmOutput::countWav(size_t pairs) {
    const uint64_t bytesPerPair = format_.bits == 16 && !format_.floatSamples ? 4
                                  : format_.floatSamples                      ? 8
                                                                              : 6;
    if (kind_ == Kind::Wav && (wavBytes_ += pairs * bytesPerPair) > kWavDataLimit) {
        failed_ = true;
        error_ = "cannot write: a WAV file holds at most 4 GiB of sound (use .flac or .raw)";
        return false;
    }
    return true;
}

// pairs must not exceed kEncodePairs, or the stack arrays below would overflow; encode keeps to
// that.
bool PcmOutput::encodeSamples(const int16_t* samples, size_t pairs) {
    if (vorbis_ != nullptr) {
        float wide[kEncodePairs * 2];
        // Maps -32768 to -1.0 and 32767 to just under 1.0.
        for (size_t i = 0; i < pairs * 2; ++i) wide[i] = static_cast<float>(samples[i]) / 32768.0f;
        return vorbis_->write(wide, pairs);
    }
    if (flac_ != nullptr) {
        int32_t wide[kEncodePairs * 2];
        // A 16-bit sample fills the upper bits of a 24-bit one: 1 becomes 256. The shift is done
        // unsigned because the sample may be negative.
        const int shift = format_.bits == 24 ? 8 : 0;
        for (size_t i = 0; i < pairs * 2; ++i)
            wide[i] = static_cast<int32_t>(static_cast<uint32_t>(samples[i]) << shift);
        return flac_->write(wide, pairs) || (failed_ ? false : fail(EIO));
    }
    if (!countWav(pairs)) return false;
    auto* file = static_cast<SNDFILE*>(sndfile_);
    const auto frames = static_cast<sf_count_t>(pairs);
    sf_count_t done = 0;
    if (format_.floatSamples) {
        float wide[kEncodePairs * 2];
        for (size_t i = 0; i < pairs * 2; ++i) wide[i] = static_cast<float>(samples[i]) / 32768.0f;
        done = sf_writef_float(file, wide, frames);
    } else if (format_.bits == 24) {
        int wide[kEncodePairs * 2];
        // libsndfile takes the 24 bits from the top of a 32-bit int, so the sample moves up by 16:
        // 1 becomes 65536, which is stored as 256.
        for (size_t i = 0; i < pairs * 2; ++i)
            wide[i] = static_cast<int>(static_cast<uint32_t>(samples[i]) << 16);
        done = sf_writef_int(file, wide, frames);
    } else {
        done = sf_writef_short(file, samples, frames);
    }
    // EIO stands in only when the library wrote too little and no callback recorded a cause.
    return done == frames || (failed_ ? false : fail(EIO));
}

// Resampled samples are scaled to the output's depth, rounded to the nearest step and held to
// its range; a float output keeps them as they are.
bool PcmOutput::encodeFloat(const float* samples, size_t pairs) {
    // Trims resampled sound to pairsDue_, the total that finish works out: with 1000 due and 900
    // written, a block of 256 is cut to 100. pairsOut_ grows here, so silence sent by finish is
    // counted too.
    if (resampler_ != nullptr) {
        pairs = static_cast<size_t>(std::min<uint64_t>(pairs, pairsDue_ - std::min(pairsDue_, pairsOut_)));
        pairsOut_ += pairs;
    }
    if (pairs == 0) return true;
    if (vorbis_ != nullptr) return vorbis_->write(samples, pairs);
    const auto frames = static_cast<sf_count_t>(pairs);
    auto* file = static_cast<SNDFILE*>(sndfile_);
    if (file != nullptr && format_.floatSamples) {
        if (!countWav(pairs)) return false;
        return sf_writef_float(file, samples, frames) == frames || (failed_ ? false : fail(EIO));
    }
    const bool deep = format_.bits == 24 && (file != nullptr || flac_ != nullptr);
    const float scale = deep ? 8388608.0f : 32768.0f;
    steps_.resize(pairs * 2);
    for (size_t i = 0; i < pairs * 2; ++i) {
        // At 16 bits 0.5 becomes 16384, while 1.0 would be 32768 and is held to 32767. Resampling
        // can overshoot full scale, and without the clamp such peaks would wrap round.
        steps_[i] = static_cast<int>(std::lround(std::clamp(samples[i] * scale, -scale, scale - 1.0f)));
    }
    if (flac_ != nullptr) {
        return flac_->write(steps_.data(), pairs) || (failed_ ? false : fail(EIO));
    }
    // No encoder is left, so this is raw or standard output: each step goes out as two bytes, low
    // byte first, and -2 becomes FE FF.
    if (file == nullptr) {
        bytes_.resize(pairs * 4);
        for (size_t i = 0; i < pairs * 2; ++i) {
            bytes_[2 * i] = static_cast<uint8_t>(steps_[i]);
            bytes_[2 * i + 1] = static_cast<uint8_t>(static_cast<uint32_t>(steps_[i]) >> 8);
        }
        return writeAll(bytes_.data(), bytes_.size());
    }
    if (!countWav(pairs)) return false;
    sf_count_t done = 0;
    if (format_.bits == 24) {
        // Moves the 24-bit step to the top of the int, where libsndfile reads it.
        for (int& step : steps_) step = static_cast<int>(static_cast<uint32_t>(step) << 8);
        done = sf_writef_int(file, steps_.data(), frames);
    } else {
        // The steps were clamped to the 16-bit range above, so narrowing loses nothing.
        narrow_.assign(steps_.begin(), steps_.end());
        done = sf_writef_short(file, narrow_.data(), frames);
    }
    return done == frames || (failed_ ? false : fail(EIO));
}

// Feeds one block through soxr and hands what comes out to encodeFloat. With a null samples, pairs
// is 0 and the call drains the resampler.
bool PcmOutput::resample(const int16_t* samples, size_t pairs) {
    auto* resampler = static_cast<soxr_t>(resampler_);
    const double ratio = static_cast<double>(format_.rate) / kSampleRate;
    // Room for the expected output plus 256 pairs to spare; when draining, 256 pairs is the whole
    // buffer and the loop empties it repeatedly.
    const size_t room = static_cast<size_t>(static_cast<double>(pairs) * ratio) + 256;
    resampled_.resize(room * 2);
    // A null input flushes what the resampler still holds.
    bool flushing = samples == nullptr;
    if (!flushing) pairsIn_ += pairs;
    for (;;) {
        size_t used = 0;
        size_t made = 0;
        const soxr_error_t failure =
            soxr_process(resampler, samples, pairs, &used, resampled_.data(), room, &made);
        if (failure != nullptr) {
            failed_ = true;
            error_ = std::string("cannot resample: ") + failure;
            return false;
        }
        if (!encodeFloat(resampled_.data(), made)) return false;
        if (samples != nullptr) {
            samples += used * 2;
            pairs -= used;
        }
        // Normal input is done when soxr has taken every pair, which may need several rounds; a
        // drain is done when a round makes nothing.
        if (flushing ? made == 0 : pairs == 0) return true;
    }
}

bool PcmOutput::encode(const uint8_t* bytes, size_t count) {
    // count is a whole number of pairs here.
    int16_t samples[kEncodePairs * 2];
    while (count > 0) {
        const size_t pairs = std::min(count / 4, kEncodePairs);
        for (size_t i = 0; i < pairs * 2; ++i) {
            // Joined low byte first on any host: 34 12 gives 0x1234, and FF FF gives -1.
            samples[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        }
        if (!(resampler_ != nullptr ? resample(samples, pairs) : encodeSamples(samples, pairs))) {
            return false;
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
    // Raw 16-bit output at the native rate needs no conversion, so the bytes pass through without
    // being aligned to pairs.
    if (sndfile_ == nullptr && resampler_ == nullptr && vorbis_ == nullptr && flac_ == nullptr) {
        return writeAll(bytes, count);
    }
    // A piece may end inside a pair, and carry_ holds its first bytes until the next call. With 3
    // carried and 6 arriving, 1 completes the pair, 4 are encoded and 1 is carried.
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
    for (size_t i = whole; i < count; ++i) {
        carry_[carried_++] = bytes[i];
    }
    return true;
}

// The order matters: the resampler's tail feeds the encoder, the encoder's last bytes need the
// descriptor, and only then is it closed. After a failure the same steps still run, to release
// everything, and a regular file is removed. A repeated call just returns the result again.
bool PcmOutput::finish() {
    if (finished_) {
        return !failed_;
    }
    if (resampler_ != nullptr) {
        pairsDue_ = pairsAt(pairsIn_, format_.rate);
        // If the drained sound falls short of pairsDue_, silence fills the gap. For 5000 missing
        // pairs, a block of 4096 goes out twice and encodeFloat trims the second to 904.
        if (!failed_ && resample(nullptr, 0) && pairsOut_ < pairsDue_) {
            const std::vector<float> silence(2 * std::min<uint64_t>(pairsDue_ - pairsOut_, kEncodePairs),
                                             0.0f);
            while (pairsOut_ < pairsDue_ && encodeFloat(silence.data(), silence.size() / 2)) {
            }
        }
        soxr_delete(static_cast<soxr_t>(resampler_));
        resampler_ = nullptr;
    }
    if (vorbis_ != nullptr) {
        if (!vorbis_->finish() && !failed_) {
            failed_ = true;
            error_ = "cannot write: the Ogg Vorbis stream could not be finished";
        }
        vorbis_.reset();
    }
    if (flac_ != nullptr) {
        // EIO is used only if no write error was recorded before, so the first cause is kept.
        if (!flac_->finish() && !failed_) fail(EIO);
        flac_.reset();
    }
    if (sndfile_ != nullptr) {
        auto* file = static_cast<SNDFILE*>(sndfile_);
        sndfile_ = nullptr;
        // Closing writes the final header through the io callbacks, so fd_ must still be open, and
        // a full disk may show only now.
        const int result = sf_close(file);
        if (result != 0 && !failed_) {
            failed_ = true;
            error_ = std::string("cannot write: ") + sf_error_number(result);
        }
    }
    if (kind_ != Kind::Stdout) {
        // Some file systems report a failed write only at close, so its result counts as well.
        if (::close(fd_) != 0 && !failed_) {
            fail(errno);
        }
        fd_ = -1;
    }
    if (failed_ && regular_) {
        ::unlink(path_.c_str());
    }
    // Unwatched last: until here a second signal would still remove the file.
    if (regular_) unwatchFile(path_.c_str());
    finished_ = true;
    return !failed_;
}

}  // namespace quorv
