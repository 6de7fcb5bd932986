#include "player/ChipSet.hpp"

#include <algorithm>
#include <new>

#include "player/Fade.hpp"
#include "player/FrameMix.hpp"
#include "player/Voices.hpp"

namespace quorv {

OpenError ChipSet::create(const ChipClocks& clocks) {
    release();
    clocks_ = clocks;
    fm_.reset(new (std::nothrow) Ym2612Chip());
    if (fm_) {
        opll_.reset(new (std::nothrow) OpllBridge());
    }
    if (opll_) {
        psg_.reset(new (std::nothrow) PsgChip());
    }
    if (!psg_) {
        release();
        return OpenError::OutOfMemory;
    }
    initChips();
    return OpenError::None;
}

// The YM2413 first (its engine is allocated here), then the SN76489 and the YM2612.
void ChipSet::initChips() {
    opll_->setRandom(ownRandom_ ? &random_ : nullptr);
    opll_->init(ClockHz{clocks_.opll}, RateHz{kOutputRate});
    psg_->init(ClockHz{clocks_.psg}, RateHz{kOutputRate}, clocks_.psgConfig);
    fm_->init(ClockHz{clocks_.fm}, RateHz{kOutputRate}, clocks_.dacInterpolates);
    fm_->setDacTiming(clocks_.dacTiming);
}

void ChipSet::recreate() {
    if (!holdsChips()) {
        return;
    }
    std::unique_ptr<Ym2612Chip> fm(new (std::nothrow) Ym2612Chip());
    std::unique_ptr<OpllBridge> opll(new (std::nothrow) OpllBridge());
    std::unique_ptr<PsgChip> psg(new (std::nothrow) PsgChip());
    if (fm && opll && psg) {
        opll_->release();
        fm_ = std::move(fm);
        opll_ = std::move(opll);
        psg_ = std::move(psg);
    }
    initChips();
    setVoiceMask(voiceMask_);
}

void ChipSet::release() {
    fm_.reset();
    if (opll_) {
        opll_->release();
        opll_.reset();
    }
    psg_.reset();
    clearChipsInUse();
    mixedPairs_ = 0;
}

void ChipSet::reset() {
    if (ownRandom_) {
        random_.seed(1);
    }
    fm_->reset();
    for (const StartUpWrite& w : fmStartUpTable) {
        fm_->setReg(w.address, w.data);
    }
    opll_->reset();
    psg_->reset();
    clearChipsInUse();
}

// Each chip the song has used renders into its own store; mix then sums the stores, so that a
// change of the mute mask or the clamp can mix the same pairs again.
void ChipSet::render(uint32_t pairs, uint32_t fadeStep) {
    mixedPairs_ = pairs;
    mixedChips_ = chipsInUse();
    mixedFadeStep_ = fadeStep;
    if (opllUsed_) {
        opll_->render(opllStore_.samples, pairs);
    }
    if (psgUsed_) {
        psg_->render(psgStore_.samples, pairs);
    }
    if (fmUsed_) {
        std::fill_n(accumulator_.samples, 2 * pairs, int32_t{0});
        fm_->mix(accumulator_, pairs);
    }
    mix();
}

// The module's mix: YM2413 at full scale, the SN76489 at half amplitude, the low 16 bits of the
// YM2612's 32-bit pairs, every sum wrapping modulo 2^16 (or, with the clamp, summed wide and
// saturated once). Muted chips were rendered all the same; only their contribution is left out.
// The fade shifts the finished mix.
void ChipSet::mix() {
    static const FrameBuffer silent16{};
    static const StereoAccumulator silent32{};
    const uint32_t values = 2 * mixedPairs_;
    const uint32_t heard = mixedChips_ & ~muted_;
    int16_t* fb = frame_.samples;
    if ((heard & kChipOpll) != 0) {
        std::copy_n(opllStore_.samples, values, fb);
    } else {
        std::fill_n(fb, values, int16_t{0});
    }
    if (clocks_.mixGain != 0x10000) {
        sumScaled(fb, (heard & kChipPsg) != 0 ? psgStore_.samples : silent16.samples,
                  (heard & kChipFm) != 0 ? accumulator_.samples : silent32.samples, values, clocks_.mixGain,
                  clamp_);
    } else if (clamp_) {
        sumSaturating(fb, (heard & kChipPsg) != 0 ? psgStore_.samples : silent16.samples,
                      (heard & kChipFm) != 0 ? accumulator_.samples : silent32.samples, values);
    } else {
        if ((heard & kChipPsg) != 0) {
            addHalfWrapping(fb, psgStore_.samples, values);
        }
        if ((heard & kChipFm) != 0) {
            addLow16Wrapping(fb, accumulator_.samples, values);
        }
    }
    if (mixedFadeStep_ != 0) {
        ModuleFade::apply(fb, values, mixedFadeStep_);
    }
}

void ChipSet::setVoiceMask(uint32_t voices) {
    voiceMask_ = voices;
    if (!holdsChips()) {
        return;
    }
    fm_->setVoiceMask(fmVoicesOf(voices));
    psg_->setVoiceMask(psgVoicesOf(voices));
    opll_->setVoiceMask(opllVoicesOf(voices));
}

uint32_t ChipSet::soundingVoices() const {
    return songVoices(fmUsed_ ? fm_->soundingVoices() : 0u, psgUsed_ ? psg_->soundingVoices() : 0u,
                      opllUsed_ ? opll_->soundingVoices() : 0u);
}

// Each cycle writes the same bytes, which go behind the last until the store is full (once it
// is, the last cycle added what fitted and the rest add nothing).
void ChipSet::repeatDacBytes(int32_t before, uint64_t cycles) {
    Ym2612Chip& fm = *fm_;
    const int32_t now = fm.dacCount;
    if (fm.dacBuffer == nullptr || now <= before || now >= Ym2612Chip::kDacMaxBytes) {
        return;
    }
    const uint64_t room = static_cast<uint64_t>(Ym2612Chip::kDacMaxBytes - now);
    const int32_t added = static_cast<int32_t>(std::min(room, cycles * static_cast<uint64_t>(now - before)));
    for (int32_t i = 0; i < added; ++i) {
        fm.dacBuffer[now + 1 + i] = fm.dacBuffer[before + 1 + i];
    }
    fm.dacCount = now + added;
}

}  // namespace quorv
