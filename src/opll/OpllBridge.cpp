#include "opll/OpllBridge.hpp"

#include "common/FrameBuffer.hpp"
#include "common/ProcessRandom.hpp"
#include "opll/BuiltinPatchSet.hpp"
#include "opll/OpllVoiceDecoder.hpp"

namespace quorv {

namespace {

// OPL2 slot-register offsets of the YM2413 channels: the modulator here, the carrier at +3.
constexpr int slotOffsetTable[9] = {0, 1, 2, 8, 9, 10, 16, 17, 18};

// The rhythm instruments of channels 6, 7 and 8.
constexpr int rhythmPatchTable[3] = {16, 17, 18};

}  // namespace

OpllBridge::~OpllBridge() { release(); }

void OpllBridge::init(ClockHz clock, RateHz rate) {
    release();
    PatchSet::load(patchTable, builtinPatchSet);
    engine = OplEngine::create(1, clock, rate);
    resetHolds = false;
    if (engine != nullptr) {
        setVoiceMask(voiceMask);
        setRandom(random);
        reset();
    }
}

void OpllBridge::release() {
    if (engine != nullptr) {
        OplEngine::destroy(engine);
        engine = nullptr;
    }
}

void OpllBridge::reset() {
    if (engine == nullptr || resetHolds) {
        return;
    }
    engine->reset();
    for (OpllChannelRegs& r : channelRegs) {
        r = OpllChannelRegs{};
    }
    for (int a = 0x00; a <= 0xFF; ++a) {
        engine->writeRegister(a, 0);
    }
    latchedAddress = 0;
    rhythmControl = 0;
    engine->writeRegister(0xBD, 0);
    // Waveform selection on, so that the patches' half-sine bits take effect.
    engine->writeRegister(0x01, 0x20);
    for (int r = 0x00; r <= 0x3F; ++r) {
        writeRegister(static_cast<uint8_t>(r), 0);
    }
    resetHolds = true;
}

uint32_t OpllBridge::soundingVoices() const {
    if (engine == nullptr) {
        return 0;
    }
    uint32_t keyed = 0;
    for (uint32_t ch = 0; ch < 9; ++ch) {
        keyed |= engine->channelTable[ch].keyOn != 0 ? 1u << ch : 0u;
    }
    return OpllVoiceDecoder::voicesOf(keyed, rhythmControl);
}

void OpllBridge::setVoiceMask(uint32_t muted) {
    voiceMask = muted;
    if (engine != nullptr) {
        engine->mutedVoices = muted;
    }
}

void OpllBridge::setRandom(RandomState* state) {
    random = state;
    if (engine != nullptr) {
        engine->random = state != nullptr ? state : &ProcessRandom::shared();
    }
}

void OpllBridge::writeAddress(uint8_t value) {
    latchedAddress = value;
    resetHolds = false;
}

void OpllBridge::writeData(uint8_t value) {
    if (engine != nullptr) {
        writeRegister(latchedAddress, value);
    }
}

void OpllBridge::render(int16_t* buffer, uint32_t count) {
    if (engine == nullptr || count == 0) {
        return;
    }
    resetHolds = false;
    if (count <= kFrameCapacity) {
        // A frame is generated apart from the pairs, so that the copy to both sides runs as
        // one loop the compiler vectorises.
        int16_t mono[kFrameCapacity];
        engine->generate(mono, static_cast<int>(count));
        for (uint32_t i = 0; i < count; ++i) {
            buffer[2 * i] = mono[i];
            buffer[2 * i + 1] = mono[i];
        }
        return;
    }
    int16_t* mono = buffer + count;
    engine->generate(mono, static_cast<int>(count));
    // Ascending: pair i is written after mono sample i (the one it overlaps last) was read.
    for (uint32_t i = 0; i < count; ++i) {
        const int16_t v = mono[i];
        buffer[2 * i] = v;
        buffer[2 * i + 1] = v;
    }
}

// The register decoder: each YM2413 write becomes OPL2 writes. Register map (channel rows:
// +0..+8 are channels 1-9; address bits 6-7 are ignored, so 40-FF repeat 00-3F):
//
//   addr     bits      field                 drives
//   00, 01   xxxxxxxx  user instrument       modulator, carrier: tremolo, vibrato, sustained type,
//                                            key scale rate, multiple (OPL2 20-35 of the channel)
//   02       xxxxxxxx  user instrument       modulator key scale level and total level
//   03       xx------  user instrument       carrier key scale level
//   03       ---xx---  user instrument       carrier, modulator half-sine waveform
//   03       -----xxx  user instrument       modulator feedback
//   04, 05   xxxxxxxx  user instrument       modulator, carrier attack and decay rates
//   06, 07   xxxxxxxx  user instrument       modulator, carrier sustain level and release rate
//                                            (a channel playing it takes a change at its next
//                                            write to 30-38)
//   0E       --x-----  rhythm mode           channels 7-9 load the drum instruments and play drums
//   0E       ---xxxxx  drum keys             bass drum, snare, tom-tom, cymbal, hi-hat (OPL2 BD)
//   10-18    xxxxxxxx  F-number low          the channel's pitch (OPL2 A0-A8, B0-B8)
//   20-28    --x-----  sustain               the carrier's key-off release at the sustain rate
//   20-28    ---x----  key                   keys the channel on or off (not a drum channel's)
//   20-28    ----xxx-  block                 the octave
//   20-28    -------x  F-number high         the channel's pitch
//   30-38    xxxx----  instrument            loads patch 0-15 into the channel's slots; in rhythm
//                                            mode 37 and 38 hold the hi-hat and tom-tom volumes
//   30-38    ----xxxx  volume                the carrier's level, 3 dB steps
// Every other address is ignored.
void OpllBridge::writeRegister(uint8_t address, uint8_t value) {
    resetHolds = false;
    const int a = address & 0x3F;
    const int ch = a & 0x0F;
    switch (a & 0x38) {
    case 0x00:
        // The user instrument; channels playing it take the change at their next 0x30 write.
        patchTable[0].bytes[a & 7] = value;
        break;
    case 0x08:
        if (a == 0x0E) {
            writeRhythmControl(value);
        }
        break;
    case 0x10:
    case 0x18:
        if (ch < 9) {
            channelRegs[ch].fnumLow = value;
            applyFrequency(ch);
        }
        break;
    case 0x20:
    case 0x28:
        if (ch < 9) {
            channelRegs[ch].blockKey = value;
            applyFrequency(ch);
        }
        break;
    default:  // 0x30, 0x38
        if (ch < 9) {
            channelRegs[ch].instVol = value;
            applyLevels(ch);
        }
        break;
    }
}

void OpllBridge::writeRhythmControl(uint8_t value) {
    const bool switchedOn = (value & 0x20) != 0 && !rhythmOn();
    rhythmControl = value;
    if (switchedOn) {
        // The frequency writes drop the melodic key bits of channels 6-8, keying their notes off.
        for (int ch = 6; ch < 9; ++ch) {
            loadPatch(ch, rhythmPatchTable[ch - 6]);
            applyLevels(ch);
            applyFrequency(ch);
        }
    }
    // A YM2413 drum sounds while rhythm mode is on and its bit is set; the engine keys drums on
    // changed bits only and keeps them while its rhythm mode is off. So the engine is given no
    // drum bits while rhythm mode is off, and before its rhythm mode goes off every drum is keyed
    // off: a drum bit written with rhythm mode off, then rhythm mode on, restarts the drum.
    const int want = rhythmOn() ? rhythmControl & 0x3F : 0;
    if ((want & 0x20) == 0 && (engine->rhythmReg & 0x20) != 0) {
        engine->writeRegister(0xBD, 0x20);
    }
    engine->writeRegister(0xBD, want);
}

void OpllBridge::applyFrequency(int ch) {
    resetHolds = false;
    const OpllChannelRegs& r = channelRegs[ch];
    const int x = r.blockKey * 256 + r.fnumLow;
    // The drum channels are keyed through 0xBD in rhythm mode: their key bit is dropped.
    const int keep = (rhythmOn() && ch >= 6) ? 0x5F : 0x7F;
    engine->writeRegister(0xA0 + ch, (x & 0x7F) * 2);
    engine->writeRegister(0xB0 + ch, (x >> 7) & keep);
}

void OpllBridge::loadPatch(int ch, int patch) {
    resetHolds = false;
    const uint8_t* p = patchTable[patch].bytes;
    const int o = slotOffsetTable[ch];
    engine->writeRegister(0x20 + o, p[0]);
    engine->writeRegister(0x23 + o, p[1]);
    engine->writeRegister(0x60 + o, p[4]);
    engine->writeRegister(0x63 + o, p[5]);
    engine->writeRegister(0x80 + o, p[6]);
    engine->writeRegister(0x83 + o, p[7]);
    engine->writeRegister(0xE0 + o, (p[3] >> 3) & 1);
    engine->writeRegister(0xE3 + o, (p[3] >> 4) & 1);
    engine->writeRegister(0xC0 + ch, (p[3] & 7) * 2);
    OpllChannelRegs& r = channelRegs[ch];
    r.modLevelCode = static_cast<uint8_t>((p[8] ^ 0x80) + (p[2] & 0x3F));
    r.carLevelCode = static_cast<uint8_t>(p[9] ^ 0x80);
    r.modKsl = p[2] & 0xC0;
    r.carKsl = p[3] & 0xC0;
}

uint8_t OpllBridge::levelClamp(unsigned code) {
    if (code < 128) {
        return 0;
    }
    return code > 191 ? 63 : static_cast<uint8_t>(code & 0x3F);
}

void OpllBridge::applyLevels(int ch) {
    resetHolds = false;
    OpllChannelRegs& r = channelRegs[ch];
    const unsigned vol = r.instVol & 0x0Fu;
    const unsigned hi = r.instVol >> 4u;
    // In rhythm mode channels 6-8 keep their drum patches; 7 and 8 carry a second drum volume
    // (hi-hat, tom-tom) in the high nibble. Otherwise every 0x30-0x38 write reloads the instrument.
    const bool drum = rhythmOn() && ch >= 6;
    if (!drum) {
        loadPatch(ch, static_cast<int>(hi));
    }
    unsigned mod = r.modLevelCode;
    if (drum && ch >= 7) {
        mod += hi * 4;
    }
    const unsigned car = r.carLevelCode + vol * 4;
    const int o = slotOffsetTable[ch];
    engine->writeRegister(0x40 + o, r.modKsl | levelClamp(mod));
    engine->writeRegister(0x43 + o, r.carKsl | levelClamp(car));
}

}  // namespace quorv
