/*
 * Builds GYM songs in memory, as a bare stream or behind a GYMX header, stored or packed. Commands
 * are appended to the buffer of the frame at cursor_, so a caller can go back with at() and add to
 * an earlier frame. Frame ends are not kept in those buffers: endFrame() and closeFrames() raise
 * frameCount_, and stream() puts the ends in as it joins the frames. The finished song then passes
 * through keep().
 */
#include "gym/GymWriter.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "common/Fnv1a.hpp"
#include "gym/GymFormat.hpp"

namespace quorv {

namespace {

// Low byte first, as readGymWord() reads it: 428 (0x1AC) is stored as AC 01 00 00. out must
// already reach offset + 4.
void putWord(std::vector<uint8_t>& out, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) {
        out[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// A text as long as its field fills it with no zero byte after it; a shorter one ends at the zeros
// header() laid down.
void putText(std::vector<uint8_t>& out, TagField field, const std::string& text) {
    const TagLayout& layout = kTagLayout[static_cast<int>(field)];
    std::memcpy(out.data() + layout.offset, text.data(), std::min(layout.size, text.size()));
}

std::vector<uint8_t> withPayload(std::vector<uint8_t> file, const uint8_t* payload, size_t size) {
    file.insert(file.end(), payload, payload + size);
    return file;
}

// The song as made; with QUORV_FIXTURE_DIR set, a copy goes to that folder too.
std::vector<uint8_t> keep(std::vector<uint8_t> song) {
    const char* dir = std::getenv("QUORV_FIXTURE_DIR");
    if (dir == nullptr || *dir == '\0') {
        return song;
    }
    Fnv1a hash;
    hash.addBytes(song.data(), song.size());
    char name[32];
    // Named by the hash of its bytes, so making the same song again rewrites the same file.
    std::snprintf(name, sizeof name, "/%016llx.gym", static_cast<unsigned long long>(hash.value()));
    if (std::FILE* f = std::fopen((std::string(dir) + name).c_str(), "wb")) {
        std::fwrite(song.data(), 1, song.size(), f);
        std::fclose(f);
    }
    return song;
}

}  // namespace

std::vector<uint8_t>& GymWriter::frame() {
    // Frames skipped by the cursor come into being empty; the sum is taken in size_t so that it
    // does not wrap at 32 bits.
    if (frames_.size() <= cursor_) {
        frames_.resize(size_t{cursor_} + 1);
    }
    return frames_[cursor_];
}

GymWriter& GymWriter::put(std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t>& f = frame();
    f.insert(f.end(), bytes.begin(), bytes.end());
    return *this;
}

GymWriter& GymWriter::fm(uint8_t reg, uint8_t data) { return put({kGymFmPort0, reg, data}); }

GymWriter& GymWriter::fmPort1(uint8_t reg, uint8_t data) { return put({kGymFmPort1, reg, data}); }

// Channels count from 0: channel 4 with reg 0x30 becomes register 0x31 on port 1.
GymWriter& GymWriter::fmChannel(int channel, uint8_t reg, uint8_t data) {
    const auto address = static_cast<uint8_t>(reg + channel % 3);
    return channel < 3 ? fm(address, data) : fmPort1(address, data);
}

GymWriter& GymWriter::psg(uint8_t data) { return put({kGymPsgData, data}); }

GymWriter& GymWriter::psgStereo(uint8_t mask) { return put({kGymPsgStereo, mask}); }

GymWriter& GymWriter::opllAddress(uint8_t address) { return put({kGymOpllAddress, address}); }

GymWriter& GymWriter::opllData(uint8_t data) { return put({kGymOpllData, data}); }

GymWriter& GymWriter::opll(uint8_t reg, uint8_t data) { return opllAddress(reg).opllData(data); }

GymWriter& GymWriter::raw(uint8_t byte) { return put({byte}); }

GymWriter& GymWriter::raw(std::initializer_list<uint8_t> bytes) { return put(bytes); }

// After at() has gone back, this moves the cursor but never lowers frameCount_: from frame 2 of
// 10, endFrame(1) leaves 10 closed.
GymWriter& GymWriter::endFrame(uint32_t count) {
    cursor_ += count;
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
    uint32_t i = 0;
    // The frame at index frameCount_ is still open, so its commands go out as a tail without a
    // frame end; frames beyond it are left out.
    for (; i <= frameCount_ && i < frames_.size(); ++i) {
        out.insert(out.end(), frames_[i].begin(), frames_[i].end());
        if (i < frameCount_) {
            out.push_back(kGymFrameEnd);
        }
    }
    // The closed frames past the last one written are frame ends alone.
    if (i < frameCount_) {
        // With three frames closed and only frame 0 written, i is 1 here and two ends follow.
        out.insert(out.end(), frameCount_ - i, kGymFrameEnd);
    }
    return out;
}

std::vector<uint8_t> GymWriter::plain() const { return keep(stream()); }

std::vector<uint8_t> GymWriter::gymx(uint32_t loopFrame, const GymTags& tags) const {
    const std::vector<uint8_t> body = stream();
    return keep(withPayload(header(loopFrame, 0, tags), body.data(), body.size()));
}

std::vector<uint8_t> GymWriter::packed(uint32_t loopFrame, uint32_t unpackedSize, const GymTags& tags,
                                       int level) const {
    const std::vector<uint8_t> body = stream();
    // Room for the worst case going in; compress2 sets it to the bytes used, and only those are
    // appended.
    uLongf packedSize = compressBound(static_cast<uLong>(body.size()));
    std::vector<uint8_t> payload(packedSize);
    if (compress2(payload.data(), &packedSize, body.data(), static_cast<uLong>(body.size()), level) != Z_OK) {
        throw std::runtime_error("zlib could not pack the stream");
    }
    // A nonzero unpackedSize is stated even if untrue; one below the real size makes the loader
    // return PackedCorrupt.
    const uint32_t stated = unpackedSize != 0 ? unpackedSize : static_cast<uint32_t>(body.size());
    return keep(withPayload(header(loopFrame, stated, tags), payload.data(), packedSize));
}

std::vector<uint8_t> GymWriter::header(uint32_t loopFrame, uint32_t unpackedSize, const GymTags& tags) {
    std::vector<uint8_t> out(kGymxHeaderSize, 0);
    putWord(out, 0, kGymxMagic);
    putText(out, TagField::Title, tags.title);
    putText(out, TagField::Game, tags.game);
    putText(out, TagField::Publisher, tags.publisher);
    putText(out, TagField::Emulator, tags.emulator);
    putText(out, TagField::Dumper, tags.dumper);
    putText(out, TagField::Comment, tags.comment);
    putWord(out, kGymxLoopFrameOffset, loopFrame);
    putWord(out, kGymxUnpackedSizeOffset, unpackedSize);
    return out;
}

}  // namespace quorv
