#include "demo/DemoSong.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quorv {

namespace {

constexpr uint32_t kStep = 7;          // frames per sixteenth note
constexpr uint32_t kBar = 16 * kStep;  // frames per bar
constexpr uint32_t kBars = 19;         // 18 bars of music and one to ring out
constexpr uint32_t kSongFrames = kBars * kBar;
constexpr uint32_t kDacPerFrame = 184;  // DAC bytes per frame: an 11040 Hz sample stream
constexpr uint32_t kDacRate = kDacPerFrame * 60;

constexpr uint32_t frameOf(uint32_t bar, uint32_t step) { return bar * kBar + step * kStep; }

// ---- pitch ----------------------------------------------------------------------------------

// C4..B4 in mHz; other octaves by doubling and halving. Integer only, so that every build host
// computes the same register values.
constexpr std::array<uint64_t, 12> kOctave4MilliHz = {261626, 277183, 293665, 311127, 329628, 349228,
                                                       369994, 391995, 415305, 440000, 466164, 493883};

// Frequency of a MIDI note (60 = C4) in units of 1/256 mHz.
uint64_t scaledFrequency(int note) {
    const int octave = note / 12 - 1;
    const uint64_t base = kOctave4MilliHz[static_cast<size_t>(note % 12)] << 8;
    return octave >= 4 ? base << (octave - 4) : base >> (4 - octave);
}

uint64_t roundedQuotient(uint64_t dividend, uint64_t divisor) { return (dividend + divisor / 2) / divisor; }

// YM2612 block/F-number for the latch (0xA4) and low (0xA0) registers. The engine runs at
// 53266 Hz and one F-number step at block 0 is 53266 / 2^21 Hz.
uint32_t fmBlockFnum(int note) {
    const uint64_t f = scaledFrequency(note);
    for (uint32_t block = 0; block < 8; ++block) {
        const uint64_t fnum = roundedQuotient(f << 21, uint64_t{53266} * 1000 * 256 << block);
        if (fnum <= 2047) {
            return block << 11 | static_cast<uint32_t>(fnum);
        }
    }
    throw std::runtime_error("note too high for the YM2612");
}

// YM2413 block/F-number (9-bit F-number, block in bits 9-11): one step at block 0 is
// (3579533 / 72) / 2^19 Hz.
uint32_t opllBlockFnum(int note) {
    const uint64_t f = scaledFrequency(note);
    for (uint32_t block = 0; block < 8; ++block) {
        const uint64_t fnum = roundedQuotient(f * 72 << 19, uint64_t{3579533} * 1000 * 256 << block);
        if (fnum <= 511) {
            return block << 9 | static_cast<uint32_t>(fnum);
        }
    }
    throw std::runtime_error("note too high for the YM2413");
}

// SN76489 tone period: the square wave runs at clock / (32 x period).
uint32_t psgPeriod(int note) {
    const uint64_t period = roundedQuotient(uint64_t{3579533} * 1000 * 256, 32 * scaledFrequency(note));
    if (period < 16 || period > 1023) {
        throw std::runtime_error("note out of the SN76489's range");
    }
    return static_cast<uint32_t>(period);
}

// ---- note lists -------------------------------------------------------------------------------

struct Note {
    int pitch;       // MIDI note, 0 = rest
    uint32_t steps;  // length in sixteenths
};

int parsePitch(std::string_view name) {
    static constexpr std::array<int, 7> kLetters = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (name == "-") {
        return 0;
    }
    if (name.empty() || name[0] < 'A' || name[0] > 'G') {
        throw std::runtime_error("bad note name: " + std::string(name));
    }
    int pitch = kLetters[static_cast<size_t>(name[0] - 'A')];
    size_t i = 1;
    if (i < name.size() && (name[i] == '#' || name[i] == 'b')) {
        pitch += name[i] == '#' ? 1 : -1;
        ++i;
    }
    if (i + 1 != name.size() || name[i] < '0' || name[i] > '9') {
        throw std::runtime_error("bad note name: " + std::string(name));
    }
    return pitch + 12 * (name[i] - '0' + 1);
}

// "A4:2 C5:2 -:4": note names (or - for a rest) with their lengths in sixteenths.
std::vector<Note> phrase(std::string_view text) {
    std::vector<Note> notes;
    size_t pos = 0;
    while (pos < text.size()) {
        if (text[pos] == ' ') {
            ++pos;
            continue;
        }
        const size_t end = std::min(text.find(' ', pos), text.size());
        const std::string_view token = text.substr(pos, end - pos);
        const size_t colon = token.find(':');
        if (colon == std::string_view::npos) {
            throw std::runtime_error("note without length: " + std::string(token));
        }
        notes.push_back({parsePitch(token.substr(0, colon)),
                         static_cast<uint32_t>(std::atoi(std::string(token.substr(colon + 1)).c_str()))});
        pos = end;
    }
    uint32_t steps = 0;
    for (const Note& note : notes) {
        steps += note.steps;
    }
    if (steps != 16) {
        throw std::runtime_error("a bar of the tune is not 16 sixteenths long: " + std::string(text));
    }
    return notes;
}

// ---- harmony ------------------------------------------------------------------------------------

struct Chord {
    int bass;               // root for the bass line
    std::array<int, 3> voicing;  // close voicing around middle C
};

constexpr Chord kAm{45, {57, 60, 64}};
constexpr Chord kF{41, {57, 60, 65}};
constexpr Chord kC{48, {55, 60, 64}};
constexpr Chord kG{43, {55, 59, 62}};
constexpr Chord kE{40, {56, 59, 64}};
constexpr Chord kDm{38, {57, 62, 65}};

// One chord per bar: intro (0-1), theme (2-9), middle (10-13), theme again (14-16), last chord (17).
constexpr std::array<Chord, 18> kChords = {kAm, kF, kAm, kF, kC, kG, kAm, kF, kG, kE,
                                           kDm, kG, kC, kE, kAm, kF, kG, kAm};

enum class Section { Intro, Theme, Middle, Reprise, Ending };

Section sectionOf(uint32_t bar) {
    if (bar < 2) return Section::Intro;
    if (bar < 10) return Section::Theme;
    if (bar < 14) return Section::Middle;
    if (bar < 17) return Section::Reprise;
    return Section::Ending;
}

// ---- YM2612 instruments -----------------------------------------------------------------------------

struct FmOperatorPatch {
    uint8_t detuneMultiple;  // 0x30
    uint8_t totalLevel;      // 0x40
    uint8_t keyScaleAttack;  // 0x50
    uint8_t amDecay;         // 0x60
    uint8_t sustainRate;     // 0x70
    uint8_t sustainRelease;  // 0x80
};

struct FmPatch {
    uint8_t feedbackAlgorithm;  // 0xB0
    std::array<FmOperatorPatch, 4> op;  // operators 1-4
};

// Register offsets of operators 1-4 within a parameter block.
constexpr std::array<uint8_t, 4> kOperatorOffset = {0x0, 0x8, 0x4, 0xC};

// Which operators reach the output, per algorithm (bit k = operator k + 1).
constexpr std::array<uint8_t, 8> kCarriers = {0x8, 0x8, 0x8, 0x8, 0xA, 0xE, 0xE, 0xF};

// Plucked bass: a chain of three modulators into one carrier, with feedback (algorithm 0).
constexpr FmPatch kBass{(5 << 3) | 0,
                        {{{0x01, 28, 0x1F, 0x0A, 0x04, 0x2F},
                          {0x01, 40, 0x1F, 0x08, 0x00, 0x2F},
                          {0x01, 36, 0x1F, 0x0C, 0x00, 0x3F},
                          {0x01, 12, 0x1F, 0x06, 0x03, 0x28}}}};

// Soft pad: one modulator on three detuned carriers with tremolo (algorithm 5).
constexpr FmPatch kPad{(3 << 3) | 5,
                       {{{0x01, 38, 0x10, 0x00, 0x00, 0x05},
                         {0x01, 30, 0x0E, 0x80, 0x00, 0x06},
                         {0x32, 38, 0x0E, 0x80, 0x00, 0x06},
                         {0x71, 32, 0x0E, 0x80, 0x00, 0x06}}}};

// Organ-like choir for the middle section: four carriers, drawbar style (algorithm 7).
constexpr FmPatch kChoir{(2 << 3) | 7,
                         {{{0x01, 36, 0x0C, 0x80, 0x00, 0x05},
                           {0x02, 38, 0x0C, 0x80, 0x00, 0x05},
                           {0x31, 40, 0x0C, 0x80, 0x00, 0x05},
                           {0x04, 46, 0x0C, 0x80, 0x00, 0x05}}}};

// Lead: two modulator/carrier pairs, the second detuned against the first (algorithm 4).
constexpr FmPatch kLead{(4 << 3) | 4,
                        {{{0x01, 30, 0x1F, 0x05, 0x02, 0x17},
                          {0x01, 20, 0x1C, 0x04, 0x02, 0x17},
                          {0x12, 40, 0x1F, 0x05, 0x02, 0x17},
                          {0x71, 22, 0x1C, 0x04, 0x02, 0x17}}}};

// Channel roles (0-based; 3-5 live on port 1). Channel 6 plays the DAC drums.
constexpr int kBassChannel = 0;
constexpr std::array<int, 3> kPadChannels = {1, 2, 3};
constexpr int kLeadChannel = 4;
constexpr int kDacChannel = 5;

// Pan and LFO sensitivity (0xB4): bit 7 left, bit 6 right, bits 4-5 tremolo depth, 0-2 vibrato.
constexpr std::array<uint8_t, 6> kFmPan = {0xC0, 0x90, 0x50, 0xD0, 0xC3, 0xC0};

// ---- YM2413 ------------------------------------------------------------------------------------

// The user instrument (registers 0x00-0x07): a mellow sustained lead with vibrato.
constexpr std::array<uint8_t, 8> kUserInstrument = {0x61, 0x61, 0x1E, 0x05, 0xA3, 0xE1, 0x23, 0x16};
constexpr uint8_t kPianoInstrument = 3;
constexpr uint8_t kViolinInstrument = 1;
constexpr uint8_t kFluteInstrument = 4;
constexpr std::array<int, 3> kStabChannels = {0, 1, 2};
constexpr int kOpllLeadChannel = 3;
constexpr int kOpllDoubleChannel = 4;

// Rhythm-mode drum keys (register 0x0E).
constexpr uint8_t kBassDrum = 0x10;
constexpr uint8_t kSnare = 0x08;
constexpr uint8_t kTom = 0x04;
constexpr uint8_t kCymbal = 0x02;
constexpr uint8_t kHiHat = 0x01;

// ---- SN76489 ----------------------------------------------------------------------------------------

constexpr uint8_t kStereoArpLeft = 0xED;   // tone 0 left, tone 1 right, tone 2 and noise both
constexpr uint8_t kStereoArpRight = 0xDE;  // tone 0 right, tone 1 left
constexpr uint8_t kWhiteNoise = 0xE4;      // white noise, shift rate clock / 512
constexpr uint8_t kPeriodicNoiseTone2 = 0xE3;  // periodic noise clocked by tone 2

// ---- DAC drum synthesis (integer only) -----------------------------------------------------------

class Noise {
public:
    int32_t next() {  // -32768..32767
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<int32_t>(state_ >> 16) - 32768;
    }

private:
    uint32_t state_ = 0x2545F491;
};

// A parabola through the sine's zeros and peaks: phase 2^32 per cycle, result -32768..32768.
int64_t parabolicSine(uint32_t phase) {
    const int64_t x = static_cast<int32_t>(phase) >> 16;  // -32768..32767 for -pi..pi
    return x * (32768 - (x < 0 ? -x : x)) >> 13;
}

uint32_t phaseStep(int64_t milliHz) {
    return static_cast<uint32_t>((static_cast<uint64_t>(milliHz) << 32) / (uint64_t{kDacRate} * 1000));
}

// Envelope decays per sample, as 16-bit fractions: exp(-r / 11040) x 65536 for rate r per second.
constexpr int64_t kDecay18 = 65429;
constexpr int64_t kDecay28 = 65370;
constexpr int64_t kDecay40 = 65299;
constexpr int64_t kDecay60 = 65181;

// Fades the last samples of a sound linearly to zero so the DAC always comes to rest at silence.
void taper(std::vector<int64_t>& sound, size_t length) {
    const size_t start = sound.size() - length;
    for (size_t i = start; i < sound.size(); ++i) {
        sound[i] = sound[i] * static_cast<int64_t>(sound.size() - i) / static_cast<int64_t>(length);
    }
}

// A sine kick falling from about 165 Hz to 48 Hz, with a short noise click.
std::vector<int64_t> synthesiseKick() {
    std::vector<int64_t> sound(1840);
    Noise noise;
    int64_t level = 65536;
    int64_t sweep = 65536;
    uint32_t phase = 0;
    for (size_t i = 0; i < sound.size(); ++i) {
        phase += phaseStep(48000 + (115000 * sweep >> 16));
        int64_t v = (parabolicSine(phase) * level >> 16) * 92 >> 15;
        if (i < 40) {
            v += noise.next() * static_cast<int64_t>(40 - i) / 40 * 24 >> 15;
        }
        sound[i] = v;
        level = level * kDecay18 >> 16;
        sweep = sweep * kDecay60 >> 16;
    }
    taper(sound, 256);
    return sound;
}

// A snare: a decaying noise burst over a 185 Hz body.
std::vector<int64_t> synthesiseSnare() {
    std::vector<int64_t> sound(1560);
    Noise noise;
    int64_t rattle = 65536;
    int64_t body = 65536;
    uint32_t phase = 0;
    for (size_t i = 0; i < sound.size(); ++i) {
        phase += phaseStep(185000);
        sound[i] = (noise.next() * rattle >> 16) * 52 >> 15;
        sound[i] += (parabolicSine(phase) * body >> 16) * 34 >> 15;
        rattle = rattle * kDecay28 >> 16;
        body = body * kDecay40 >> 16;
    }
    taper(sound, 256);
    return sound;
}

// ---- the composer ------------------------------------------------------------------------------------

class Composer {
public:
    Composer() : dac_(size_t{kSongFrames} * kDacPerFrame, 0), rhythm_(kSongFrames, 0) {
        w_.closeFrames(kSongFrames);
    }

    GymWriter finish() {
        setUp();
        for (uint32_t bar = 0; bar < kChords.size(); ++bar) {
            bass(bar);
            pads(bar);
            stabs(bar);
            arpeggio(bar);
            hats(bar);
            drums(bar);
            rhythmSection(bar);
        }
        melody();
        riser(9);
        emitRhythm();
        emitDac();
        return w_;
    }

private:
    // -- chip set-up ---------------------------------------------------------------------------------

    void setUp() {
        w_.at(0);
        w_.fm(0x22, 0x08 | 3);  // LFO on, about 6 Hz
        w_.fm(0x27, 0x00);
        w_.fm(0x2B, 0x80);  // DAC on: channel 6 plays the drums
        loadFm(kBassChannel, kBass, 0);
        for (int ch : kPadChannels) {
            loadFm(ch, kPad, 0);
        }
        loadFm(kLeadChannel, kLead, 0);
        for (int ch = 0; ch < 6; ++ch) {
            w_.fmChannel(ch, 0xB4, kFmPan[static_cast<size_t>(ch)]);
        }
        static_assert(kFmPan[kDacChannel] == 0xC0, "the drums sound on both sides");

        w_.psgStereo(kStereoArpLeft);
        for (int volume : {0x9F, 0xBF, 0xDF, 0xFF}) {
            w_.psg(static_cast<uint8_t>(volume));
        }
        w_.psg(kWhiteNoise);

        for (uint8_t reg = 0; reg < kUserInstrument.size(); ++reg) {
            w_.opll(reg, kUserInstrument[reg]);
        }
        for (int ch : kStabChannels) {
            w_.opll(static_cast<uint8_t>(0x30 + ch), kPianoInstrument << 4 | 6);
        }
        w_.opll(0x30 + kOpllLeadChannel, 0 << 4 | 2);
        w_.opll(0x30 + kOpllDoubleChannel, kFluteInstrument << 4 | 5);
    }

    void loadFm(int ch, const FmPatch& patch, uint8_t extraAttenuation) {
        for (size_t i = 0; i < 4; ++i) {
            const FmOperatorPatch& op = patch.op[i];
            const uint8_t offset = kOperatorOffset[i];
            const bool carrier = (kCarriers[patch.feedbackAlgorithm & 7] >> i) & 1;
            w_.fmChannel(ch, static_cast<uint8_t>(0x30 + offset), op.detuneMultiple);
            w_.fmChannel(ch, static_cast<uint8_t>(0x40 + offset),
                         static_cast<uint8_t>(op.totalLevel + (carrier ? extraAttenuation : 0)));
            w_.fmChannel(ch, static_cast<uint8_t>(0x50 + offset), op.keyScaleAttack);
            w_.fmChannel(ch, static_cast<uint8_t>(0x60 + offset), op.amDecay);
            w_.fmChannel(ch, static_cast<uint8_t>(0x70 + offset), op.sustainRate);
            w_.fmChannel(ch, static_cast<uint8_t>(0x80 + offset), op.sustainRelease);
            w_.fmChannel(ch, static_cast<uint8_t>(0x90 + offset), 0x00);
        }
        w_.fmChannel(ch, 0xB0, patch.feedbackAlgorithm);
    }

    // -- note primitives -----------------------------------------------------------------------------------

    static uint8_t keyCode(int ch) { return static_cast<uint8_t>(ch < 3 ? ch : ch + 1); }

    // One FM note: pitch and key-on at start, key-off on its last frame (so the next note can
    // key on again one frame later).
    void fmNote(int ch, uint32_t start, uint32_t frames, int pitch) {
        const uint32_t value = fmBlockFnum(pitch);
        w_.at(start);
        w_.fmChannel(ch, 0xA4, static_cast<uint8_t>(value >> 8));
        w_.fmChannel(ch, 0xA0, static_cast<uint8_t>(value));
        w_.fm(0x28, 0xF0 | keyCode(ch));
        w_.at(start + frames - 1);
        w_.fm(0x28, keyCode(ch));
    }

    void opllNote(int ch, uint32_t start, uint32_t frames, int pitch) {
        const uint32_t value = opllBlockFnum(pitch);
        const auto blockKey = static_cast<uint8_t>(value >> 8);  // block in bits 1-3, F-number bit 8
        w_.at(start);
        w_.opll(static_cast<uint8_t>(0x10 + ch), static_cast<uint8_t>(value));
        w_.opll(static_cast<uint8_t>(0x20 + ch), blockKey | 0x10);
        w_.at(start + frames - 1);
        w_.opll(static_cast<uint8_t>(0x20 + ch), blockKey);
    }

    // An SN76489 channel (0-2 tone, 3 noise) stepping through a volume envelope, one value per
    // frame, falling silent after it.
    void psgEnvelope(int channel, uint32_t start, std::initializer_list<uint8_t> volumes) {
        uint32_t frame = start;
        for (uint8_t volume : volumes) {
            w_.at(frame++);
            w_.psg(static_cast<uint8_t>(0x90 | channel << 5 | volume));
        }
        w_.at(frame);
        w_.psg(static_cast<uint8_t>(0x90 | channel << 5 | 0x0F));
    }

    void psgPitch(int channel, uint32_t frame, uint32_t period) {
        w_.at(frame);
        w_.psg(static_cast<uint8_t>(0x80 | channel << 5 | (period & 0x0F)));
        w_.psg(static_cast<uint8_t>(period >> 4 & 0x3F));
    }

    void playPhrase(uint32_t startFrame, const std::vector<Note>& notes,
                    void (Composer::*play)(int, uint32_t, uint32_t, int), int ch, int transpose) {
        uint32_t frame = startFrame;
        for (const Note& note : notes) {
            const uint32_t frames = note.steps * kStep;
            if (note.pitch != 0) {
                (this->*play)(ch, frame, frames, note.pitch + transpose);
            }
            frame += frames;
        }
    }

    // -- voices --------------------------------------------------------------------------------------------

    void bass(uint32_t bar) {
        struct Hit {
            uint32_t step, steps;
            int interval;
        };
        static constexpr std::array<Hit, 8> kDrive = {
            {{0, 2, 0}, {2, 2, 12}, {4, 2, 0}, {6, 2, 12}, {8, 2, 0}, {10, 2, 12}, {12, 2, 7}, {14, 2, 12}}};
        static constexpr std::array<Hit, 4> kHalfTime = {{{0, 6, 0}, {6, 2, 0}, {8, 4, 7}, {12, 4, 12}}};
        static constexpr std::array<Hit, 2> kPickup = {{{0, 14, 0}, {14, 2, 12}}};
        static constexpr std::array<Hit, 1> kHold = {{{0, 16, 0}}};
        const int root = kChords[bar].bass;
        auto play = [&](const auto& hits) {
            for (const Hit& hit : hits) {
                fmNote(kBassChannel, frameOf(bar, hit.step), hit.steps * kStep, root + hit.interval);
            }
        };
        switch (sectionOf(bar)) {
            case Section::Intro:
                if (bar == 1) play(kPickup);
                break;
            case Section::Theme:
            case Section::Reprise:
                play(kDrive);
                break;
            case Section::Middle:
                play(kHalfTime);
                break;
            case Section::Ending:
                play(kHold);
                break;
        }
    }

    void pads(uint32_t bar) {
        const Section section = sectionOf(bar);
        const uint32_t start = frameOf(bar, 0);
        // Timbre changes come on the bar line, after the previous chord was keyed off.
        if (bar == 2 || bar == 14 || bar == 10 || bar == 17) {
            w_.at(start);
            for (int ch : kPadChannels) {
                if (section == Section::Middle) {
                    loadFm(ch, kChoir, 0);
                } else {
                    loadFm(ch, kPad, section == Section::Ending ? 0 : 6);
                }
            }
        }
        for (size_t i = 0; i < 3; ++i) {
            fmNote(kPadChannels[i], start, section == Section::Ending ? 15 * kStep : kBar,
                   kChords[bar].voicing[i]);
        }
    }

    // Off-beat piano chords on the YM2413 in the theme; a sustained chord at the end.
    void stabs(uint32_t bar) {
        const Section section = sectionOf(bar);
        if (section == Section::Ending) {
            for (size_t i = 0; i < 3; ++i) {
                const int ch = kStabChannels[i];
                w_.at(frameOf(bar, 0));
                w_.opll(static_cast<uint8_t>(0x30 + ch), kViolinInstrument << 4 | 5);
                opllNote(ch, frameOf(bar, 0), 14 * kStep, kChords[bar].voicing[i] + 12);
            }
            return;
        }
        if (section != Section::Theme && section != Section::Reprise) {
            return;
        }
        for (uint32_t step : {2u, 6u, 10u, 14u}) {
            for (size_t i = 0; i < 3; ++i) {
                opllNote(kStabChannels[i], frameOf(bar, step), 2 * kStep, kChords[bar].voicing[i] + 12);
            }
        }
    }

    // Broken chords on two SN76489 tones, the second an echo three sixteenths later on the other
    // side; in the middle section the sides swap every bar.
    void arpeggio(uint32_t bar) {
        const Section section = sectionOf(bar);
        if (section != Section::Intro && section != Section::Middle && section != Section::Ending) {
            return;
        }
        w_.at(frameOf(bar, 0));
        w_.psgStereo(section == Section::Middle && bar % 2 == 1 ? kStereoArpRight : kStereoArpLeft);
        static constexpr std::array<size_t, 8> kOrder = {0, 1, 2, 3, 2, 1, 2, 3};
        const auto& v = kChords[bar].voicing;
        const std::array<int, 4> notes = {v[0] + 12, v[1] + 12, v[2] + 12, v[0] + 24};
        const uint32_t steps = section == Section::Ending ? 12 : 16;
        for (uint32_t step = 0; step < steps; ++step) {
            const int pitch = notes[kOrder[step % 8]];
            psgPitch(0, frameOf(bar, step), psgPeriod(pitch));
            psgEnvelope(0, frameOf(bar, step), {5, 6, 7, 8, 9, 10});
            if (step + 3 < 16) {
                psgPitch(1, frameOf(bar, step + 3), psgPeriod(pitch));
                psgEnvelope(1, frameOf(bar, step + 3), {9, 10, 11, 12, 13, 14});
            }
        }
    }

    void closedHat(uint32_t frame, bool accent) {
        w_.at(frame);
        w_.psg(kWhiteNoise);
        if (accent) {
            psgEnvelope(3, frame, {4, 7, 10, 13});
        } else {
            psgEnvelope(3, frame, {6, 9, 12});
        }
    }

    void openHat(uint32_t frame) {
        w_.at(frame);
        w_.psg(kWhiteNoise);
        psgEnvelope(3, frame, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
    }

    void hats(uint32_t bar) {
        const Section section = sectionOf(bar);
        if (section == Section::Intro) {
            for (uint32_t step = 0; step < 16; step += bar == 0 ? 2 : 1) {
                closedHat(frameOf(bar, step), step % 4 == 2);
            }
        } else if (section == Section::Theme || section == Section::Reprise) {
            const uint32_t last = bar == 9 ? 8 : 16;  // the riser takes the noise in bar 9
            for (uint32_t step = 0; step < last; step += 2) {
                if (step == 14 && bar % 2 == 1) {
                    openHat(frameOf(bar, step));
                } else {
                    closedHat(frameOf(bar, step), step % 4 == 2);
                }
            }
        }
    }

    // Periodic noise driven by tone 2, its period sweeping down (the pitch rising) over the
    // second half of the bar, growing louder, into the middle section.
    void riser(uint32_t bar) {
        const uint32_t start = frameOf(bar, 8);
        const uint32_t frames = 8 * kStep;
        w_.at(start);
        w_.psg(0xDF);  // tone 2 itself stays silent
        w_.psg(kPeriodicNoiseTone2);
        for (uint32_t i = 0; i < frames; ++i) {
            psgPitch(2, start + i, 400 - i * 360 / frames);
            w_.at(start + i);
            w_.psg(static_cast<uint8_t>(0xF0 | (12 - i * 8 / frames)));
        }
        w_.at(start + frames);
        w_.psg(0xFF);
        w_.psg(kWhiteNoise);
    }

    void drums(uint32_t bar) {
        const Section section = sectionOf(bar);
        switch (section) {
            case Section::Intro:
                if (bar == 1) {
                    kick(bar, 0, 256);
                    kick(bar, 8, 256);
                    snare(bar, 12, 90);
                    snare(bar, 13, 120);
                    snare(bar, 14, 170);
                    snare(bar, 15, 230);
                }
                break;
            case Section::Theme:
            case Section::Reprise:
                kick(bar, 0, 256);
                kick(bar, 8, 256);
                kick(bar, 10, 200);
                snare(bar, 4, 256);
                if (bar % 2 == 0) snare(bar, 7, 70);
                if (bar == 9) {
                    snare(bar, 12, 256);
                    snare(bar, 13, 150);
                    snare(bar, 14, 200);
                    snare(bar, 15, 240);
                } else if (bar == 16) {
                    snare(bar, 12, 256);
                    snare(bar, 14, 180);
                    snare(bar, 15, 220);
                } else {
                    snare(bar, 12, 256);
                }
                break;
            case Section::Middle:
                kick(bar, 0, 230);
                kick(bar, 10, 200);
                snare(bar, 8, 256);
                break;
            case Section::Ending:
                kick(bar, 0, 256);
                break;
        }
    }

    void rhythmSection(uint32_t bar) {
        const Section section = sectionOf(bar);
        if (bar == 10) {
            // Drum tunings and levels before rhythm mode comes on with the first hit.
            const uint32_t start = frameOf(bar, 0);
            w_.at(start);
            w_.opll(0x16, 0x20);
            w_.opll(0x26, 0x05);
            w_.opll(0x17, 0x50);
            w_.opll(0x27, 0x05);
            w_.opll(0x18, 0xC0);
            w_.opll(0x28, 0x01);
            w_.opll(0x36, 0x06);         // bass drum level
            w_.opll(0x37, 9 << 4 | 10);  // hi-hat, snare
            w_.opll(0x38, 6 << 4 | 5);   // tom, cymbal
        }
        if (section == Section::Middle) {
            if (bar == 10) hit(bar, 0, kCymbal);
            for (uint32_t step : {2u, 6u, 10u, 14u}) hit(bar, step, kHiHat);
            hit(bar, 0, kBassDrum);
            hit(bar, 10, kBassDrum);
            if (bar == 13) {
                // Tom fill, falling in pitch.
                static constexpr std::array<uint8_t, 4> kTomPitch = {0xC0, 0x80, 0x50, 0x20};
                for (uint32_t i = 0; i < 4; ++i) {
                    w_.at(frameOf(bar, 8 + 2 * i));
                    w_.opll(0x18, kTomPitch[i]);
                    hit(bar, 8 + 2 * i, kTom);
                }
                hit(bar, 15, kSnare);
                w_.at(frameOf(bar + 1, 0));
                w_.opll(0x18, 0xC0);
            }
        } else if (section == Section::Reprise) {
            if (bar == 14) hit(bar, 0, kCymbal);
            for (uint32_t step = 1; step < 16; step += 2) hit(bar, step, kHiHat);
        } else if (section == Section::Ending) {
            hit(bar, 0, kCymbal | kBassDrum);
        }
    }

    void melody() {
        static const std::array<std::string_view, 8> kTheme = {
            "A4:2 C5:2 E5:4 D5:2 C5:2 D5:4",      "C5:4 A4:4 F4:2 A4:2 C5:4",
            "G4:2 C5:2 E5:4 G5:4 E5:4",           "D5:6 B4:2 D5:4 G5:4",
            "A5:4 G5:2 E5:2 C5:4 E5:4",           "F5:4 E5:2 C5:2 A4:4 C5:4",
            "B4:2 D5:2 G5:4 F5:2 E5:2 D5:4",      "E5:4 G#4:2 B4:2 E5:6 -:2"};
        static const std::array<std::string_view, 4> kMiddle = {
            "D5:4 F5:4 A5:4 F5:4", "G5:6 F5:2 D5:4 B4:4", "C5:4 E5:4 G5:2 E5:2 C5:4", "B4:4 E5:4 G#5:4 B5:4"};
        static const std::array<std::string_view, 4> kReprise = {
            "A5:4 G5:2 E5:2 C5:4 E5:4", "F5:4 E5:2 C5:2 A4:4 C5:4", "B4:2 D5:2 G5:4 F5:2 E5:2 D5:2 B4:2",
            "A4:14 -:2"};
        for (size_t i = 0; i < kTheme.size(); ++i) {
            playPhrase(frameOf(2 + static_cast<uint32_t>(i), 0), phrase(kTheme[i]), &Composer::fmNote,
                       kLeadChannel, 0);
        }
        for (size_t i = 0; i < kMiddle.size(); ++i) {
            playPhrase(frameOf(10 + static_cast<uint32_t>(i), 0), phrase(kMiddle[i]), &Composer::opllNote,
                       kOpllLeadChannel, 0);
        }
        for (size_t i = 0; i < kReprise.size(); ++i) {
            const uint32_t start = frameOf(14 + static_cast<uint32_t>(i), 0);
            playPhrase(start, phrase(kReprise[i]), &Composer::fmNote, kLeadChannel, 0);
            playPhrase(start, phrase(kReprise[i]), &Composer::opllNote, kOpllDoubleChannel, -12);
        }
    }

    // -- drums on the DAC and the YM2413 rhythm section ---------------------------------------------

    void kick(uint32_t bar, uint32_t step, int64_t gain) { mixDac(frameOf(bar, step), kickSound_, gain); }
    void snare(uint32_t bar, uint32_t step, int64_t gain) { mixDac(frameOf(bar, step), snareSound_, gain); }

    // Adds a sound into the DAC timeline at a frame's start; gain in 1/256.
    void mixDac(uint32_t frame, const std::vector<int64_t>& sound, int64_t gain) {
        const size_t start = size_t{frame} * kDacPerFrame;
        for (size_t i = 0; i < sound.size() && start + i < dac_.size(); ++i) {
            dac_[start + i] += sound[i] * gain >> 8;
        }
    }

    void hit(uint32_t bar, uint32_t step, uint8_t drums) { rhythm_[frameOf(bar, step)] |= drums; }

    // Drums key on at their frame and off at the next one, so that the next hit keys them again.
    void emitRhythm() {
        bool on = false;
        for (uint32_t frame = 0; frame < kSongFrames; ++frame) {
            if (rhythm_[frame] != 0) {
                w_.at(frame);
                w_.opll(0x0E, static_cast<uint8_t>(0x20 | rhythm_[frame]));
                on = true;
            } else if (on && frame > 0 && rhythm_[frame - 1] != 0) {
                w_.at(frame);
                w_.opll(0x0E, 0x20);
            }
        }
    }

    // A frame carries DAC bytes while a drum sounds; between drums the DAC holds silence.
    void emitDac() {
        bool resting = true;
        for (uint32_t frame = 0; frame < kSongFrames; ++frame) {
            const size_t start = size_t{frame} * kDacPerFrame;
            bool silent = true;
            for (size_t i = 0; i < kDacPerFrame; ++i) {
                silent = silent && dac_[start + i] == 0;
            }
            if (silent && resting) {
                continue;
            }
            w_.at(frame);
            uint8_t byte = 0x80;
            for (size_t i = 0; i < kDacPerFrame; ++i) {
                const int64_t v = std::clamp<int64_t>(dac_[start + i], -127, 127);
                byte = static_cast<uint8_t>(128 + v);
                w_.fm(0x2A, byte);
            }
            resting = byte == 0x80;
        }
    }

    GymWriter w_;
    std::vector<int64_t> dac_;
    std::vector<uint8_t> rhythm_;
    std::vector<int64_t> kickSound_ = synthesiseKick();
    std::vector<int64_t> snareSound_ = synthesiseSnare();
};

}  // namespace

GymWriter DemoSong::compose() { return Composer().finish(); }

GymTags DemoSong::tags() {
    GymTags tags;
    tags.title = "Little Engine in A Minor";
    tags.game = "quorv demo";
    tags.publisher = "the quorv project";
    tags.emulator = "quorv-demo-song";
    tags.dumper = "composed from a note list";
    tags.comment =
        "An original tune for the three chips: FM bass, pads and lead with LFO, DAC drums, "
        "square-wave arpeggios and noise hats in stereo, YM2413 piano, lead and rhythm section.";
    return tags;
}

std::vector<uint8_t> DemoSong::file() { return compose().packed(0, 0, tags(), 9); }

}  // namespace quorv
