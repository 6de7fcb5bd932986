// GymBuilder: writes GYM song fixtures for tests as frames of named chip writes, in the plain form,
// the GYMX form, or the GYMX form with a zlib-packed payload.
//
//   auto song = GymBuilder().psg(0x80).psg(0x08).psg(0x90).frameEnd()
//                           .fm(0x28, 0xF0).frameEnd(2).gymx(1);
//
// Every write appends one command (0x01-0x06); frameEnd appends frame ends (0x00); raw appends
// bytes as they stand, for streams that a builder of well-formed commands cannot express.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorv::test {

// The GYMX header's text fields (not read by the player), each cut to its field's size.
struct GymxTags {
    std::string title, game, publisher, emulator, dumper, comment;
};

class GymBuilder {
public:
    GymBuilder& fm(uint8_t reg, uint8_t data) { return put({0x01, reg, data}); }   // YM2612 port 0
    GymBuilder& fm1(uint8_t reg, uint8_t data) { return put({0x02, reg, data}); }  // YM2612 port 1
    GymBuilder& psg(uint8_t data) { return put({0x03, data}); }                    // SN76489 data port
    GymBuilder& psgStereo(uint8_t mask) { return put({0x04, mask}); }              // SN76489 routing
    GymBuilder& opllAddress(uint8_t address) { return put({0x05, address}); }
    GymBuilder& opllData(uint8_t data) { return put({0x06, data}); }
    GymBuilder& opll(uint8_t address, uint8_t data) { return opllAddress(address).opllData(data); }
    GymBuilder& frameEnd(uint32_t count = 1) {
        stream_.insert(stream_.end(), count, uint8_t{0x00});
        return *this;
    }
    GymBuilder& raw(std::initializer_list<uint8_t> bytes) { return put(bytes); }

    // Bytes of the command stream as built so far.
    const std::vector<uint8_t>& stream() const { return stream_; }

    // The bare command stream (a plain GYM file).
    std::vector<uint8_t> plain() const { return keep(stream_); }

    // A GYMX file with an unpacked payload.
    std::vector<uint8_t> gymx(uint32_t loopFrame = 0, const GymxTags& tags = {}) const {
        return keep(withPayload(header(loopFrame, 0, tags), stream_));
    }

    // A GYMX file whose payload is the zlib-packed stream; unpackedSize 0 states the exact length.
    std::vector<uint8_t> packed(uint32_t loopFrame = 0, uint32_t unpackedSize = 0, const GymxTags& tags = {}) const {
        uLongf packedLength = compressBound(static_cast<uLong>(stream_.size()));
        std::vector<uint8_t> payload(packedLength);
        if (compress(payload.data(), &packedLength, stream_.data(), static_cast<uLong>(stream_.size())) != Z_OK) {
            throw std::runtime_error("compress failed");
        }
        payload.resize(packedLength);
        const uint32_t stated = unpackedSize != 0 ? unpackedSize : static_cast<uint32_t>(stream_.size());
        return keep(withPayload(header(loopFrame, stated, tags), payload));
    }

    // The 428-byte GYMX header alone.
    static std::vector<uint8_t> header(uint32_t loopFrame, uint32_t unpackedSize, const GymxTags& tags = {}) {
        std::vector<uint8_t> h(428, 0);
        std::memcpy(h.data(), "GYMX", 4);
        putText(h, 4, 32, tags.title);
        putText(h, 36, 32, tags.game);
        putText(h, 68, 32, tags.publisher);
        putText(h, 100, 32, tags.emulator);
        putText(h, 132, 32, tags.dumper);
        putText(h, 164, 256, tags.comment);
        putWord(h, 420, loopFrame);
        putWord(h, 424, unpackedSize);
        return h;
    }

private:
    // With QUORV_FIXTURE_DIR set, every song built is also written to that folder, named by its
    // FNV-1a hash, so that tools/check-windows can play the suite's fixtures through both builds.
    static std::vector<uint8_t> keep(std::vector<uint8_t> song) {
        const char* dir = std::getenv("QUORV_FIXTURE_DIR");
        if (dir == nullptr || *dir == '\0') {
            return song;
        }
        uint64_t hash = 14695981039346656037ull;
        for (uint8_t b : song) {
            hash = (hash ^ b) * 1099511628211ull;
        }
        char name[32];
        std::snprintf(name, sizeof name, "/%016llx.gym", static_cast<unsigned long long>(hash));
        if (std::FILE* f = std::fopen((std::string(dir) + name).c_str(), "wb")) {
            std::fwrite(song.data(), 1, song.size(), f);
            std::fclose(f);
        }
        return song;
    }
    static std::vector<uint8_t> withPayload(std::vector<uint8_t> file, const std::vector<uint8_t>& payload) {
        const size_t at = file.size();
        file.resize(at + payload.size());
        if (!payload.empty()) {
            std::memcpy(file.data() + at, payload.data(), payload.size());
        }
        return file;
    }
    GymBuilder& put(std::initializer_list<uint8_t> bytes) {
        stream_.insert(stream_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    static void putWord(std::vector<uint8_t>& h, size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i) {
            h[at + i] = static_cast<uint8_t>(v >> (8 * i));
        }
    }
    static void putText(std::vector<uint8_t>& h, size_t at, size_t room, const std::string& text) {
        std::memcpy(h.data() + at, text.data(), text.size() < room ? text.size() : room);
    }

    std::vector<uint8_t> stream_;
};

}  // namespace quorv::test
