// FmOperator: one operator of a YM2612 channel, a phase generator and an envelope generator.
//
// The phase is a 32-bit accumulator advanced by phaseStep per internal sample (one waveform
// cycle is 2^29 units). The envelope level runs from 0 (full volume) to 1023 (silence) in
// 1/64-octave steps; egOut is the envelope's log-amplitude code, 2 * (level + tlValue), clamped
// to 2046 by the envelope step. The chip's register decoder feeds raw register bytes to the
// setters, which only store them and raise paramsChanged; recompute, run by FmChannel::prepare at
// the start of every rendered block, derives the phase step, key-scale rate, total-level value,
// current envelope rate and AM row from them. Key-on and key-off act at once. FmChannel advances
// the phase and evaluates the sine, and runs the envelope tick once per sample before the
// operator's output: egTick, or on the channel's locals the same ticks counted ahead to the next
// egStep.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "fm/FmTables.hpp"

namespace quorv {

enum class EgPhase : int32_t {
    Attack = 1,
    Decay = 2,
    Sustain = 3,
    Release = 4,
    Off = 5,
};

class FmOperator {
public:
    FmOperator();

    void reset();

    // Register setters: v is the register byte as written. They are inline because a seek
    // replays a song's writes by the ten thousand without rendering.
    void setDetuneMultiple(uint32_t v) {  // 0x30
        detune = static_cast<int32_t>((v >> 4) & 7) * 32;
        multiple = static_cast<int32_t>(v & 15);
        paramsChanged = 1;
    }
    // 0x40. A latch-only write (CSM mode on channel 3) waits until the next attack start.
    void setTotalLevel(uint32_t v, bool latchOnly) {
        totalLevelLatch = static_cast<uint8_t>(v & 0x7F);
        if (!latchOnly) {
            totalLevel = totalLevelLatch;
            paramsChanged = 1;
        }
    }
    void setKeyScaleAttack(uint32_t v) {  // 0x50
        keyScale = static_cast<uint8_t>((v >> 6) & 3);
        attackRate = static_cast<uint8_t>((v & 0x1F) * 2);
        paramsChanged = 1;
    }
    void setAmDecay(uint32_t v) {  // 0x60
        amEnable = static_cast<uint8_t>((v >> 7) & 1);
        decayRate = static_cast<uint8_t>((v & 0x1F) * 2);
        paramsChanged = 1;
    }
    void setSustainRate(uint32_t v) {  // 0x70
        sustainRate = static_cast<uint8_t>((v & 0x1F) * 2);
        paramsChanged = 1;
    }
    void setSustainRelease(uint32_t v) {  // 0x80
        sustainLevel = FmTables::sustainLevelTable[(v >> 4) & 15];
        releaseRate = static_cast<uint8_t>((v & 15) * 4 + 2);
        paramsChanged = 1;
    }
    void setSsgEg(uint32_t v) { ssgEg = static_cast<uint8_t>(v & 15); }  // 0x90, stored only
    void setLfoSense(uint32_t v) {  // 0xB4 byte: PMS bits 0..2, AMS bits 4..5
        lfoSense = static_cast<uint8_t>(v);
        paramsChanged = 1;
    }
    void setMuted(bool m) {
        muted = m ? 1 : 0;
        paramsChanged = 1;
    }
    // value: F-number in bits 0..10, block in bits 11..13.
    void setFNum(uint32_t value) { setFNumDecoded(fnumBlockOf(value), keyCodeOf(value)); }
    // The two halves of setFNum, so that a channel decodes a value once for its four operators.
    static int32_t fnumBlockOf(uint32_t value) {
        return static_cast<int32_t>((value & 0x7FF) << ((value >> 11) & 7));
    }
    static int32_t keyCodeOf(uint32_t value) { return FmTables::keyCodeTable[(value >> 7) & 0x7F]; }
    void setFNumDecoded(int32_t shiftedFnum, int32_t code) {
        fnumBlock = shiftedFnum;
        keyCode = code;
        paramsChanged = 1;
    }
    bool isMuted() const { return muted != 0; }

    void recompute();
    // A key already down ignores key-on; a key-on ends a release (or silence) with an attack.
    // Both are inline: a seek replays a song's key writes, four operators each, without
    // rendering, so this is the path a long seek spends its time on.
    void keyOn() {
        if (keyOnFlag) {
            return;
        }
        keyOnFlag = 1;
        if (egPhase == EgPhase::Release || egPhase == EgPhase::Off) {
            startAttack();
        }
    }
    void keyOff() {
        if (!keyOnFlag) {
            return;
        }
        keyOnFlag = 0;
        enterRelease();
    }
    void setEgPhase(EgPhase p);

    // One envelope tick: at most one envelope step per sample.
    void egTick() {
        const uint32_t old = egCounter;
        egCounter = old - egRateValue;
        if (old <= egRateValue) {
            egStep();
        }
    }

    void egStep();
    void egNextPhase();
    void setEgRate(uint32_t rate) {
        egRateValue = FmTables::envelopeRateTable[rate];
        attackShift = attackCurveTable[rate].shift;
        decayStep = attackCurveTable[rate].step;
    }

    int32_t out0 = 0;
    int32_t out1 = 0;
    int32_t fnumBlock = 0;
    int32_t detune = 0;
    int32_t multiple = 0;
    uint32_t phase = 0;
    int32_t phaseStep = 0;
    uint32_t phaseStepHigh = 0;
    int32_t keyCode = 0;
    int32_t level = 0;
    int32_t levelTarget = 0;
    uint32_t egCounter = 0;
    uint32_t egRateValue = 0;
    int32_t attackShift = 0;
    int32_t decayStep = 0;
    int32_t egOut = 0;
    int32_t tlValue = 0;
    int32_t keyScaleRate = 0;
    EgPhase egPhase = EgPhase{};
    const int32_t* amTable = nullptr;
    uint8_t lfoSense = 0;
    uint8_t keyOnFlag = 0;  // the key is down
    uint8_t totalLevel = 0;
    uint8_t totalLevelLatch = 0;
    uint8_t attackRate = 0;
    uint8_t decayRate = 0;
    uint8_t sustainRate = 0;
    uint8_t sustainLevel = 0;
    uint8_t releaseRate = 0;
    uint8_t keyScale = 0;
    uint8_t ssgEg = 0;
    uint8_t amEnable = 0;
    uint8_t paramsChanged = 0;
    uint8_t muted = 0;

private:
    // Per effective rate 0..63: the attack's shift, 15 - rate / 4 kept within 1..4, and the
    // decay's level step, 16 >> shift.
    struct AttackCurve {
        int8_t shift;
        int8_t step;
    };
    static constexpr std::array<AttackCurve, 64> attackCurveTable = [] {
        std::array<AttackCurve, 64> table{};
        for (int32_t rate = 0; rate < 64; ++rate) {
            const int32_t shift = std::clamp(15 - (rate >> 2), 1, 4);
            table[rate] = AttackCurve{static_cast<int8_t>(shift), static_cast<int8_t>(16 >> shift)};
        }
        return table;
    }();

    // The attack from the current level, or, when the rate is too high for one, straight to
    // decay or sustain; the outputs and the phase restart.
    void startAttack() {
        attackOrSkip();
        egOut = (tlValue + level) * 2;
        out1 = 0;
        out0 = 0;
        phase = 0;
    }
    // The latched total level is taken over; a rate too high for an attack skips it.
    void attackOrSkip() {
        totalLevel = totalLevelLatch;
        if (keyScaleRate + attackRate < 62) {
            enterAttack();
        } else {
            skipAttack();
        }
    }
    void enterAttack() {
        setEgRate(effectiveRate(attackRate));
        egPhase = EgPhase::Attack;
    }
    // The attack is skipped: to decay, or to sustain where a zero sustain level leaves no decay.
    void skipAttack() {
        if (sustainLevel != 0) {
            enterDecay();
        } else {
            enterSustain();
        }
    }
    void enterDecay() {
        level = 0;
        levelTarget = sustainLevel * 8;
        setEgRate(effectiveRate(decayRate));
        egPhase = EgPhase::Decay;
    }
    void enterSustain() {
        levelTarget = 1024;
        level = sustainLevel * 8;
        setEgRate(effectiveRate(sustainRate));
        egPhase = EgPhase::Sustain;
    }
    void enterRelease() {
        levelTarget = 1024;
        setEgRate(effectiveReleaseRate());
        egPhase = EgPhase::Release;
    }
    // Effective rate of an attack, decay or sustain rate byte: 0 stays 0.
    uint32_t effectiveRate(uint8_t rate) const {
        if (rate == 0) {
            return 0;
        }
        return std::min<uint32_t>(rate + static_cast<uint32_t>(keyScaleRate), 63);
    }
    uint32_t effectiveReleaseRate() const {
        return std::min<uint32_t>(releaseRate + static_cast<uint32_t>(keyScaleRate), 63);
    }
    void enterOff();
};

}  // namespace quorv
