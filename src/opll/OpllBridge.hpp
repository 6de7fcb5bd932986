// OpllBridge: the YM2413 (OPLL) as the song player drives it.
//
// Placeholder until the YM2413 engine lands: it accepts every call and renders nothing (as a bridge
// without a synthesis engine does). The player calls init(44100, 3579533) once per song, reset()
// at every playback reset, writeAddress()/writeData() for the song's 0x05/0x06 commands, render()
// once per frame and release() when the song closes.
#pragma once

#include <cstdint>

namespace quorv {

class OpllBridge {
public:
    // rate: output rate in Hz; clock: chip clock in Hz.
    void init(uint32_t rate, uint32_t clock);
    void release();
    void reset();
    void writeAddress(uint8_t address);
    void writeData(uint8_t data);
    // Stores count pairs (equal left and right) into buffer[0 .. 2*count-1], overwriting them.
    // Without an engine the buffer is left untouched.
    void render(int16_t* buffer, uint32_t count);
};

}  // namespace quorv
