// OplEngine::generate: the per-sample loop of the OPL2 engine.
//
// Each sample steps both oscillators, every generated slot's envelope and phase, sums the
// channels (and the rhythm section when rhythm mode is on) into mixSum and clips it to 16 bits.
// Whether rhythm mode is on is decided once per call, so the sample loop is specialised on it.

#include "common/ProcessRandom.hpp"
#include "fmopl/OplEngine.hpp"
#include "fmopl/OplSharedTables.hpp"

namespace quorv {

namespace {

constexpr uint32_t silentLevel = 4095;

// The tables and process-wide values a call reads, fetched once per call.
struct Lookup {
    const int32_t* attenuation;
    const int32_t* waves;
    const int32_t* curve;
    uint32_t mask;

    // The slot's waveform at phase p and attenuation level, as a signed output value.
    int32_t wave(const OplSlot& s, uint32_t p, uint32_t level) const {
        const int32_t offset = waves[s.waveform * OplSharedTables::wavePositions + ((p >> 13) & mask)];
        return attenuation[offset + static_cast<int32_t>(level)];
    }

    // Attenuation of the slot for this sample; silentLevel or more means silent.
    uint32_t level(const OplSlot& s, uint32_t am) const {
        const uint32_t tremolo = s.tremoloOn != 0 ? am : 0;
        return tremolo + static_cast<uint32_t>(curve[s.egCounter >> 16]) + static_cast<uint32_t>(s.scaledLevel);
    }
};

void envelopeStep(OplSlot& s) {
    s.egCounter += s.egStep;
    if (s.egCounter < s.egTarget) {
        return;
    }
    switch (s.egPhase) {
    case OplEgPhase::Attack:
        s.egPhase = OplEgPhase::Decay;
        s.egCounter = envDecayStart;
        s.egTarget = s.sustainLevel;
        s.egStep = s.decayStep;
        break;
    case OplEgPhase::Decay:
        s.egCounter = s.sustainLevel;
        s.egTarget = envOff;
        s.egPhase = OplEgPhase::Sustain;
        s.egStep = s.sustainedType != 0 ? 0 : s.releaseStep;
        break;
    default:
        // Sustain and Release end parked at envOff, keeping their phase.
        s.egCounter = envOff;
        s.egTarget = envOffLimit;
        s.egStep = 0;
        break;
    }
}

// x scaled by the pitch oscillator factor vib (1/256 units), modulo 2^32.
uint32_t vibratoStep(uint32_t x, uint32_t vib) { return (x * vib) >> 8; }

void advance(OplSlot& s, uint32_t vib) {
    s.phasePos += s.vibratoOn != 0 ? vibratoStep(s.phaseInc, vib) : s.phaseInc;
}

// The modulator of a channel: its output into sums[sink], with the feedback history kept.
// A silent modulator shifts a 0 into the history and does not advance.
void runModulator(const Lookup& t, OplChannel& ch, uint32_t am, uint32_t vib, int32_t& sink) {
    OplSlot& m = ch.slots[0];
    envelopeStep(m);
    const uint32_t e = t.level(m, am);
    if (e >= silentLevel) {
        ch.modulatorHistory[1] = ch.modulatorHistory[0];
        ch.modulatorHistory[0] = 0;
        return;
    }
    advance(m, vib);
    if (ch.feedbackShift != 0) {
        const int32_t f = (ch.modulatorHistory[0] + ch.modulatorHistory[1]) >> ch.feedbackShift;
        ch.modulatorHistory[1] = ch.modulatorHistory[0];
        const int32_t v = t.wave(m, m.phasePos + static_cast<uint32_t>(f), e);
        ch.modulatorHistory[0] = v;
        sink += v;
    } else {
        sink += t.wave(m, m.phasePos, e);
    }
}

// The rhythm section on channels 6-8, added into mixSum.
void runRhythm(const Lookup& t, OplEngine& en, uint32_t am, uint32_t vib, int32_t& mix) {
    OplChannel& bassDrum = en.channelTable[6];
    OplChannel& hatSnare = en.channelTable[7];
    OplChannel& tomCymbal = en.channelTable[8];
    OplSlot& bd2 = bassDrum.slots[1];
    OplSlot& hh = hatSnare.slots[0];
    OplSlot& sd = hatSnare.slots[1];
    OplSlot& tom = tomCymbal.slots[0];
    OplSlot& cy = tomCymbal.slots[1];

    const uint32_t noise = (ProcessRandom::next() & 1) * 256;

    // The bass drum's modulator always modulates, whatever the connection bit says.
    int32_t phaseMod = 0;
    runModulator(t, bassDrum, am, vib, phaseMod);
    envelopeStep(bd2);
    const uint32_t eBd = t.level(bd2, am);
    if (eBd < silentLevel) {
        advance(bd2, vib);
        mix += 2 * t.wave(bd2, static_cast<uint32_t>(phaseMod) + bd2.phasePos, eBd);
    }

    envelopeStep(hh);
    const uint32_t eHh = t.level(hh, am) + noise;
    envelopeStep(sd);
    const uint32_t eSd = t.level(sd, am) + noise;
    envelopeStep(tom);
    const uint32_t eTom = t.level(tom, am);
    envelopeStep(cy);
    const uint32_t eCy = t.level(cy, am);

    // The hi-hat, snare and cymbal phases run every sample, sounding or not.
    hh.phasePos += hh.vibratoOn != 0 ? (hh.phaseInc * vib * 2) >> 8 : 2 * hh.phaseInc;
    const uint32_t snareInc = static_cast<uint32_t>(hatSnare.baseInc);
    sd.phasePos += sd.vibratoOn != 0 ? (snareInc * vib * 8) >> 8 : 8 * snareInc;
    advance(tom, vib);
    const uint32_t cymbalInc = static_cast<uint32_t>(tomCymbal.baseInc);
    cy.phasePos += cy.vibratoOn != 0 ? (cymbalInc * vib * 48) >> 8 : 48 * cymbalInc;

    const uint32_t tone = static_cast<uint32_t>(t.wave(cy, cy.phasePos, noise));

    if (eSd < silentLevel) {
        mix += 8 * t.wave(hh, hh.phasePos, eSd);
    }
    if (eTom < silentLevel) {
        mix += 2 * t.wave(tom, tom.phasePos, eTom);
    }
    if (eCy < silentLevel) {
        mix += 2 * t.wave(sd, sd.phasePos + tone, eCy);
    }
    if (eHh < silentLevel) {
        mix += 2 * t.wave(sd, sd.phasePos + tone, eHh);
    }
}

template <bool rhythm>
void generateSamples(OplEngine& en, int16_t* out, int count) {
    const Lookup t{OplSharedTables::attenuationTable, OplSharedTables::waveTable, OplSharedTables::envelopeCurve,
                   static_cast<uint32_t>(OplEngine::phaseMask)};
    const int32_t* tremolo = OplSharedTables::tremoloTable + en.tremoloDepth;
    const int32_t* vibrato = OplSharedTables::vibratoTable + en.vibratoDepth;
    const uint32_t tremoloInc = en.tremoloInc;
    const uint32_t vibratoInc = en.vibratoInc;
    uint32_t tremoloPos = en.tremoloPos;
    uint32_t vibratoPos = en.vibratoPos;
    constexpr int melodicChannels = rhythm ? 6 : 9;

    for (int i = 0; i < count; ++i) {
        tremoloPos += tremoloInc;
        const uint32_t am = static_cast<uint32_t>(tremolo[tremoloPos >> 23]);
        vibratoPos += vibratoInc;
        const uint32_t vib = static_cast<uint32_t>(vibrato[vibratoPos >> 23]);

        int32_t sums[2] = {0, 0};  // indexed by OplSink
        for (int c = 0; c < melodicChannels; ++c) {
            OplChannel& ch = en.channelTable[c];
            sums[OplChannel::phaseModSum] = 0;
            runModulator(t, ch, am, vib, sums[ch.modulatorSink]);
            OplSlot& car = ch.slots[1];
            envelopeStep(car);
            const uint32_t e = t.level(car, am);
            if (e < silentLevel) {
                advance(car, vib);
                sums[OplChannel::mixSum] += t.wave(car, static_cast<uint32_t>(sums[OplChannel::phaseModSum]) + car.phasePos, e);
            }
        }
        if constexpr (rhythm) {
            runRhythm(t, en, am, vib, sums[OplChannel::mixSum]);
        }

        int32_t s = sums[OplChannel::mixSum];
        s = s < -0x10000000 ? -0x10000000 : s;
        s = s > 0x0FFFE000 ? 0x0FFFE000 : s;
        out[i] = static_cast<int16_t>(s >> 13);
    }
    en.tremoloPos = tremoloPos;
    en.vibratoPos = vibratoPos;
}

}  // namespace

void OplEngine::generate(OplEngine* engine, int16_t* out, int count) {
    if (count <= 0) {
        return;
    }
    if ((engine->rhythmReg & 0x20) != 0) {
        generateSamples<true>(*engine, out, count);
    } else {
        generateSamples<false>(*engine, out, count);
    }
}

}  // namespace quorv
