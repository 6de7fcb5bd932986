// OpnBase: the chip-level state common to the FM chips of this family, below the timers.
//
// Holds the FM master gain (1/16384 units, 16384 = unity), the clock and rates in Hz, the status
// flags, the prescaler and the SSG register block. Selecting a prescaler rebuilds the
// process-wide rate values: the FM tables' ratio of operator updates per internal sample (8.8
// fixed point) and lfoStepTable, the LFO phase step per rate code. It declares reset, which
// each level below overrides, calling its base's.
#pragma once

#include <cstdint>

#include "fm/ChipTimers.hpp"
#include "fm/FmChannel.hpp"
#include "fm/SsgBlock.hpp"

namespace quorv {

class OpnBase : public ChipTimers {
public:
    static constexpr uint8_t kNoPrescaler = 0xFF;

    virtual void reset();

    // p = 0, 1 or 2; re-selecting the current prescaler does nothing.
    void setPrescaler(uint32_t p);
    // Makes the process-wide rate values this chip's again, should another chip's prescaler (or
    // an open, which selects prescaler 0) have rebuilt them since. Building them for the prescaler
    // they already serve changes nothing, so it costs a few divisions then.
    void claimRateTables() {
        if (prescaler != kNoPrescaler) {
            selectPrescaler(prescaler);
        }
    }
    // level in half-decibel steps: 0 is unity, -192 or less silences, above 20 counts as 20.
    void setVolume(int32_t level);

    // Process-wide: LFO phase step per internal sample for rate codes 0..7.
    static inline uint32_t lfoStepTable[8] = {};

    int32_t volume = 0;
    uint32_t clockHalf = 0;
    uint32_t internalRate = 0;
    uint32_t outputRate = 0;
    int32_t status = 0;
    FmChannel* csmChannel = nullptr;
    uint8_t prescaler = kNoPrescaler;
    SsgBlock ssg;

protected:
    OpnBase() = default;
    ~OpnBase() = default;

    // Selects p and rebuilds the rate-dependent values even when p is already selected.
    void selectPrescaler(uint32_t p);
    // Re-selects the current prescaler (0 if none yet), forcing a rebuild.
    void reselectPrescaler();
};

}  // namespace quorv
