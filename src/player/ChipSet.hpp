// ChipSet: the three chips of one song, the flags that say which of them the song has written,
// their stores and the mix of those stores into the pairs handed out.
//
// A song's interpreter (whatever its format) sends register writes through fmWrite, psgWrite,
// psgStereo, opllAddress and opllData between renders; each write marks its chip used (an address
// write alone does not). The player then calls render(pairs), pairs <= kFrameCapacity: each used
// chip renders that many pairs into its own store, and the stores are summed into the mix, which
// mix() can make again (a change of the chip mutes or the clamp takes effect on pairs already
// rendered). The YM2612's DAC spreads the bytes written since the last render evenly over the
// next render's pairs, or, when its timing is Held, holds each byte from the next render's first
// pair (or from the pair fmDacAt queues it at) until the next. All stores are allocated with the chips and
// never resized; rendering allocates nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "common/FrameBuffer.hpp"
#include "common/RandomState.hpp"
#include "fm/Ym2612Chip.hpp"
#include "opll/OpllBridge.hpp"
#include "player/ChipSnapshot.hpp"
#include "player/SongTypes.hpp"
#include "psg/PsgChip.hpp"

namespace quorv {

// The clocks a song's chips run at, in Hz, the YM2612 DAC's interpolation between bytes and its
// timing, the SN76489's kind, and a gain on the mix (16 fraction bits: 0x10000 leaves the mix as
// it is). The defaults are the GYM design's.
struct ChipClocks {
    uint32_t fm = 7670428;
    uint32_t psg = 3579533;
    uint32_t opll = 3579533;
    bool dacInterpolates = true;
    DacTiming dacTiming = DacTiming::Spread;
    PsgConfig psgConfig{};
    uint32_t mixGain = 0x10000;
};

class ChipSet {
public:
    // The YM2612's writes at every reset: register 0x29 as the chip powers up, the DAC at its
    // midpoint and switched off.
    struct StartUpWrite {
        uint32_t address;
        uint8_t data;
    };
    static constexpr StartUpWrite fmStartUpTable[] = {{0x29, 0x9F}, {0x2A, 0x80}, {0x2B, 0x00}};

    // ownRandom: the YM2413 rhythm noise draws from the set's own generator, started afresh at
    // every reset, instead of the process-wide one the module's songs share.
    explicit ChipSet(bool ownRandom) : ownRandom_(ownRandom) {}
    ~ChipSet() { release(); }
    ChipSet(const ChipSet&) = delete;
    ChipSet& operator=(const ChipSet&) = delete;

    // Creates and initialises the chips (the YM2612, the YM2413, the SN76489, in this order; the
    // first that cannot be had ends it with OutOfMemory).
    OpenError create(const ChipClocks& clocks);
    // New chips, initialised as create does, so that nothing a reset leaves (the rate converter's
    // phase, tone counters) survives; should one not be had, the old ones are initialised again.
    // The voice mask is kept.
    void recreate();
    // The chips in the order a closing song releases them.
    void release();
    bool holdsChips() const { return fm_ != nullptr; }

    // The chips as a song starts: reset, the YM2612's start-up writes, nothing used.
    void reset();
    // The YM2612's process-wide rate tables made this set's again.
    void claimSharedTables() { fm_->claimRateTables(); }

    // Register writes. address: 0x000-0x1FF, port 1 at 0x100.
    [[gnu::always_inline]] void fmWrite(uint32_t address, uint8_t data) { fmWriter().setReg(address, data); }
    [[gnu::always_inline]] void psgWrite(uint8_t data) { psgWriter().write(data); }
    // For a run of writes to one chip (its setReg or write), the chip marked used once: a DAC
    // stream's bytes then go to the chip without the set between them.
    Ym2612Chip& fmWriter() {
        fmUsed_ = true;
        return *fm_;
    }
    PsgChip& psgWriter() {
        psgUsed_ = true;
        return *psg_;
    }
    void psgStereo(uint8_t mask) {
        psgUsed_ = true;
        psg_->setStereo(mask);
    }
    // A DAC byte `at` pairs into the next render (a Held DAC's queue; Spread takes it at once).
    void fmDacAt(uint32_t at, uint8_t data) {
        fmUsed_ = true;
        fm_->queueDacByte(at, data);
    }
    // A seek is stepping through the song without rendering: a source may then take its DAC
    // streams' bytes once a wait (SongPlayer sets it around its seeks).
    void setSkipping(bool skipping) { skipping_ = skipping; }
    bool skipping() const { return skipping_; }
    // An address write alone does not make the YM2413 audible.
    void opllAddress(uint8_t address) { opll_->writeAddress(address); }
    void opllData(uint8_t data) {
        opllUsed_ = true;
        opll_->writeData(data);
    }

    // ChipMask bits of the chips written since the last reset (the chips being rendered).
    uint32_t chipsInUse() const {
        return (fmUsed_ ? kChipFm : 0u) | (psgUsed_ ? kChipPsg : 0u) | (opllUsed_ ? kChipOpll : 0u);
    }
    void clearChipsInUse() { fmUsed_ = psgUsed_ = opllUsed_ = false; }

    // Renders pairs (<= kFrameCapacity) of every used chip into its store and mixes them, the
    // mix shifted by the module fade's step (0: no fade).
    void render(uint32_t pairs, uint32_t fadeStep);
    // The mix of the stores again, for the mutes and the clamp set now.
    void mix();
    const int16_t* mixed() const { return frame_.samples; }

    // Chips (ChipMask bits) left out of the mix; they are still rendered so their time advances.
    void setMuted(uint32_t chips) { muted_ = chips; }
    // Saturate the sum of the chips to 16 bits instead of wrapping it.
    void setClamp(bool clamp) { clamp_ = clamp; }
    // Voices (a song's voice bits, player/Voices.hpp) left out of the mix from the next render on.
    void setVoiceMask(uint32_t voices);
    uint32_t voiceMask() const { return voiceMask_; }
    // The voices (a song's voice bits) the chips the song has written sound now, from their state.
    uint32_t soundingVoices() const;

    // The state a seek's fold compares (player/ChipSnapshot.hpp).
    ChipState state() const {
        return ChipState{*fm_, *psg_, *opll_,
                         (fmUsed_ ? 1u : 0u) | (psgUsed_ ? 2u : 0u) | (opllUsed_ ? 4u : 0u)};
    }
    // The DAC bytes of `cycles` more cycles of passes, the last of which took the YM2612's store
    // from `before` bytes to what it holds now (see ChipSnapshot).
    void repeatDacBytes(int32_t before, uint64_t cycles);

private:
    void initChips();

    ChipClocks clocks_{};
    std::unique_ptr<Ym2612Chip> fm_;
    std::unique_ptr<OpllBridge> opll_;
    std::unique_ptr<PsgChip> psg_;
    bool fmUsed_ = false;
    bool psgUsed_ = false;
    bool opllUsed_ = false;

    uint32_t muted_ = 0;
    bool clamp_ = false;
    bool skipping_ = false;
    uint32_t voiceMask_ = 0;
    bool ownRandom_ = false;
    RandomState random_{};

    uint32_t mixedPairs_ = 0;  // pairs, chips (ChipMask bits) and fade step of the stores' render
    uint32_t mixedChips_ = 0;
    uint32_t mixedFadeStep_ = 0;

    FrameBuffer frame_{};              // the mix being handed out
    FrameBuffer opllStore_{};          // the YM2413's pairs of the last render
    FrameBuffer psgStore_{};           // the SN76489's pairs of the last render
    StereoAccumulator accumulator_{};  // the YM2612's 32-bit pairs
};

}  // namespace quorv
