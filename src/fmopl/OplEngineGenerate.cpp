// OplEngine::generate: the per-sample loop of the OPL2 engine.
//
// Each sample steps both oscillators, every generated slot's envelope and phase, sums the
// channels (and the rhythm section when rhythm mode is on) into mixSum (here mix[i], one per
// sample of the block) and clips it to 16 bits. Whether rhythm mode is on is decided once per
// call.
//
// The work is done a block of samples at a time, in passes that each keep little state: the
// oscillator values (and the rhythm noise) of the block; every slot's envelope, giving its level
// at each sample; each channel's phases and waveforms through the block; the clip. A slot's
// envelope depends on nothing but its own registers, and the channels' sums are exact integers
// that cannot overflow, so working slot by slot and channel by channel gives every sample the
// same envelope levels, phases and mixSum as working sample by sample. A channel whose two slots
// sound at every sample of a block takes a pass that tests no level.
//
// A muted channel is generated as any other but adds into a block of its own that nothing reads;
// a muted drum's term is masked out of the drums' sum. Both are chosen once per call.

#include <algorithm>

#include "fmopl/OplEngine.hpp"
#include "fmopl/OplSharedTables.hpp"

namespace quorv {

namespace {

constexpr uint32_t kSilentLevel = 4095;
constexpr int kBlockSamples = 256;

// The tables and process-wide values a call reads, fetched once per call.
struct Lookup {
    const int32_t* attenuation;
    const int32_t* curve;
    uint32_t mask;
    // The waveform rows, read as pointers: a pass then addresses each of its two rows from a
    // base of its own.
    const int32_t* rows[OplSharedTables::kWaveformCount];

    // The waveform row of a slot.
    const int32_t* row(const OplSlot& s) const {
        return rows[s.waveform & (OplSharedTables::kWaveformCount - 1)];
    }
    // A waveform row at phase p and attenuation level, as a signed output value. Row entries
    // and the levels looked up are small and not negative, so the index is summed unsigned.
    int32_t wave(const int32_t* row, uint32_t p, uint32_t level) const {
        return attenuation[static_cast<uint32_t>(row[(p >> 13) & mask]) + level];
    }
};

// The values of each sample of a block that every slot reads.
struct BlockInputs {
    uint32_t am[kBlockSamples];     // tremoloTable entry
    uint32_t vib[kBlockSamples];    // vibratoTable entry
    uint32_t noise[kBlockSamples];  // rhythm mode: 0 or 256 from the engine's generator
    uint32_t amBound;              // at least the block's largest am entry
    int vibSpans;                  // the spans of samples through which vib holds one entry
    int vibSpanEnds[kBlockSamples];  // each span's end (its last sample + 1), in order
};

// The envelope transition of a slot whose counter reached its target. The overshoot is dropped.
void envelopeTransition(OplSlot& s) {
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

// What the levels of a slot's block say: Silent, the slot is silent at every sample and its
// levels are not to be read; Mixed, written; Sounding, written and below kSilentLevel at every
// sample.
enum class SlotBlock : uint8_t { Silent, Mixed, Sounding };

// The slot's envelope through n samples: level[i] is its attenuation at sample i (tremolo
// included), kSilentLevel or more meaning silent. Silent when the envelope cannot move and its
// level is silent before tremolo (which only adds attenuation).
//
// Between two envelope transitions the counter only adds its step, so the samples before the
// next transition are counted first and run without a test; in the linear part of the curve
// (from envDecayStart on) the level is the counter's integer part less 4096, with no lookup. A
// block's levels fall through the attack and rise after it, so the highest is at one of its
// ends; with the block's tremolo bound added, that tells whether the slot sounds throughout
// (with margin more added to every level: the drums' noise).
SlotBlock slotLevels(const Lookup& t, OplSlot& s, const BlockInputs& in, uint32_t* level, int n,
                     uint32_t margin = 0) {
    int32_t counter = s.egCounter;
    int32_t step = s.egStep;
    int32_t target = s.egTarget;
    const auto scaled = static_cast<uint32_t>(s.scaledLevel);
    const uint32_t tremoloBound = (s.tremoloOn != 0 ? in.amBound : 0u) + margin;
    if (step == 0 && counter < target) {
        const uint32_t held = static_cast<uint32_t>(t.curve[counter >> 16]) + scaled;
        if (held >= kSilentLevel) {
            return SlotBlock::Silent;
        }
        if (s.tremoloOn != 0) {
            for (int i = 0; i < n; ++i) {
                level[i] = held + in.am[i];
            }
        } else {
#pragma GCC unroll 4
            for (int i = 0; i < n; ++i) {
                level[i] = held;
            }
        }
        return held + tremoloBound < kSilentLevel ? SlotBlock::Sounding : SlotBlock::Mixed;
    }
    const auto transition = [&s, &counter, &step, &target] {
        s.egCounter = counter;
        envelopeTransition(s);
        counter = s.egCounter;
        step = s.egStep;
        target = s.egTarget;
    };
    bool ordered = true;  // no negative step met: the highest level is at an end of the block
    // Without an attack the levels only rise through the block, so the first is the lowest.
    const bool rising = s.egPhase != OplEgPhase::Attack;
    int i = 0;
    while (i < n) {
        if (step == 0 && counter < target) {
            // Held from here on.
            const uint32_t held = static_cast<uint32_t>(t.curve[counter >> 16]) + scaled;
            for (; i < n; ++i) {
                level[i] = held;
            }
            break;
        }
        if (step < 0) {
            ordered = false;
            for (; i < n; ++i) {
                counter += step;
                if (counter >= target) {
                    transition();
                }
                level[i] = static_cast<uint32_t>(t.curve[counter >> 16]) + scaled;
            }
            break;
        }
        // The steps that keep the counter below its target, then the one that reaches it.
        const int64_t below = counter < target ? (int64_t{target} - counter - 1) / step : 0;
        const int end = i + static_cast<int>(std::min<int64_t>(below, n - i));
        if (counter >= envDecayStart && target <= envOff) {
#pragma GCC unroll 4
            for (int k = i; k < end; ++k) {
                counter += step;
                level[k] = static_cast<uint32_t>((counter >> 16) - (envDecayStart >> 16)) + scaled;
            }
        } else {
            for (int k = i; k < end; ++k) {
                counter += step;
                level[k] = static_cast<uint32_t>(t.curve[counter >> 16]) + scaled;
            }
        }
        i = end;
        if (i == n) {
            break;
        }
        counter += step;
        transition();
        level[i] = static_cast<uint32_t>(t.curve[counter >> 16]) + scaled;
        ++i;
    }
    s.egCounter = counter;
    if (ordered && rising && level[0] >= kSilentLevel) {
        // Silent at every sample, tremolo or not: what a slot whose envelope cannot move gives.
        return SlotBlock::Silent;
    }
    const uint32_t highest = std::max(level[0], level[n - 1]);
    if (s.tremoloOn != 0) {
        for (int k = 0; k < n; ++k) {
            level[k] += in.am[k];
        }
    }
    return ordered && highest + tremoloBound < kSilentLevel ? SlotBlock::Sounding : SlotBlock::Mixed;
}

// The slot's phase increment for a sample: with vibrato, (x * vib) >> 8 modulo 2^32.
template <bool Vibrato>
uint32_t increment(uint32_t x, uint32_t vib) {
    if constexpr (Vibrato) {
        return (x * vib) >> 8;
    } else {
        return x;
    }
}

// A channel's values that a pass works on in locals; store() puts the changing ones back.
struct PassState {
    struct Values {
        const int32_t* modRow;
        const int32_t* carRow;
        uint32_t modInc;
        uint32_t carInc;
        uint32_t modPhase;
        uint32_t carPhase;
        int32_t h0;  // the modulator's last two outputs, newest first
        int32_t h1;
        int32_t feedbackShift;
    };
    PassState(const Lookup& t, OplChannel& channel)
        : ch(channel),
          values{t.row(channel.slots[0]), t.row(channel.slots[1]), channel.slots[0].phaseInc,
                 channel.slots[1].phaseInc, channel.slots[0].phasePos, channel.slots[1].phasePos,
                 channel.modulatorHistory[0], channel.modulatorHistory[1], channel.feedbackShift} {}
    void store() const {
        ch.slots[0].phasePos = values.modPhase;
        ch.slots[1].phasePos = values.carPhase;
        ch.modulatorHistory[0] = values.h0;
        ch.modulatorHistory[1] = values.h1;
    }
    OplChannel& ch;
    Values values;
};

// Which paths a channel pass takes; fixed for the block.
struct ChannelPlan {
    bool modulatorOn;  // false: silent at every sample (levels not computed)
    bool carrierOn;
};

// One two-slot channel through a block. Drum (the bass drum): the modulator always modulates and
// the carrier counts twice. Otherwise the modulator goes where the connection bit sends it.
// A silent modulator shifts a 0 into the feedback history and keeps its phase; a silent carrier
// keeps its phase.
template <bool ModVibrato, bool CarVibrato, bool Feedback, bool Additive, bool Drum>
void channelPass(const Lookup& t, OplChannel& ch, const BlockInputs& in, const uint32_t* levels,
                 ChannelPlan plan, int32_t* mix, int n) {
    const uint32_t* modLevel = levels;
    const uint32_t* carLevel = levels + kBlockSamples;
    PassState st(t, ch);
    auto& [modRow, carRow, modInc, carInc, modPhase, carPhase, h0, h1, feedbackShift] = st.values;
    if (!plan.modulatorOn) {
        // Silent throughout: the history fills with zeros and the carrier is unmodulated.
        for (int i = 0; i < n && i < 2; ++i) {
            h1 = h0;
            h0 = 0;
        }
        if (plan.carrierOn) {
            for (int i = 0; i < n; ++i) {
                const uint32_t e = carLevel[i];
                if (e < kSilentLevel) {
                    carPhase += increment<CarVibrato>(carInc, in.vib[i]);
                    const int32_t v = t.wave(carRow, carPhase, e);
                    mix[i] += Drum ? 2 * v : v;
                }
            }
        }
    } else {
        for (int i = 0; i < n; ++i) {
            int32_t v = 0;
            const uint32_t em = modLevel[i];
            if (em >= kSilentLevel) {
                h1 = h0;
                h0 = 0;
            } else {
                modPhase += increment<ModVibrato>(modInc, in.vib[i]);
                if constexpr (Feedback) {
                    const int32_t f = (h0 + h1) >> feedbackShift;
                    h1 = h0;
                    v = t.wave(modRow, modPhase + static_cast<uint32_t>(f), em);
                    h0 = v;
                } else {
                    v = t.wave(modRow, modPhase, em);
                }
            }
            const bool toOutput = Additive && !Drum;
            int32_t sum = toOutput ? v : 0;
            if (plan.carrierOn) {
                const uint32_t ec = carLevel[i];
                if (ec < kSilentLevel) {
                    carPhase += increment<CarVibrato>(carInc, in.vib[i]);
                    const uint32_t modulation = toOutput ? 0u : static_cast<uint32_t>(v);
                    const int32_t out = t.wave(carRow, modulation + carPhase, ec);
                    sum += Drum ? 2 * out : out;
                }
            }
            mix[i] += sum;
        }
    }
    st.store();
}

// channelPass for a block in which both slots sound at every sample: no sample tests a level,
// and the phases advance at every sample.
template <bool ModVibrato, bool CarVibrato, bool Feedback, bool Additive, bool Drum>
void audiblePass(const Lookup& t, OplChannel& ch, const BlockInputs& in, const uint32_t* levels, ChannelPlan,
                 int32_t* mix, int n) {
    // One base for both slots' levels, so that the loop steps one index through them.
    const uint32_t* modLevel = levels;
    const uint32_t* carLevel = levels + kBlockSamples;
    // Everything the loop reads besides the blocks, in locals: the stores to mix cannot change them.
    const Lookup local = t;
    PassState st(local, ch);
    const int32_t* modRow = st.values.modRow;
    const int32_t* carRow = st.values.carRow;
    uint32_t modPhase = st.values.modPhase;
    uint32_t carPhase = st.values.carPhase;
    int32_t h0 = st.values.h0;
    int32_t h1 = st.values.h1;
    const int32_t feedbackShift = st.values.feedbackShift;
    constexpr bool toOutput = Additive && !Drum;
    // Samples from .. to - 1, the phases advancing by modStep and carStep at each.
    const auto run = [&](int from, int to, uint32_t modStep, uint32_t carStep) {
        for (int i = from; i < to; ++i) {
            modPhase += modStep;
            int32_t v;
            if constexpr (Feedback) {
                const int32_t f = (h0 + h1) >> feedbackShift;
                h1 = h0;
                v = local.wave(modRow, modPhase + static_cast<uint32_t>(f), modLevel[i]);
                h0 = v;
            } else {
                v = local.wave(modRow, modPhase, modLevel[i]);
            }
            carPhase += carStep;
            const uint32_t modulation = toOutput ? 0u : static_cast<uint32_t>(v);
            const int32_t out = local.wave(carRow, modulation + carPhase, carLevel[i]);
            mix[i] += (toOutput ? v : 0) + (Drum ? 2 * out : out);
        }
    };
    const uint32_t modInc = st.values.modInc;
    const uint32_t carInc = st.values.carInc;
    if constexpr (ModVibrato || CarVibrato) {
        // The vibrato entry holds through each of the block's spans, and so do the increments.
        int from = 0;
        for (int k = 0; k < in.vibSpans; ++k) {
            const int to = in.vibSpanEnds[k];
            const uint32_t vib = in.vib[from];
            run(from, to, increment<ModVibrato>(modInc, vib), increment<CarVibrato>(carInc, vib));
            from = to;
        }
    } else {
        run(0, n, modInc, carInc);
    }
    st.values.modPhase = modPhase;
    st.values.carPhase = carPhase;
    st.values.h0 = h0;
    st.values.h1 = h1;
    st.store();
}

// The pass for a block: audiblePass when both slots sound throughout, channelPass otherwise.
template <bool Audible, bool ModVibrato, bool CarVibrato, bool Feedback, bool Additive, bool Drum>
void runPass(const Lookup& t, OplChannel& ch, const BlockInputs& in, const uint32_t* levels, ChannelPlan plan,
             int32_t* mix, int n) {
    if constexpr (Audible) {
        audiblePass<ModVibrato, CarVibrato, Feedback, Additive, Drum>(t, ch, in, levels, plan, mix, n);
    } else {
        channelPass<ModVibrato, CarVibrato, Feedback, Additive, Drum>(t, ch, in, levels, plan, mix, n);
    }
}

// levels: the modulator's block of levels, then the carrier's (kBlockSamples each).
using Pass = void (*)(const Lookup&, OplChannel&, const BlockInputs&, const uint32_t*, ChannelPlan, int32_t*,
                      int);

// Indexed by modulator vibrato, carrier vibrato, feedback, connection (bits 3..0).
template <bool Audible, bool Drum>
constexpr Pass passTable[16] = {
    runPass<Audible, false, false, false, false, Drum>, runPass<Audible, false, false, false, true, Drum>,
    runPass<Audible, false, false, true, false, Drum>,  runPass<Audible, false, false, true, true, Drum>,
    runPass<Audible, false, true, false, false, Drum>,  runPass<Audible, false, true, false, true, Drum>,
    runPass<Audible, false, true, true, false, Drum>,   runPass<Audible, false, true, true, true, Drum>,
    runPass<Audible, true, false, false, false, Drum>,  runPass<Audible, true, false, false, true, Drum>,
    runPass<Audible, true, false, true, false, Drum>,   runPass<Audible, true, false, true, true, Drum>,
    runPass<Audible, true, true, false, false, Drum>,   runPass<Audible, true, true, false, true, Drum>,
    runPass<Audible, true, true, true, false, Drum>,    runPass<Audible, true, true, true, true, Drum>,
};

// Always inlined into generateSamples, which runs it for every channel of every block.
template <bool Drum>
[[gnu::always_inline]] inline void runChannel(const Lookup& t, OplChannel& ch, const BlockInputs& in,
                                              int32_t* mix, int n) {
    uint32_t levels[2 * kBlockSamples];
    const SlotBlock mod = slotLevels(t, ch.slots[0], in, levels, n);
    const SlotBlock car = slotLevels(t, ch.slots[1], in, levels + kBlockSamples, n);
    const ChannelPlan plan{mod != SlotBlock::Silent, car != SlotBlock::Silent};
    if (!plan.modulatorOn && !plan.carrierOn) {
        // Only the history moves: it fills with zeros.
        for (int i = 0; i < n && i < 2; ++i) {
            ch.modulatorHistory[1] = ch.modulatorHistory[0];
            ch.modulatorHistory[0] = 0;
        }
        return;
    }
    const unsigned index = (ch.slots[0].vibratoOn != 0 ? 8u : 0u) | (ch.slots[1].vibratoOn != 0 ? 4u : 0u) |
                           (ch.feedbackShift != 0 ? 2u : 0u) |
                           (ch.modulatorSink == OplChannel::mixSum ? 1u : 0u);
    const bool audible = mod == SlotBlock::Sounding && car == SlotBlock::Sounding;
    (audible ? passTable<true, Drum> : passTable<false, Drum>)[index](t, ch, in, levels, plan, mix, n);
}

// Bits of OplEngine::mutedVoices.
constexpr uint32_t kBassDrumBit = 1u << 9;
constexpr uint32_t kSnareBit = 1u << 10;
constexpr uint32_t kTomBit = 1u << 11;
constexpr uint32_t kCymbalBit = 1u << 12;
constexpr uint32_t kHiHatBit = 1u << 13;
constexpr uint32_t kDrumBits = kSnareBit | kTomBit | kCymbalBit | kHiHatBit;

// All ones to keep a voice's term, 0 to leave it out; without Masked every term is kept.
template <bool Masked>
int32_t keepMask(uint32_t muted, uint32_t bit) {
    return Masked && (muted & bit) != 0 ? 0 : -1;
}

// phases[i]: a drum slot's phase after sample i's advance, by inc (the slot's increment times its
// drum's multiple, modulo 2^32) or, with vibrato, by (inc * vib) >> 8; returns the last.
uint32_t drumPhases(uint32_t* phases, uint32_t phase, uint32_t inc, bool vibrato, const uint32_t* vib,
                    int n) {
    if (vibrato) {
        for (int i = 0; i < n; ++i) {
            phase += (inc * vib[i]) >> 8;
            phases[i] = phase;
        }
    } else {
#pragma GCC unroll 4
        for (int i = 0; i < n; ++i) {
            phase += inc;
            phases[i] = phase;
        }
    }
    return phase;
}

// A block of the rhythm section as soundingDrums reads it, each array in the order hi-hat, snare,
// tom-tom, cymbal.
struct DrumArrays {
    uint32_t levels[4][kBlockSamples];
    uint32_t phases[4][kBlockSamples];
};

struct DrumBlock {
    const DrumArrays* arrays;  // one base for all eight blocks
    const int32_t* rows[4];
    int32_t keeps[4];  // all ones to keep the drum's term, 0 when it is muted
    const uint32_t* noise;
    int32_t* mix;
    int n;
};

// The drums' sums of a block in which each drum sounds at every sample (true) or at none.
// Masked: the terms are masked by their keeps; otherwise every term is kept.
template <bool Snare, bool Tom, bool Cymbal, bool HiHat, bool Masked>
void soundingDrums(const Lookup& t, const DrumBlock& b) {
    const Lookup local = t;
    const DrumBlock d = b;
    const auto& levels = d.arrays->levels;
    const auto& phases = d.arrays->phases;
    const auto keep = [&d](int32_t term, int k) { return Masked ? term & d.keeps[k] : term; };
    for (int i = 0; i < d.n; ++i) {
        const uint32_t noise = d.noise[i];
        int32_t sum = 0;
        // Snare: the hi-hat slot's waveform and phase with the snare slot's level.
        if constexpr (Snare) {
            sum += keep(8 * local.wave(d.rows[0], phases[0][i], levels[1][i] + noise), 1);
        }
        if constexpr (Tom) {
            sum += keep(2 * local.wave(d.rows[2], phases[2][i], levels[2][i]), 2);
        }
        if constexpr (Cymbal || HiHat) {
            // Cymbal and hi-hat: the snare slot's waveform and phase, offset by the cymbal's tone.
            const auto tone = static_cast<uint32_t>(local.wave(d.rows[3], phases[3][i], noise));
            if constexpr (Cymbal) {
                sum += keep(2 * local.wave(d.rows[1], phases[1][i] + tone, levels[3][i]), 3);
            }
            if constexpr (HiHat) {
                sum += keep(2 * local.wave(d.rows[1], phases[1][i] + tone, levels[0][i] + noise), 0);
            }
        }
        d.mix[i] += sum;
    }
}

using DrumSums = void (*)(const Lookup&, const DrumBlock&);

// Indexed by snare, tom-tom, cymbal, hi-hat (bits 3..0).
template <bool Masked>
constexpr DrumSums soundingDrumsTable[16] = {
    soundingDrums<false, false, false, false, Masked>, soundingDrums<false, false, false, true, Masked>,
    soundingDrums<false, false, true, false, Masked>,  soundingDrums<false, false, true, true, Masked>,
    soundingDrums<false, true, false, false, Masked>,  soundingDrums<false, true, false, true, Masked>,
    soundingDrums<false, true, true, false, Masked>,   soundingDrums<false, true, true, true, Masked>,
    soundingDrums<true, false, false, false, Masked>,  soundingDrums<true, false, false, true, Masked>,
    soundingDrums<true, false, true, false, Masked>,   soundingDrums<true, false, true, true, Masked>,
    soundingDrums<true, true, false, false, Masked>,   soundingDrums<true, true, false, true, Masked>,
    soundingDrums<true, true, true, false, Masked>,    soundingDrums<true, true, true, true, Masked>,
};

// The hi-hat, snare, tom-tom and cymbal of the rhythm section through a block, added into mix.
// Masked: some of them are muted (bits of muted); their phases and envelopes run all the same.
template <bool Masked>
void runDrums(const Lookup& t, OplEngine& en, const BlockInputs& in, int32_t* mix, int n, uint32_t muted) {
    OplChannel& hatSnare = en.channelTable[7];
    OplChannel& tomCymbal = en.channelTable[8];
    OplSlot& hh = hatSnare.slots[0];
    OplSlot& sd = hatSnare.slots[1];
    OplSlot& tom = tomCymbal.slots[0];
    OplSlot& cy = tomCymbal.slots[1];

    DrumArrays arrays;
    uint32_t* hhLevel = arrays.levels[0];
    uint32_t* sdLevel = arrays.levels[1];
    uint32_t* tomLevel = arrays.levels[2];
    uint32_t* cyLevel = arrays.levels[3];
    // The snare and hi-hat levels carry the noise too: up to 256 more.
    const SlotBlock hhBlock = slotLevels(t, hh, in, hhLevel, n, 256);
    const SlotBlock sdBlock = slotLevels(t, sd, in, sdLevel, n, 256);
    const SlotBlock tomBlock = slotLevels(t, tom, in, tomLevel, n);
    const SlotBlock cyBlock = slotLevels(t, cy, in, cyLevel, n);
    const bool hhOn = hhBlock != SlotBlock::Silent;
    const bool sdOn = sdBlock != SlotBlock::Silent;
    const bool tomOn = tomBlock != SlotBlock::Silent;
    const bool cyOn = cyBlock != SlotBlock::Silent;

    const int32_t* hhRow = t.row(hh);
    const int32_t* sdRow = t.row(sd);
    const int32_t* tomRow = t.row(tom);
    const int32_t* cyRow = t.row(cy);
    // The hi-hat, snare and cymbal phases run every sample, sounding or not, and so does the tom.
    uint32_t* hhPhases = arrays.phases[0];
    uint32_t* sdPhases = arrays.phases[1];
    uint32_t* tomPhases = arrays.phases[2];
    uint32_t* cyPhases = arrays.phases[3];
    hh.phasePos = drumPhases(hhPhases, hh.phasePos, 2 * hh.phaseInc, hh.vibratoOn != 0, in.vib, n);
    sd.phasePos = drumPhases(sdPhases, sd.phasePos, 8 * static_cast<uint32_t>(hatSnare.baseInc),
                             sd.vibratoOn != 0, in.vib, n);
    tom.phasePos = drumPhases(tomPhases, tom.phasePos, tom.phaseInc, tom.vibratoOn != 0, in.vib, n);
    cy.phasePos = drumPhases(cyPhases, cy.phasePos, 48 * static_cast<uint32_t>(tomCymbal.baseInc),
                             cy.vibratoOn != 0, in.vib, n);
    const int32_t hhKeep = keepMask<Masked>(muted, kHiHatBit);
    const int32_t sdKeep = keepMask<Masked>(muted, kSnareBit);
    const int32_t tomKeep = keepMask<Masked>(muted, kTomBit);
    const int32_t cyKeep = keepMask<Masked>(muted, kCymbalBit);

    if (hhBlock != SlotBlock::Mixed && sdBlock != SlotBlock::Mixed && tomBlock != SlotBlock::Mixed &&
        cyBlock != SlotBlock::Mixed) {
        // Each drum sounds at every sample or at none: the sums test no level.
        const DrumBlock block{
            &arrays, {hhRow, sdRow, tomRow, cyRow}, {hhKeep, sdKeep, tomKeep, cyKeep}, in.noise, mix, n};
        const unsigned index = (sdOn ? 8u : 0u) | (tomOn ? 4u : 0u) | (cyOn ? 2u : 0u) | (hhOn ? 1u : 0u);
        soundingDrumsTable<Masked>[index](t, block);
        return;
    }
    for (int i = 0; i < n; ++i) {
        const uint32_t noise = in.noise[i];
        const uint32_t hhPhase = hhPhases[i];
        const uint32_t sdPhase = sdPhases[i];
        const uint32_t tomPhase = tomPhases[i];
        const uint32_t cyPhase = cyPhases[i];
        int32_t sum = 0;
        // Snare: the hi-hat slot's waveform and phase with the snare slot's level.
        if (sdOn && sdLevel[i] + noise < kSilentLevel) {
            sum += (8 * t.wave(hhRow, hhPhase, sdLevel[i] + noise)) & sdKeep;
        }
        if (tomOn && tomLevel[i] < kSilentLevel) {
            sum += (2 * t.wave(tomRow, tomPhase, tomLevel[i])) & tomKeep;
        }
        if ((cyOn && cyLevel[i] < kSilentLevel) || (hhOn && hhLevel[i] + noise < kSilentLevel)) {
            // Cymbal and hi-hat: the snare slot's waveform and phase, offset by the cymbal's tone.
            const auto tone = static_cast<uint32_t>(t.wave(cyRow, cyPhase, noise));
            if (cyOn && cyLevel[i] < kSilentLevel) {
                sum += (2 * t.wave(sdRow, sdPhase + tone, cyLevel[i])) & cyKeep;
            }
            if (hhOn && hhLevel[i] + noise < kSilentLevel) {
                sum += (2 * t.wave(sdRow, sdPhase + tone, hhLevel[i] + noise)) & hhKeep;
            }
        }
        mix[i] += sum;
    }
}

// An oscillator's entries through n samples: its position advances by inc before each sample's
// entry, table[position >> 23], is read. The entry holds while the position stays within one
// 2^23 span, so the samples of each span are counted and filled at once. bits collects the
// entries' bits; spanEnds, when given, receives each span's end and spans their count.
uint32_t oscillatorRun(uint32_t* out, const int32_t* table, uint32_t pos, uint32_t inc, int n, uint32_t& bits,
                       int* spanEnds = nullptr, int* spans = nullptr) {
    int i = 0;
    int count = 0;
    while (i < n) {
        const uint32_t first = pos + inc;
        const uint32_t entry = first >> 23;
        const uint64_t spanEnd = (uint64_t{entry} + 1) << 23;  // the next span's first position
        const uint64_t fits = inc == 0 ? uint64_t(n - i) : (spanEnd - 1 - first) / inc + 1;
        const int k = static_cast<int>(std::min<uint64_t>(fits, uint64_t(n - i)));
        const auto value = static_cast<uint32_t>(table[entry]);
        for (int j = i; j < i + k; ++j) {
            out[j] = value;
        }
        bits |= value;
        pos = first + static_cast<uint32_t>(k - 1) * inc;
        i += k;
        if (spanEnds != nullptr) {
            spanEnds[count] = i;
        }
        ++count;
    }
    if (spans != nullptr) {
        *spans = count;
    }
    return pos;
}

template <bool rhythm>
void generateSamples(OplEngine& en, int16_t* out, int count) {
    const int32_t* waves = OplSharedTables::waveTable;
    constexpr int kRowSize = OplSharedTables::kWavePositions;
    const Lookup t{OplSharedTables::attenuationTable,
                   OplSharedTables::envelopeCurve,
                   static_cast<uint32_t>(OplEngine::phaseMask),
                   {waves, waves + kRowSize, waves + 2 * kRowSize, waves + 3 * kRowSize}};
    const int32_t* tremolo = OplSharedTables::tremoloTable + en.tremoloDepth;
    const int32_t* vibrato = OplSharedTables::vibratoTable + en.vibratoDepth;
    const uint32_t tremoloInc = en.tremoloInc;
    const uint32_t vibratoInc = en.vibratoInc;
    uint32_t tremoloPos = en.tremoloPos;
    uint32_t vibratoPos = en.vibratoPos;
    constexpr int melodicChannels = rhythm ? 6 : 9;
    // The generator's state is worked on in a local and stored back at the end of the call.
    RandomState random = *en.random;

    BlockInputs in;
    int32_t mix[kBlockSamples];
    // Where each channel adds its samples: mix, or for a muted one the unread block unheard.
    const uint32_t mutedVoices = en.mutedVoices;
    const uint32_t mutedChannels =
        rhythm ? (mutedVoices & 0x3Fu) | ((mutedVoices & kBassDrumBit) ? 0x40u : 0u) : mutedVoices & 0x1FFu;
    const bool drumsMasked = rhythm && (mutedVoices & kDrumBits) != 0;
    int32_t unheard[kBlockSamples];
    int32_t* sink[9];
    for (int c = 0; c < 9; ++c) {
        sink[c] = ((mutedChannels >> c) & 1) != 0 ? unheard : mix;
    }
    for (int done = 0; done < count; done += kBlockSamples) {
        const int n = count - done < kBlockSamples ? count - done : kBlockSamples;
        uint32_t amBound = 0;  // the entries' bits together: not below the largest
        uint32_t vibBits = 0;
        tremoloPos = oscillatorRun(in.am, tremolo, tremoloPos, tremoloInc, n, amBound);
        vibratoPos =
            oscillatorRun(in.vib, vibrato, vibratoPos, vibratoInc, n, vibBits, in.vibSpanEnds, &in.vibSpans);
        for (int i = 0; i < n; ++i) {
            mix[i] = 0;
        }
        in.amBound = amBound;
        if constexpr (rhythm) {
            // The value's bit 0 is the state's bit 16: moved straight to 256.
#pragma GCC unroll 4
            for (int i = 0; i < n; ++i) {
                random.next();
                in.noise[i] = (random.state >> 8) & 256u;
            }
        }
        if (mutedChannels != 0) {
            // Restarted every block, so that the unread sums stay within the mix's range.
            for (int i = 0; i < n; ++i) {
                unheard[i] = 0;
            }
        }
        for (int c = 0; c < melodicChannels; ++c) {
            runChannel<false>(t, en.channelTable[c], in, sink[c], n);
        }
        if constexpr (rhythm) {
            runChannel<true>(t, en.channelTable[6], in, sink[6], n);
            if (drumsMasked) {
                runDrums<true>(t, en, in, mix, n, mutedVoices);
            } else {
                runDrums<false>(t, en, in, mix, n, 0);
            }
        }
        for (int i = 0; i < n; ++i) {
            int32_t s = mix[i];
            s = s < -0x10000000 ? -0x10000000 : s;
            s = s > 0x0FFFE000 ? 0x0FFFE000 : s;
            out[done + i] = static_cast<int16_t>(s >> 13);
        }
    }
    en.tremoloPos = tremoloPos;
    en.vibratoPos = vibratoPos;
    if constexpr (rhythm) {
        *en.random = random;
    }
}

}  // namespace

void OplEngine::generate(int16_t* out, int count) {
    if (count <= 0) {
        return;
    }
    OplSharedTables::prepare();
    if ((rhythmReg & 0x20) != 0) {
        generateSamples<true>(*this, out, count);
    } else {
        generateSamples<false>(*this, out, count);
    }
}

}  // namespace quorv
