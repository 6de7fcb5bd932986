// HostileSongs: song files made to cost a host time or memory, the kind a damaged or malicious
// file could be: frames flooded with register writes, packed payloads of frame ends that unpack
// to gigabytes, streams without a frame end. Each is built at a scale (the number of repeated
// commands), so that the test table builds them just past the player's bounds and the bounds tool
// builds them at the size of the largest input a host may hand over.
//
// Repeated commands are packed as a stream, chunk by chunk, so a payload that unpacks to hundreds
// of megabytes is made without holding them.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "gym/GymWriter.hpp"
#include "vgm/VgmFormat.hpp"
#include "vgm/VgmWriter.hpp"

namespace quorv::test {

using Bytes = std::vector<uint8_t>;

// A command stream described as: head, then pattern repeated `repeats` times, then tail.
struct RepeatedStream {
    Bytes head;
    Bytes pattern;
    uint64_t repeats = 0;
    Bytes tail;

    uint64_t size() const { return head.size() + pattern.size() * repeats + tail.size(); }

    Bytes unpacked() const {
        Bytes s = head;
        s.reserve(static_cast<size_t>(size()));
        for (uint64_t i = 0; i < repeats; ++i) {
            s.insert(s.end(), pattern.begin(), pattern.end());
        }
        s.insert(s.end(), tail.begin(), tail.end());
        return s;
    }

    // The zlib stream of the whole, at zlib's best ratio.
    Bytes packed() const {
        z_stream z{};
        if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK) {
            throw std::runtime_error("deflateInit failed");
        }
        Bytes out;
        Bytes room(1 << 16);
        auto feed = [&](const Bytes& in, int flush) {
            z.next_in = const_cast<Bytef*>(in.data());
            z.avail_in = static_cast<uInt>(in.size());
            do {
                z.next_out = room.data();
                z.avail_out = static_cast<uInt>(room.size());
                deflate(&z, flush);
                out.insert(out.end(), room.data(), room.data() + (room.size() - z.avail_out));
            } while (z.avail_out == 0);
        };
        feed(head, Z_NO_FLUSH);
        Bytes chunk;
        const uint64_t perChunk = pattern.empty() ? 0 : (1u << 20) / pattern.size() + 1;
        for (uint64_t done = 0; done < repeats;) {
            const uint64_t n = std::min(perChunk, repeats - done);
            chunk.clear();
            for (uint64_t i = 0; i < n; ++i) {
                chunk.insert(chunk.end(), pattern.begin(), pattern.end());
            }
            feed(chunk, Z_NO_FLUSH);
            done += n;
        }
        feed(tail, Z_FINISH);
        deflateEnd(&z);
        return out;
    }
};

inline Bytes gymxPacked(const RepeatedStream& s, uint32_t loopFrame, uint32_t statedSize) {
    Bytes file = GymWriter::header(loopFrame, statedSize);
    const Bytes payload = s.packed();
    file.insert(file.end(), payload.begin(), payload.end());
    return file;
}

inline Bytes gymxUnpacked(const RepeatedStream& s, uint32_t loopFrame) {
    Bytes file = GymWriter::header(loopFrame, 0);
    const Bytes stream = s.unpacked();
    file.insert(file.end(), stream.begin(), stream.end());
    return file;
}

// The writes that flood a frame, each the costliest of its chip: a YM2612 key-on of all four
// operators of channel 1 (each sets up an envelope), a YM2413 key-on of channel 1 (address and
// data), an SN76489 tone period (latch and data), a DAC byte.
inline const Bytes kFmKeyOn = {0x01, 0x28, 0xF0, 0x01, 0x28, 0x00};
inline const Bytes kOpllKeyOn = {0x05, 0x20, 0x06, 0x1C, 0x05, 0x20, 0x06, 0x0C};
inline const Bytes kPsgTone = {0x03, 0x8E, 0x03, 0x0F};
inline const Bytes kDacByte = {0x01, 0x2A, 0x80};

// One frame end, then a frame holding `repeats` times pattern, closed by a frame end.
inline RepeatedStream floodedFrame(const Bytes& pattern, uint64_t repeats) {
    return RepeatedStream{{0x00}, pattern, repeats, {0x00}};
}

// Frames each holding `commandsPerFrame` commands of pattern (whole patterns, so up to one
// pattern fewer), as many as fill about `bytes`: the densest stream the player plays in full.
inline RepeatedStream denseFrames(const Bytes& pattern, uint32_t commandsPerFrame, uint32_t patternCommands,
                                  uint64_t bytes) {
    Bytes frame;
    for (uint32_t i = 0; i + patternCommands <= commandsPerFrame; i += patternCommands) {
        frame.insert(frame.end(), pattern.begin(), pattern.end());
    }
    frame.push_back(0x00);
    return RepeatedStream{{0x00}, frame, bytes / frame.size(), {}};
}

// `frames` frame ends and nothing else.
inline RepeatedStream frameEnds(uint64_t frames) { return RepeatedStream{{}, {0x00}, frames, {}}; }

// Commands that never reach a frame end: the song has no frame at all.
inline RepeatedStream withoutFrameEnd(const Bytes& pattern, uint64_t repeats) {
    return RepeatedStream{{}, pattern, repeats, {}};
}

// VGM songs: a writer with the YM2612 and SN76489 clocks of a 16-bit console set, so that every
// command the floods use reaches a chip.
inline VgmWriter consoleVgm() {
    VgmWriter w;
    w.clock(VgmChip::Ym2612, 7670453).clock(VgmChip::Sn76489, 3579545).noise(0x0009, 16);
    return w;
}

// The VGM commands of pattern repeated `repeats` times, as raw bytes for a writer.
inline Bytes repeated(const Bytes& pattern, uint64_t repeats) {
    Bytes s;
    s.reserve(static_cast<size_t>(pattern.size() * repeats));
    for (uint64_t i = 0; i < repeats; ++i) {
        s.insert(s.end(), pattern.begin(), pattern.end());
    }
    return s;
}

// The VGM writes that flood a step, each the costliest of its chip, and the waits.
inline const Bytes kVgmFmKeyOn = {0x52, 0x28, 0xF0, 0x52, 0x28, 0x00};
inline const Bytes kVgmPsgTone = {0x50, 0x8E, 0x50, 0x0F};
inline const Bytes kVgmDacByte = {0x52, 0x2A, 0x80};
inline const Bytes kVgmLongestWait = {kVgmWait, 0xFF, 0xFF};

}  // namespace quorv::test
