// Opn6Channel: the six-channel FM part of the chip, its register decoder and its mixer.
//
// Holds the F-number latches and values (14-bit block/F-number words), pans (bit 1 left, bit 0
// right), the LFO rate and counter (bits 14..21 of lfoCounter are the LFO position), and the
// rate converter that turns the engine's internal rate (Hz) into the output rate. Converter
// times are in 1/16384 of an output sample: convStep is the length of one internal sample.
// mixFm renders the channels into a StereoAccumulator once per frame; register writes arrive
// between frames through setReg and take effect at the next mixFm. It implements setStatus and
// resetStatus (the status flags) and overrides reset, which writes 0 to every register.
#pragma once

#include <array>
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

    // Chooses the internal rate and the converter step for a clock and output rate in Hz.
    void setRate(uint32_t clock, uint32_t rate, bool interp);
    // Bit k mutes channel k + 1; bits 6 and up go to the SSG block.
    void setChannelMask(uint32_t mask);
    // Bit k (0..5) leaves channel k + 1 out of the mix from the next mixFm on; the channel is
    // computed all the same (unlike setChannelMask, which silences its operators), so unmuting
    // it resumes it where it would have been. No reset or register write changes the mask.
    // The converter's carry into the next pair is formed again under the new mask, so that the
    // first pair of the next mix is the one an unchanged mask would give.
    void setMutedChannels(uint32_t bits) { mutedChannels = bits & 0x3F; }
    // What a write to one address does: the decoder looks the address up once and then acts.
    enum class RegisterAction : uint8_t {
        Ignore,
        SsgRegister,
        Lfo,
        TimerA,
        TimerB,
        TimerControl,
        Key,
        Reg29,
        Prescaler,
        DacByte,  // 0x2A and 0x2B belong to the DAC, which this class leaves to the chip
        DacControl,
        DetuneMultiple,
        TotalLevel,
        KeyScaleAttack,
        AmDecay,
        SustainRate,
        SustainRelease,
        SsgEg,
        FnumLow,
        FnumLatch,
        Ch3FnumLow,
        Ch3FnumLatch,
        FeedbackAlgorithm,
        PanLfo,
    };
    // channel 0..5; index: the operator (channel * 4 + operator 0..3), the channel-3 special
    // F-number (0..2), the timer-A byte, the prescaler or the SSG register, as the action needs.
    // Four bytes, so an entry is one load.
    struct RegisterRoute {
        RegisterAction action;
        uint8_t channel;
        uint8_t index;
        uint8_t padding;
    };
    // Indexed by address 0x000-0x1FF.
    static const std::array<RegisterRoute, 512> registerRouteTable;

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
    uint32_t mutedChannels = 0;  // bit k: channel k + 1 is left out of the sides' sums
    // What the carry was formed from: the mask, each channel's part of the last internal sample
    // on each side (0 for a side its pan leaves out or a channel not rendered), the master
    // volume, and that sample's weight in the pair before (the carry has 16384 - weight).
    uint32_t carriedMutedChannels = 0;
    int32_t lastLeftParts[6] = {};
    int32_t lastRightParts[6] = {};
    int32_t carriedVolume = 0;
    int32_t carriedWeight = 0;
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
    // channels[n / 4].operators[n % 4] for n = 0..23, so that the decoder reaches an operator
    // with one load.
    FmOperator* operatorAt[24] = {};
    // The channel that bits 0..2 of the key register name: 0-2 are channels 1-3, 4-6 channels
    // 4-6, and 3 and 7 none (null).
    FmChannel* keyChannelAt[8] = {};

protected:
    Opn6Channel();
    ~Opn6Channel() = default;

    // One register write, addr 0x000-0x1FF (port 1 at 0x100), data a byte, with the DAC's
    // registers ignored: the reset's writes of 0, none of which is the DAC's. What the player
    // writes goes through Ym2612Chip::setReg, which hides this one.
    void setReg(uint32_t addr, uint32_t data) {
        applyRoute(registerRouteTable[addr & 0x1FF], data, [](RegisterAction, uint32_t) {});
    }

    // Carries out one register write as its route says. The body is the register decoder in
    // fm/Opn6Registers.inl (included below), always inlined so that the song player's
    // interpreter runs through one dispatch on the action to the operator setters without a
    // call. The DAC's registers go to writeDac(action, data): this class has no DAC.
    template <typename DacWriter>
    [[gnu::always_inline]] void applyRoute(RegisterRoute route, uint32_t data, DacWriter&& writeDac);
    // In CSM mode (register 0x27 bit 7) timer A keys the CSM channel, and a total-level write
    // to that channel's operators waits in the operator's latch until its next attack.
    bool csmLatchesTotalLevel(uint32_t channel) const {
        return (timerControl & 0x80) != 0 && &channels[channel] == csmChannel;
    }

private:
    // The channels one call renders, each with its pan bits (bit 1 left, bit 0 right) and the
    // sides it is heard on (none when muted).
    struct MixPlan {
        FmChannel* voices[6];
        uint8_t pans[6];
        uint8_t heard[6];
        int voiceCount;
    };
    // Internal samples one call can need: at most two per output sample, since the converter's
    // step is above half an output sample.
    static constexpr uint32_t kMaxInternalSamples = 2 * kFrameCapacity + 2;

    void buildPlan(MixPlan& plan, uint32_t mask);
    // The carry of the last mix formed again from its parts, under the current mask.
    void recarry();
    // n internal samples of the planned channels, summed by side and scaled by the master volume.
    template <bool Lfo>
    void renderInternal(const MixPlan& plan, uint32_t n, int32_t* left, int32_t* right);
    template <bool Lfo>
    void renderDirect(StereoAccumulator& out, uint32_t count, MixPlan& plan);
    template <bool Lfo>
    void renderInterpolated(StereoAccumulator& out, uint32_t count, MixPlan& plan);
    template <bool Lfo>
    void renderInterpolatedGeneral(StereoAccumulator& out, uint32_t count, MixPlan& plan);

    // Turning the LFO on or off restarts its counter.
    void writeLfo(uint32_t data) {
        if ((data ^ reg22) & 8) {
            lfoCounter = 0;
        }
        reg22 = static_cast<uint8_t>(data);
        lfoStep = (data & 8) ? lfoStepTable[data & 7] : 0;
    }
    void writeKey(uint32_t data) {
        if (FmChannel* channel = keyChannelAt[data & 7]) {
            channel->keyControl(data >> 4);
        }
    }
};

}  // namespace quorv

#include "fm/Opn6Registers.inl"
