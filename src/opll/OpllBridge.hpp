// OpllBridge: the YM2413 (OPLL) as the song player drives it, synthesized by an OplEngine.
//
// The bridge keeps the YM2413 register state the translation needs (per-channel registers, the
// 19 instrument patches of the built-in PatchSet, the rhythm register) and turns every YM2413
// register write into OPL2 register writes. The player calls init(ClockHz{3579533},
// RateHz{44100}) once per song, reset() whenever playback restarts, writeAddress()/writeData() for
// the song's YM2413 commands (between frames), render() once per frame and release() when the
// song closes. When the engine cannot be created the bridge stays usable and silent: data writes,
// resets and renders do nothing.
// Levels are OPL2 total levels (0.75 dB steps); YM2413 volumes are 3 dB steps.
// setVoiceMask and setRandom may be called at any time, before or after init; the bridge keeps
// both settings and hands them to every engine it creates.
#pragma once

#include <cstdint>

#include "common/Hertz.hpp"
#include "common/RandomState.hpp"
#include "fmopl/OplEngine.hpp"
#include "opll/PatchSet.hpp"

namespace quorv {

struct OpllChannelRegs {
    uint8_t fnumLow;   // register 0x10 + channel: F-number bits 0-7
    uint8_t blockKey;  // 0x20 + channel: bit 0 F-number bit 8, 1-3 block, 4 key, 5 sustain
    uint8_t instVol;   // 0x30 + channel: instrument in bits 4-7, volume attenuation in bits 0-3
    // The loaded patch's level codes, biased by 128 (see levelClamp), and KSL bits (6-7).
    uint8_t modLevelCode;
    uint8_t carLevelCode;
    uint8_t modKsl;
    uint8_t carKsl;
};

class OpllBridge {
public:
    OpllBridge() = default;
    ~OpllBridge();
    OpllBridge(const OpllBridge&) = delete;
    OpllBridge& operator=(const OpllBridge&) = delete;

    // Loads the built-in instrument set, creates the engine and resets it.
    void init(ClockHz clock, RateHz rate);
    void release();
    void reset();
    void writeAddress(uint8_t value);
    void writeData(uint8_t value);
    // Stores count pairs (equal left and right) into buffer[0 .. 2*count-1], overwriting them;
    // beyond a frame's capacity the engine's mono samples pass through buffer[count .. 2*count-1]
    // first.
    // Without an engine the buffer is left untouched.
    void render(int16_t* buffer, uint32_t count);
    // Voices left out of the output from the next render on, still generated: bits 0-8 melodic
    // channels 1-9 (while rhythm mode is on, channels 7-9 are the drums and bits 6-8 do
    // nothing), bits 9-13 bass drum, snare drum, tom-tom, top cymbal, hi-hat. The engine clips its
    // sum; a muted voice is left out of the sum before the clip.
    void setVoiceMask(uint32_t muted);
    // The generator the rhythm noise draws from; null selects the process-wide one. The state
    // must outlive the bridge's renders.
    void setRandom(RandomState* state);
    // The voices (setVoiceMask's bits) that sound now: the channels the engine has keyed, the
    // drums rhythm mode plays (opll/OpllVoiceDecoder.hpp works the same out from writes alone).
    uint32_t soundingVoices() const;

    // The register translation; address bits 6-7 are ignored.
    void writeRegister(uint8_t address, uint8_t value);
    void loadPatch(int channel, int patch);
    void applyLevels(int channel);
    void applyFrequency(int channel);

    // A biased level code to an OPL2 total level: 0 below 128, code - 128 up to 191, then 63.
    static uint8_t levelClamp(unsigned code);

    OplEngine* engine = nullptr;
    OpllChannelRegs channelRegs[9] = {};
    OpllPatch patchTable[kOpllPatchCount] = {};
    uint8_t latchedAddress = 0;
    uint8_t rhythmControl = 0;
    uint32_t voiceMask = 0;
    RandomState* random = nullptr;  // null: the process-wide generator
    // True from a reset until the bridge next takes a write or renders. A reset leaves the same
    // bytes when it finds the state a reset left, so then it does nothing (the player resets right
    // after init). Writes made straight to the engine bypass it.
    bool resetHolds = false;

private:
    bool rhythmOn() const { return (rhythmControl & 0x20) != 0; }
    void writeRhythmControl(uint8_t value);
};

}  // namespace quorv
