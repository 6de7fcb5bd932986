// ChipTimers: the two timers of the chip, the root of the FM chip's class tree.
//
// The tree, root first: ChipTimers (the timers' registers), OpnBase (gain, rates, prescaler,
// status, SSG block), Opn6Channel (the six channels, the register decoder, the mixer) and
// Ym2612Chip (the DAC; what the player drives). This level declares the status hooks that the
// timer-control register calls, setStatus and resetStatus, which Opn6Channel implements.
//
// timerStep is one chip sample period (1 / the prescaled base rate in Hz) in 1/65536 of a
// microsecond; timer periods are whole numbers of those steps. Nothing advances the counts, so
// no timer ever overflows and timer A never keys the CSM channel; the bookkeeping is kept because
// the register writes are part of the chip's state, written by the register decoder.
#pragma once

#include <cstdint>

namespace quorv {

class ChipTimers {
public:
    ChipTimers(const ChipTimers&) = delete;
    ChipTimers& operator=(const ChipTimers&) = delete;

    virtual void setStatus(uint32_t bits) = 0;
    virtual void resetStatus(uint32_t bits) = 0;

    // addr 0x24 (high 8 bits of timer A) or 0x25 (low 2 bits).
    void setTimerA(uint32_t addr, uint32_t data);
    void setTimerB(uint32_t data);
    // 0x27: bits 0/1 load timers A/B, bits 4/5 clear status flags, bits 6-7 channel-3 mode.
    void setTimerControl(uint32_t data);
    // base: the prescaled chip sample rate in Hz.
    void setTimerBase(uint32_t base);

    uint8_t timerControl = 0;
    uint8_t timerARegs[2] = {};
    int32_t timerAPeriod = 0;
    int32_t timerACount = 0;
    int32_t timerBPeriod = 0;
    int32_t timerBCount = 0;
    int32_t timerStep = 0;

protected:
    ChipTimers() = default;
    ~ChipTimers() = default;
};

}  // namespace quorv
