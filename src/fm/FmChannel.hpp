// FmChannel: one of the six four-operator voices of the YM2612.
//
// Operators 1..4 are combined through four buses: operator 1 writes bus 0,
// buses 1..3 start each sample at 0, and operators 2, 3 and 4 read their modulation bus (modInput)
// and add to their output bus (outBus) as the selected algorithm routes them. Each algorithm has
// its own block loop with its row of FmTables::algorithmRouting a constant, so the buses live in
// locals and the sample loop never looks at the algorithm. A sample is a signed
// 32-bit linear value (up to 4 * 524160 in magnitude). The chip forwards channel register
// writes here; its mixer calls prepare once per block and then calcBlock for the block's
// internal samples of each channel that prepare reported as sounding.
#pragma once

#include <cstdint>

#include "fm/FmOperator.hpp"

namespace quorv {

class FmChannel {
public:
    FmChannel();
    FmChannel(const FmChannel&) = delete;
    FmChannel& operator=(const FmChannel&) = delete;

    void reset();
    // value: F-number in bits 0..10, block in bits 11..13.
    // The value is decoded once and stored into the four operators written out.
    void setFNum(uint32_t value) {
        const int32_t shiftedFnum = FmOperator::fnumBlockOf(value);
        const int32_t code = FmOperator::keyCodeOf(value);
        operators[0].setFNumDecoded(shiftedFnum, code);
        operators[1].setFNumDecoded(shiftedFnum, code);
        operators[2].setFNumDecoded(shiftedFnum, code);
        operators[3].setFNumDecoded(shiftedFnum, code);
    }
    void setFeedback(uint32_t fb);
    void setAlgorithm(uint32_t alg);
    void setLfoSense(uint32_t v);
    // Bit 0 keys operator 1 ... bit 3 operator 4; a clear bit keys that operator off.
    void keyControl(uint32_t mask);

    // Brings every operator's derived values up to date; bit 0 of the result says the channel
    // is sounding, bit 1 that its LFO sensitivity asks for the LFO path.
    uint32_t prepare();

    // One sample, without and with the LFO: one-sample blocks, kept as the steps the tests check
    // the block loops' runs against (the mixer itself renders whole blocks).
    int32_t calc();
    // Reads FmTables::lfoPmPosition and FmTables::lfoAmPosition for this sample.
    int32_t calcLfo();
    // n samples into out[0..n-1], stored there (add false) or added to what is there with
    // wrap-around (add true), as n calls of calc (Lfo false) or calcLfo (Lfo true) would give
    // them; with Lfo, pmPositions[i] and amPositions[i] are the LFO positions of sample i.
    // Returns the last sample (0 when n is 0). Adding in the sample loop, which waits on table
    // reads, lets the mixer sum its channels without a pass of its own.
    template <bool Lfo>
    int32_t calcBlock(int32_t* out, uint32_t n, bool add, const uint8_t* pmPositions,
                      const uint8_t* amPositions);

private:
    template <bool Lfo, int Algorithm>
    int32_t calcAlgorithm(int32_t* out, uint32_t n, bool add, const uint8_t* pmPositions,
                          const uint8_t* amPositions);

public:

    int32_t feedbackShift = 31;
    uint8_t algorithm = 0;
    const int32_t* pmRow = nullptr;
    FmOperator operators[4];
};

}  // namespace quorv
