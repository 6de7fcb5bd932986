// ChipSnapshot: the complete state of one song's three chips, byte for byte, as a seek sees it
// when it replays register writes without synthesis.
//
// The seek takes one at some of the step boundaries it passes at one place of the loop section, a
// pass apart, and compares the chips with it at the next of those: when the state there equals
// the state at an earlier one, the passes in between form a cycle (the writes of a pass are a
// fixed function of the state they find), so whole cycles can be counted instead of replayed.
// The state is the chip objects as they lie in memory (their own pointers included, which stay
// put), the YM2413's OPL2 engine, the chip set's chip-used flags and the process-wide values
// register writes set (the YM2612 rate tables' ratio and LFO steps, the OPL2 phase mask and
// release rows). Two states that differ in any of those bytes count as different, so a false
// match is impossible; bytes that differ without mattering (padding) can only delay one.
//
// The YM2612's store of DAC bytes (its count and the bytes) is left out: while a seek skips
// steps the store only grows, each DAC byte going behind the last until the store is full, and
// nothing else the chips do depends on it. The seek works out what the counted passes add to it
// (see SongPlayer::foldLoopPasses), from the count the snapshot keeps.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fm/Ym2612Chip.hpp"
#include "fmopl/OplEngine.hpp"
#include "opll/OpllBridge.hpp"
#include "psg/PsgChip.hpp"

namespace quorv {

// The parts of a song's state a pass of register writes can change.
struct ChipState {
    const Ym2612Chip& fm;
    const PsgChip& psg;
    const OpllBridge& opll;
    uint32_t usedFlags;  // the player's fmUsed, psgUsed and opllUsed as bits 0-2
};

class ChipSnapshot {
public:
    void take(const ChipState& state);
    bool matches(const ChipState& state) const;
    // The YM2612's count of stored DAC bytes when the snapshot was taken.
    int32_t dacCount() const { return dacCount_; }

private:
    // Process-wide values that register writes set, copied together.
    struct SharedValues {
        uint32_t fmRatio;
        uint32_t lfoSteps[8];
        int32_t phaseMask;
        uint32_t percussiveRelease;  // words, so that the record has no padding to compare
        uint32_t sustainRelease;
    };
    static SharedValues shared();
    // Calls visit(bytes, size, store) for every region of the state and its room in the snapshot,
    // until visit returns false; returns whether every call returned true.
    template <typename Snapshot, typename Visit>
    static bool forEachRegion(Snapshot& snapshot, const ChipState& state, Visit&& visit);

    alignas(16) unsigned char fm_[sizeof(Ym2612Chip)];
    unsigned char psg_[sizeof(PsgChip)];
    unsigned char opll_[sizeof(OpllBridge)];
    unsigned char engine_[sizeof(OplEngine)];
    SharedValues shared_;
    uint32_t usedFlags_ = 0;
    int32_t dacCount_ = 0;
};

}  // namespace quorv
