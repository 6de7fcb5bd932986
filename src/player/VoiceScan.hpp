// VoiceScan: the write target a song format's voice scan sends its register writes to, in place of
// a song's ChipSet, to learn which voices the song makes heard.
//
// It takes the same writes as ChipSet and, at every wait of at least one pair (where samples would
// be rendered), adds the voices each chip the song has written sounds right then: its state, not
// its writes, so a volume raised and lowered again between two waits sounds nothing. The SN76489
// is a real PsgChip; the YM2612 and the YM2413 are decoders of the registers that decide it
// (fm/FmVoiceDecoder.hpp, opll/OpllVoiceDecoder.hpp), which run no synthesis and leave the
// engines' process-wide tables alone.
#pragma once

#include <cstdint>

#include "fm/FmVoiceDecoder.hpp"
#include "opll/OpllVoiceDecoder.hpp"
#include "player/ChipSet.hpp"
#include "player/SongTypes.hpp"
#include "player/Voices.hpp"
#include "psg/PsgChip.hpp"

namespace quorv {

class VoiceScan {
public:
    // The chips as a song starts (ChipSet::reset).
    VoiceScan() {
        psg_.reset();
        for (const ChipSet::StartUpWrite& w : ChipSet::fmStartUpTable) {
            fm_.setReg(w.address, w.data);
        }
    }

    void fmWrite(uint32_t address, uint8_t data) { fmWriter().setReg(address, data); }
    // A DAC byte some pairs into a step: what sounds is looked at the waits, and a DAC byte changes
    // none of it, so it is taken at once.
    void fmDacAt(uint32_t, uint8_t data) { fmWrite(0x2A, data); }
    void psgWrite(uint8_t data) { psgWriter().write(data); }
    FmVoiceDecoder& fmWriter() {
        used_ |= kChipFm;
        return fm_;
    }
    PsgChip& psgWriter() {
        used_ |= kChipPsg;
        return psg_;
    }
    void psgStereo(uint8_t) { used_ |= kChipPsg; }
    void opllAddress(uint8_t address) { opll_.writeAddress(address); }
    void opllData(uint8_t data) {
        used_ |= kChipOpll;
        opll_.writeData(data);
    }

    // pairs of samples would be rendered here.
    void wait(uint64_t pairs) {
        if (pairs == 0) {
            return;
        }
        voices_ |= sounding();
        fm_.rendered();
    }
    // The voices (a song's voice bits) the chips the song has written sound now, as
    // ChipSet::soundingVoices reports them from the chips themselves.
    uint32_t sounding() const {
        return songVoices((used_ & kChipFm) != 0 ? fm_.soundingVoices() : 0u,
                          (used_ & kChipPsg) != 0 ? psg_.soundingVoices() : 0u,
                          (used_ & kChipOpll) != 0 ? opll_.soundingVoices() : 0u);
    }

    // The voices (a song's voice bits) heard so far.
    uint32_t voices() const { return voices_; }

private:
    FmVoiceDecoder fm_;
    PsgChip psg_;
    OpllVoiceDecoder opll_;
    uint32_t used_ = 0;
    uint32_t voices_ = 0;
};

}  // namespace quorv
