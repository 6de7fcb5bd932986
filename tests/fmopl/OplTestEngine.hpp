// Helpers for the OPL2 engine tests: an owning handle and a few register-level voice set-ups.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "common/Fnv1a.hpp"
#include "fmopl/OplEngine.hpp"
#include "fmopl/OplSharedTables.hpp"

namespace quorv::test {

struct EngineDeleter {
    void operator()(OplEngine* e) const { OplEngine::destroy(e); }
};
using EnginePtr = std::unique_ptr<OplEngine, EngineDeleter>;

inline EnginePtr makeEngine(uint32_t clock = 3579533, uint32_t rate = 44100) {
    return EnginePtr(OplEngine::create(1, ClockHz{clock}, RateHz{rate}));
}

// Slot register offsets of channels 0-8 (modulator; the carrier is at +3).
inline constexpr int slotOffsetTable[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};

inline void write(OplEngine* e, int address, int value) { e->writeRegister(address, value); }

inline std::vector<int16_t> generate(OplEngine* e, int count) {
    std::vector<int16_t> out(static_cast<size_t>(count));
    e->generate(out.data(), count);
    return out;
}

// A carrier at full level from its first sample: TL 0, attack 15, decay 0, sustained, with a
// modulator that never leaves attack at counter 0 and so stays silent.
inline void setupPureCarrier(OplEngine* e, int channel, int multiple = 1) {
    const int o = slotOffsetTable[channel];
    write(e, 0x20 + o, 0x20 | multiple);
    write(e, 0x23 + o, 0x20 | multiple);
    write(e, 0x40 + o, 0x3F);
    write(e, 0x43 + o, 0x00);
    write(e, 0x60 + o, 0x00);
    write(e, 0x63 + o, 0xF0);
    write(e, 0x80 + o, 0x0F);
    write(e, 0x83 + o, 0x0F);
}

// Sign changes from negative to positive, zeros skipped: whole periods of a tone. stride 2 reads
// the left samples of interleaved pairs.
inline int risingCrossings(const std::vector<int16_t>& samples, size_t stride = 1) {
    int count = 0;
    int last = 0;
    for (size_t i = 0; i < samples.size(); i += stride) {
        if (samples[i] == 0) {
            continue;
        }
        const int sign = samples[i] > 0 ? 1 : -1;
        count += last < 0 && sign > 0;
        last = sign;
    }
    return count;
}

// FNV-1a over the samples' little-endian bytes, for pinning a rendered output.
inline uint64_t pcmHash(const std::vector<int16_t>& pcm) {
    Fnv1a hash;
    hash.addSamples(pcm.data(), pcm.size());
    return hash.value();
}

// The C standard's example generator, for register traffic that is the same on every build.
struct ScriptRandom {
    uint32_t state;
    uint32_t next() {
        state = state * 1103515245u + 12345u;
        return state >> 16;
    }
};

// The engine's bytes, for checking that a write changed nothing.
inline std::vector<unsigned char> snapshot(const OplEngine* e) {
    std::vector<unsigned char> bytes(sizeof(OplEngine));
    std::memcpy(bytes.data(), static_cast<const void*>(e), sizeof(OplEngine));
    return bytes;
}

}  // namespace quorv::test
