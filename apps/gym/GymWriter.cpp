/*
 * Builds a GYM command stream in memory as a table of frames, one byte vector per frame, and joins
 * them on request. The command methods append to the frame at cursor_ and return the writer so
 * that calls chain, while endFrame() and at() move that cursor. frameCount_ is kept apart from it:
 * it only grows, and it decides how many frame ends stream() emits. gymx() puts a fixed-size
 * header in front of what stream() returns, compressed or not.
 */
#include "gym/GymWriter.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace quorv {

namespace {

constexpr size_t kHeaderSize = 428;

// Little-endian whatever the platform: 428 (0x1AC) is stored as AC 01 00 00. The caller must have
// sized the buffer to hold offset + 4 bytes.
void putWord(std::vector<uint8_t>& out, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Shorter texts leave the zeros already in the buffer as padding; a text that fills the field gets
// no terminating zero.
void putText(std::vector<uint8_t>& out, size_t offset, size_t size, const std::string& text) {
    std::memcpy(out.data() + offset, text.data(), std::min(size, text.size()));
}

}  // namespace

// Creates the frame, and empty ones before it, on first use. Growing can move the frames, so don't
// keep the reference across calls that may grow the table.
std::vector<uint8_t>& GymWriter::frame() {
    if (frames_.size() <= cursor_) {
        frames_.resize(cursor_ + 1);
    }
    return frames_[cursor_];
}

GymWriter& GymWriter::fm(uint8_t reg, uint8_t data) {
    frame().insert(frame().end(), {0x01, reg, data});
    return *this;
}

GymWriter& GymWriter::fmPort1(uint8_t reg, uint8_t data) {
    frame().insert(frame().end(), {0x02, reg, data});
    return *this;
}

GymWriter& GymWriter::fmChannel(int channel, uint8_t reg, uint8_t data) {
    // Each port serves three channels, so channel 4 with reg 0x30 becomes address 0x31 on port 1.
    const auto address = static_cast<uint8_t>(reg + channel % 3);
    return channel < 3 ? fm(address, data) : fmPort1(address, data);
}

GymWriter& GymWriter::psg(uint8_t data) {
    frame().insert(frame().end(), {0x03, data});
    return *this;
}

GymWriter& GymWriter::psgStereo(uint8_t mask) {
    frame().insert(frame().end(), {0x04, mask});
    return *this;
}

GymWriter& GymWriter::opllAddress(uint8_t address) {
    frame().insert(frame().end(), {0x05, address});
    return *this;
}

GymWriter& GymWriter::opllData(uint8_t data) {
    frame().insert(frame().end(), {0x06, data});
    return *this;
}

GymWriter& GymWriter::opll(uint8_t reg, uint8_t data) {
    return opllAddress(reg).opllData(data);
}

GymWriter& GymWriter::raw(uint8_t byte) {
    frame().push_back(byte);
    return *this;
}

GymWriter& GymWriter::endFrame(uint32_t count) {
    cursor_ += count;
    // The maximum keeps the song's length when at() has moved the cursor back to overlay earlier
    // frames.
    frameCount_ = std::max(frameCount_, cursor_);
    return *this;
}

GymWriter& GymWriter::at(uint32_t frameIndex) {
    cursor_ = frameIndex;
    return *this;
}

GymWriter& GymWriter::closeFrames(uint32_t count) {
    frameCount_ = std::max(frameCount_, count);
    return *this;
}

std::vector<uint8_t> GymWriter::stream() const {
    std::vector<uint8_t> out;
    // Index frameCount_ is the open frame after the last closed one, so it is copied without a
    // frame end. Frames that were closed but never written add just their 0x00.
    for (uint32_t i = 0; i <= frameCount_; ++i) {
        if (i < frames_.size()) {
            out.insert(out.end(), frames_[i].begin(), frames_[i].end());
        }
        if (i < frameCount_) {
            out.push_back(0x00);
        }
    }
    return out;
}

std::vector<uint8_t> GymWriter::gymx(const GymTags& tags, uint32_t loopFrame, bool packed) const {
    const std::vector<uint8_t> body = stream();
    std::vector<uint8_t> out(kHeaderSize, 0);
    std::memcpy(out.data(), "GYMX", 4);
    putText(out, 4, 32, tags.title);
    putText(out, 36, 32, tags.game);
    putText(out, 68, 32, tags.publisher);
    putText(out, 100, 32, tags.emulator);
    putText(out, 132, 32, tags.dumper);
    putText(out, 164, 256, tags.comment);
    putWord(out, 420, loopFrame);
    // Unpacked files keep zero in the word at 424; packed ones store the uncompressed stream size
    // there.
    if (!packed) {
        out.resize(kHeaderSize + body.size());
        std::copy(body.begin(), body.end(), out.begin() + kHeaderSize);
        return out;
    }
    // compressBound gives the worst case; compress2 then lowers packedSize to the real length,
    // which sizes the file below.
    uLongf packedSize = compressBound(static_cast<uLong>(body.size()));
    std::vector<uint8_t> payload(packedSize);
    if (compress2(payload.data(), &packedSize, body.data(), static_cast<uLong>(body.size()), 9) != Z_OK) {
        throw std::runtime_error("zlib could not pack the stream");
    }
    putWord(out, 424, static_cast<uint32_t>(body.size()));
    out.resize(kHeaderSize + packedSize);
    std::copy(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(packedSize), out.begin() + kHeaderSize);
    return out;
}

}  // namespace quorv
