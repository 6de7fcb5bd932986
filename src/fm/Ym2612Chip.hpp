// Ym2612Chip: the YM2612 FM synthesizer as the song player drives it.
//
// The player constructs it, calls init(ClockHz{7670428}, RateHz{44100}, true), reset() followed by its three
// start-up writes, setReg() for each register write of the song (port 1 at +0x100) between
// frames, and mix() once per rendered frame (or once per run of pairs between two writes). mix
// adds the DAC and then the FM channels into the player's StereoAccumulator (signed 32-bit
// pairs). The FM channels give the same pairs whether a run is mixed in one call or in pieces.
// The DAC (registers 0x2A and 0x2B) replaces channel 6's fourth operator; its bytes are unsigned,
// 0x80 = silence. Its timing is the song's (setDacTiming): by default a frame's bytes are
// buffered as they arrive and spread evenly over the frame's output pairs when it is mixed, the
// last byte held while no new one comes; with DacTiming::Held a byte is the DAC's value from the
// next pair mixed on, until the next byte, as a song that times its writes to the sample wants.
// Such a song can be mixed in runs between its writes, or, cheaper, in longer mixes with its DAC
// bytes queued at their pairs (queueDacByte), since the FM channels' cost is mostly per mix.
// The last level of the tree: it names channel 3 the CSM channel, overrides reset (the channels'
// reset, then the DAC's state) and owns the DAC buffer, freed by its virtual destructor.
#pragma once

#include <cstdint>

#include "common/FrameBuffer.hpp"
#include "common/Hertz.hpp"
#include "fm/Opn6Channel.hpp"

namespace quorv {

// How the DAC's bytes meet the output pairs. Spread: the bytes written since the last mix are
// spread evenly over its pairs, and switching the DAC off acts at the end of the next mix (the
// GYM player's DAC). Held: every byte holds from the next pair mixed on (or from the pair it is
// queued at), until the next one, and the DAC's switch acts at the next mix's first pair.
enum class DacTiming : uint8_t { Spread, Held };

class Ym2612Chip : public Opn6Channel {
public:
    static constexpr int32_t kDacBufferSize = 8193;  // entry 0 = held value, then the frame's bytes
    static constexpr int32_t kDacMaxBytes = kDacBufferSize - 1;
    static constexpr uint32_t kDacQueueCapacity = 1024;

    Ym2612Chip();
    virtual ~Ym2612Chip();

    // Sets the chip up for a clock and output rate and resets it; always returns true.
    bool init(ClockHz clock, RateHz outputRate, bool interpolate);
    void reset() override;
    // address 0x000-0x1FF: port 0 at 0x000, port 1 at 0x100; data is the register byte.
    // Always inlined, so that the song player's interpreter runs through it without a call.
    // DAC bytes, which streaming songs write by the thousand a second, are tested for first.
    [[gnu::always_inline]] void setReg(uint32_t address, uint32_t data) {
        address &= 0x1FF;
        if (address == 0x02A) {
            writeDacByte(data & 0xFF);
            return;
        }
        applyRoute(registerRouteTable[address], data & 0xFF, [this](RegisterAction action, uint32_t byte) {
            if (action == RegisterAction::DacByte) {
                writeDacByte(byte);
            } else {
                writeDacControl(byte);
            }
        });
    }
    // Adds count output pairs (count <= kFrameCapacity) into out: the DAC first, then FM.
    void mix(StereoAccumulator& out, uint32_t count);

    void mixDac(StereoAccumulator& out, uint32_t count);
    // Kept by resets and init; DacTiming::Spread after construction. Queued bytes take effect at
    // once, the last one holding.
    void setDacTiming(DacTiming timing);
    DacTiming dacTiming() const { return dacHeld ? DacTiming::Held : DacTiming::Spread; }
    // Held timing: byte becomes the DAC's value at pair `at` counted from the first pair of the
    // next mix (a later mix when `at` is beyond that mix's pairs), as if written between two mixes
    // there. Bytes are queued in rising order of `at`; one at the same pair as the last replaces
    // it, and one at an earlier pair (a new stretch of the song, after writes that were never
    // mixed) first makes the queued ones take effect at once, the last one holding. A register
    // write of 0x2A is a byte at pair 0. Past kDacQueueCapacity bytes the queue takes effect at
    // once as well. `at` may reach many mixes ahead: no time passes for the chip between mixes,
    // and a mix moves no queued byte. With the spread timing a queued byte joins the next mix's
    // bytes as a write does.
    void queueDacByte(uint32_t at, uint32_t byte);
    uint32_t dacQueued() const { return dacQueueEnd_ - dacQueueHead_; }
    // level in half-decibel steps: 0 gives gain 4095; above 20 counts as 20.
    void setDacVolume(int32_t level);
    // Voices left out of the mix from the next mix on: bit k (0..5) FM channel k + 1, bit 6 the
    // DAC. A muted voice runs exactly as a heard one (phases, envelopes, feedback, the DAC's
    // bytes and held value), so unmuting resumes it where it would have been, sample for
    // sample. No reset or register write changes the mask. While the DAC is on it takes channel
    // 6's place: channel 6's fourth operator is silent, so bit 5 has no audible effect unless
    // channel 6's algorithm (4-7) has carriers besides its fourth operator, and bit 6 mutes the
    // DAC's output.
    void setVoiceMask(uint32_t muted) {
        setMutedChannels(muted);
        dacMuted = (muted & 0x40) != 0;
    }

    // The voices (setVoiceMask's bits) that sound now: the channels with a key down, the DAC
    // while it is on (fm/FmVoiceDecoder.hpp works the same out from register writes alone).
    uint32_t soundingVoices() const;

    uint8_t* dacBuffer = nullptr;
    int32_t dacCount = 0;
    bool dacOn = false;
    bool dacOffPending = false;
    int32_t dacGain = 0;
    int32_t dacGainBase = 256;
    bool dacMuted = false;
    bool dacHeld = false;     // DacTiming::Held
    uint8_t dacLevel = 0x80;  // the held timing's byte, kept while the DAC is off

private:
    // Bytes are buffered whether the DAC is on or off; beyond 8192 in a frame they are dropped.
    void writeDacByte(uint32_t data) {
        if (dacHeld) {
            if (dacQueueEnd_ == 0) {
                dacLevel = static_cast<uint8_t>(data);
            } else {
                queueDacByte(0, data);
            }
            return;
        }
        if (dacBuffer != nullptr && dacCount < kDacMaxBytes) {
            ++dacCount;
            dacBuffer[dacCount] = static_cast<uint8_t>(data);
        }
    }
    void writeDacControl(uint32_t data);
    void mixHeldDac(int32_t* samples, uint32_t count, int32_t leftMask, int32_t rightMask);
    // The waiting entries moved to the front of the queue, their pairs counted from the next mix.
    void rebaseDacQueue();

    // The held timing's queue, in the chip's own bytes so that a snapshot of the chip holds it:
    // entries head .. end - 1 are waiting, each at pair dacQueueAt_ - dacQueueClock_ of the next
    // mix (rising) with its byte; the clock counts the pairs mixed since the queue was last empty.
    uint32_t dacQueueHead_ = 0;
    uint32_t dacQueueEnd_ = 0;
    uint32_t dacQueueClock_ = 0;
    uint32_t dacQueueAt_[kDacQueueCapacity] = {};
    uint8_t dacQueueByte_[kDacQueueCapacity] = {};
};

}  // namespace quorv
