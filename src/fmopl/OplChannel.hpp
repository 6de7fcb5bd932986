// OplChannel: a two-operator channel of the OPL2 engine (slot 0 modulator, slot 1 carrier).
//
// The frequency register holds the block in bits 10-12 and the 10-bit F-number below it; the
// derived key code, base phase increment and key-scaled attenuation are refreshed by
// OplEngine::writeRegister whenever it changes.
#pragma once

#include <cstdint>

#include "fmopl/OplSlot.hpp"

namespace quorv {

struct OplChannel {
    // The per-sample accumulators a slot's output can go to.
    enum Sink : uint8_t {
        phaseModSum = 0,  // the carrier's phase offset
        mixSum = 1,       // the output
    };

    OplSlot slots[2];
    uint8_t additive;       // connection bit: 1 = both slots reach the output
    uint8_t feedbackShift;  // 0 = no feedback, else 9 - feedback level (2..8)
    uint8_t modulatorSink;  // Sink
    uint8_t carrierSink;    // always mixSum
    int32_t modulatorHistory[2];  // the modulator's last two outputs, newest first
    int32_t frequencyReg;   // 13 bits: block in 10-12, F-number in 0-9
    uint8_t keyCode;        // frequencyReg >> 9
    int32_t baseInc;        // phase increment before the multiple
    int32_t keyScaleLevel;  // keyScaleTable[frequencyReg >> 6]
    uint8_t keyOn;          // key bit last written through 0xB0-0xB8
};

}  // namespace quorv
