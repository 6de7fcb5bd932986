// SsgBlock: the square-wave generator's register file that sits beside the YM2612's FM part.
//
// Port-0 addresses 0x00-0x0F are kept here as they are written, together with the clock (Hz)
// and output rate the chip hands over at every prescaler selection, a volume and a channel
// mask. Nothing renders this block: its writes never reach the output, and storing them is all
// the rest of the chip relies on.
#pragma once

#include <cstdint>

namespace quorv {

class SsgBlock {
public:
    SsgBlock() { reset(); }

    // Registers 0..13 to 0, then 0xFF to registers 7, 14 and 15.
    void reset();
    void write(uint32_t reg, uint32_t data);
    void setClock(uint32_t clockHz, uint32_t outputRate);
    void setVolume(int32_t level) { volume = level; }
    void setChannelMask(uint32_t mask) { channelMask = mask; }

    uint8_t regs[16] = {};
    uint32_t clock = 0;
    uint32_t rate = 0;
    int32_t volume = 0;
    uint32_t channelMask = 0;
};

}  // namespace quorv
