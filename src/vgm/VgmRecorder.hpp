// VgmRecorder: a VGM song played once through the interpreter, to its end or back to its loop
// point, with every write the chips get and the sample it is made at (as GYM commands: the
// conversion lays them into frames, the loop finder compares them).
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "gym/GymFormat.hpp"
#include "vgm/VgmImage.hpp"
#include "vgm/VgmInterpreter.hpp"

namespace quorv {

struct TimedWrite {
    uint64_t at;       // sample
    uint32_t command;  // offset of the command that made it (a stream's: the last command run)
    uint8_t bytes[5];
    uint8_t length;
    bool dac;
};

// The interpreter's write target: every write with the sample it is made at, until playback
// comes back to the loop point.
struct Recorder {
    const VgmCursor* cursor = nullptr;
    std::vector<TimedWrite> writes;
    uint32_t lastAt = 0;
    bool wrapped = false;

    void put(std::initializer_list<uint8_t> b, bool dac = false) {
        if (cursor->at < lastAt) wrapped = true;
        lastAt = cursor->at;
        if (wrapped) return;
        TimedWrite w{cursor->now, cursor->at, {}, static_cast<uint8_t>(b.size()), dac};
        std::copy(b.begin(), b.end(), w.bytes);
        writes.push_back(w);
    }
    void psgWrite(uint8_t d) { put({kGymPsgData, d}); }
    void psgStereo(uint8_t m) { put({kGymPsgStereo, m}); }
    uint8_t opllAddr = 0;
    void opllAddress(uint8_t a) { opllAddr = a; }
    void opllData(uint8_t d) { put({kGymOpllAddress, opllAddr, kGymOpllData, d}); }
    void fmWrite(uint32_t a, uint8_t d) {
        put({a >= 0x100 ? kGymFmPort1 : kGymFmPort0, static_cast<uint8_t>(a), d}, a == 0x2A);
    }
};

struct PlayedOnce {
    std::vector<TimedWrite> writes;
    uint64_t total = 0;     // the sample the pass ends at
    bool loopSeen = false;  // playback stood at the loop point
    uint64_t loopAt = 0;    // its sample
};

inline PlayedOnce playOnce(const VgmImage& image) {
    PlayedOnce out;
    VgmCursor cursor;
    cursor.rewind(image);
    VgmCursor arrival;
    arrival.at = 0;
    Recorder rec;
    rec.cursor = &cursor;
    VgmInterpreter interpreter(image, cursor);
    const bool looped = image.repeats();
    for (;;) {
        out.total = cursor.now;
        const VgmStep step = interpreter.step(rec, kVgmFrameNtsc, looped ? &arrival : nullptr);
        if (looped && !out.loopSeen && arrival.at != 0) {
            out.loopSeen = true;
            out.loopAt = arrival.now;
        }
        if (step.crossedLoop || rec.wrapped) break;
        if (step.ended) {
            out.total = cursor.now;
            break;
        }
    }
    out.writes = std::move(rec.writes);
    return out;
}

}  // namespace quorv
