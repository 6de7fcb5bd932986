/*
 * Turns a loaded VGM image into a song source the player can drive. The two load functions make
 * the image from borrowed or handed-over file bytes and pass it to one shared finishing step,
 * which maps a load error or builds the source. The constructor works out the song's facts once
 * from the image. Playing then advances the cursor kept in the source, while the voice scan walks
 * the same commands with a cursor of its own.
 */
#include "vgm/VgmSource.hpp"

#include <algorithm>
#include <new>

#include "player/ChipSet.hpp"
#include "player/VoiceScan.hpp"

namespace quorv {

namespace {

constexpr int kSn = static_cast<int>(VgmChip::Sn76489);
constexpr int kOpll = static_cast<int>(VgmChip::Ym2413);
constexpr int kFm = static_cast<int>(VgmChip::Ym2612);

// Sample pairs to frames of 735, held at UINT32_MAX instead of wrapping. 736 pairs are 2 frames
// rounded up and 1 rounded down.
uint32_t framesOf(uint64_t pairs, bool roundUp) {
    const uint64_t frames = (pairs + (roundUp ? 734 : 0)) / 735;
    return static_cast<uint32_t>(std::min<uint64_t>(frames, UINT32_MAX));
}

// `source` is replaced only once the new VgmSource is complete, so on failure the caller's pointer
// keeps what it held and the image is freed.
OpenError finish(VgmLoadError loaded, std::unique_ptr<VgmImage> image, std::unique_ptr<SongSource>& source) {
    if (loaded != VgmLoadError::None) {
        return openError(loaded);
    }
    try {
        source.reset(new VgmSource(std::move(image)));
    } catch (const std::bad_alloc&) {
        return OpenError::OutOfMemory;
    }
    return OpenError::None;
}

}  // namespace

OpenError openError(VgmLoadError error) {
    switch (error) {
    case VgmLoadError::None:
        return OpenError::None;
    case VgmLoadError::NotVgm:
        return OpenError::NotASong;
    case VgmLoadError::TooShort:
        return OpenError::VgmTruncated;
    case VgmLoadError::GzipCorrupt:
        return OpenError::VgzCorrupt;
    case VgmLoadError::GzipTooLarge:
        return OpenError::VgzTooLarge;
    case VgmLoadError::NoPlayedChip:
        return OpenError::NotASong;
    case VgmLoadError::OutOfMemory:
        return OpenError::OutOfMemory;
    }
    // Reached only by a value that is none of the enumerators; without a default case the compiler
    // can warn about a new one.
    return OpenError::NotASong;
}

VgmSource::VgmSource(std::unique_ptr<VgmImage> image) : image_(std::move(image)) {
    const VgmImage& im = *image_;
    const VgmChipReport& chips = im.chips;
    facts_.form = im.packed ? SongForm::VgmPacked : SongForm::Vgm;
    // A chip counts as written when it is both played and sent at least one command, so a clock in
    // the header alone does not list it.
    auto writes = [&](int chip) { return chips.played[chip] && im.scan.commands[chip] != 0; };
    facts_.chipsWritten =
        (writes(kFm) ? kChipFm : 0u) | (writes(kSn) ? kChipPsg : 0u) | (writes(kOpll) ? kChipOpll : 0u);
    // A chip the song does not play keeps the design's clock: it is made all the same, and stays
    // silent.
    ChipClocks& clocks = facts_.clocks;
    if (chips.played[kFm]) clocks.fm = chips.clockHz[kFm];
    if (chips.played[kSn]) clocks.psg = chips.clockHz[kSn];
    if (chips.played[kOpll]) clocks.opll = chips.clockHz[kOpll];
    clocks.dacTiming = DacTiming::Held;
    const VgmHeader& h = im.header;
    // A mask or width of 0 (a header of a song without a PSG) stands for the usual chip.
    clocks.psgConfig =
        PsgConfig::shiftRegister(h.noiseMask != 0 ? h.noiseMask : kVgmDefaultNoiseMask,
                                 h.noiseWidth != 0 ? h.noiseWidth : kVgmDefaultNoiseWidth, h.psgFlags);
    clocks.mixGain = h.volumeGain();
    facts_.songPairs = im.scan.totalSamples;
    facts_.loops = im.scan.loopOffset != 0;
    facts_.repeats = im.repeats();
    facts_.loopPairs = im.scan.loopStartSample;
    facts_.periodicFrom = vgmPeriodicFrom(im);
    // The length rounds up to count a partial last frame; the loop start rounds down to the frame
    // that holds it. Frame 0 also stands for no loop, so read `loops` first.
    facts_.frameCount = framesOf(facts_.songPairs, true);
    facts_.loopFrame = facts_.loops ? framesOf(facts_.loopPairs, false) : 0;
    cursor_.rewind(im);
}

SourceStep VgmSource::run(ChipSet& chips, uint64_t budget) {
    // The interpreter lives for this call alone; what must last between steps is in cursor_.
    const VgmStep step = VgmInterpreter(*image_, cursor_).step(chips, budget);
    SourceStep out;
    out.wait = step.wait;
    out.ended = step.ended;
    out.crossedLoop = step.crossedLoop;
    return out;
}

void VgmSource::scanVoices(VoiceScan& scan) const {
    // A separate cursor leaves the playing position alone, as this const method must.
    auto cursor = std::make_unique<VgmCursor>();
    cursor->rewind(*image_);
    VgmInterpreter interpreter(*image_, *cursor);
    for (;;) {
        const VgmStep step = interpreter.step(scan, UINT64_MAX);
        // The wait is passed on before the end test, so that a last step's wait still counts.
        if (step.wait != 0) {
            scan.wait(step.wait);
        }
        if (step.ended || step.crossedLoop) {
            return;
        }
    }
}

bool isVgm(const uint8_t* file, size_t size) { return looksLikeVgm(file, size); }

OpenError loadVgm(const uint8_t* file, size_t size, std::unique_ptr<SongSource>& source,
                  std::string* reason) {
    std::unique_ptr<VgmImage> image(new (std::nothrow) VgmImage());
    if (!image) return OpenError::OutOfMemory;
    const VgmLoadError loaded = loadVgmImage(file, size, *image, reason);
    return finish(loaded, std::move(image), source);
}

OpenError adoptVgm(std::unique_ptr<uint8_t[]> file, size_t size, std::unique_ptr<SongSource>& source,
                   std::string* reason) {
    std::unique_ptr<VgmImage> image(new (std::nothrow) VgmImage());
    if (!image) return OpenError::OutOfMemory;
    const VgmLoadError loaded = adoptVgmImage(std::move(file), size, *image, reason);
    return finish(loaded, std::move(image), source);
}

}  // namespace quorv
