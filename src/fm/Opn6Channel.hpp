// Opn6Channel: the six-channel FM part of the chip, its register decoder and its mixer.
//
// Holds the F-number latches and values (14-bit block/F-number words), pans (bit 1 left, bit 0
// right), the LFO rate and counter (bits 14..21 of lfoCounter are the LFO position), and the
// rate converter that turns the engine's internal rate (Hz) into the output rate. Converter
// times are in 1/16384 of an output sample: convStep is the length of one internal sample.
// mixFm renders the channels into a StereoAccumulator once per frame; register writes arrive
// between frames through setReg and take effect at the next mixFm. Slots 1 and 2 (status) and 4
// (reset) are implemented here; slot 5 (onInterrupt) does nothing.
#pragma once

#include <cstdint>

#include "common/FrameBuffer.hpp"
#include "fm/FmChannel.hpp"
#include "fm/OpnBase.hpp"

namespace quorv {

class Opn6Channel : public OpnBase {
public:
    void setStatus(uint32_t bits) override;
    void resetStatus(uint32_t bits) override;
    void reset() override;
    virtual void onInterrupt(bool /*asserted*/) {}

    // Chooses the internal rate and the converter step for a clock and output rate in Hz.
    void setRate(uint32_t clock, uint32_t rate, bool interp);
    // Bit k mutes channel k + 1; bits 6 and up go to the SSG block.
    void setChannelMask(uint32_t mask);
    // One register write, addr 0x000-0x1FF (port 1 at 0x100), data a byte.
    void setReg(uint32_t addr, uint32_t data);

    // Adds count output pairs of the FM channels into out, or nothing when none sounds.
    void mixFm(StereoAccumulator& out, uint32_t count);
    // mask: two bits per channel (sounding, uses the LFO), channel 1 at bits 0-1.
    void mixDirect(StereoAccumulator& out, uint32_t count, uint32_t mask);
    void mixInterpolated(StereoAccumulator& out, uint32_t count, uint32_t mask);

    int32_t carryLeft = 0;
    int32_t carryRight = 0;
    int32_t convPhase = 0x3FFF;
    int32_t convStep = 0;
    bool interpolate = false;
    int32_t reg29 = 0;
    uint8_t reg22 = 0;
    int32_t statusMask = 0;
    uint32_t lfoCounter = 0;
    uint32_t lfoStep = 0;
    uint32_t fnum[9] = {};
    uint8_t pan[6] = {};
    uint8_t fnumLatch[6] = {};
    uint8_t ch3FnumLatch[3] = {};
    FmChannel channels[6];

protected:
    Opn6Channel();
    ~Opn6Channel() = default;

private:
    // The channels one call renders, each with its pan bits (bit 1 left, bit 0 right).
    struct MixPlan {
        FmChannel* voices[6];
        uint8_t pans[6];
        int voiceCount;
    };
    // Internal samples one call can need: at most two per output sample, since the converter's
    // step is above half an output sample.
    static constexpr uint32_t kMaxInternalSamples = 2 * kFrameCapacity + 2;

    void buildPlan(MixPlan& plan, uint32_t mask);
    // n internal samples of the planned channels, summed by side and scaled by the master volume.
    template <bool Lfo>
    void renderInternal(const MixPlan& plan, uint32_t n, int32_t* left, int32_t* right);
    template <bool Lfo>
    void renderDirect(StereoAccumulator& out, uint32_t count, MixPlan& plan);
    template <bool Lfo>
    void renderInterpolated(StereoAccumulator& out, uint32_t count, MixPlan& plan);

    void writeLfo(uint32_t data);
    void writeKey(uint32_t data);
    void writeChannelRegister(uint32_t reg, uint32_t ch, uint32_t data, bool port0);
    void writeOperatorRegister(uint32_t reg, uint32_t ch, uint32_t data);
};

}  // namespace quorv
