// VgmSource: a VGM or VGZ song as a SongSource: its loader's image and the interpreter's cursor.
//
// Each step sends the commands up to the next wait to the chips (player/ChipSet.hpp); DAC bytes
// between waits are queued at their offsets in the YM2612, whose DAC holds each byte from its
// pair on, so that a run of DAC bytes renders in one mix. The chips get the header's clocks, the
// SN76489's noise and flags, and the volume modifier as the mix's gain. The facts come from the
// image: the song's pairs are its commands' waits (the header's totals only where they agree),
// the loop is the header's as the commands bear it out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "player/SongSource.hpp"
#include "vgm/VgmImage.hpp"
#include "vgm/VgmInterpreter.hpp"

namespace quorv {

class VgmSource final : public SongSource {
public:
    explicit VgmSource(std::unique_ptr<VgmImage> image);

    const SourceFacts& facts() const override { return facts_; }
    void rewind() override { cursor_.rewind(*image_); }
    SourceStep run(ChipSet& chips, uint64_t budget) override;
    void scanVoices(VoiceScan& scan) const override;

    const VgmImage& image() const { return *image_; }

private:
    std::unique_ptr<VgmImage> image_;
    VgmCursor cursor_;
    SourceFacts facts_;
};

// The file is a VGM or VGZ song to ask loadVgm about (by its first bytes, whatever its name).
bool isVgm(const uint8_t* file, size_t size);
// Loads a VGM or VGZ song; on failure *reason (may be null) gets the one-line reason.
OpenError loadVgm(const uint8_t* file, size_t size, std::unique_ptr<SongSource>& source,
                  std::string* reason = nullptr);
OpenError adoptVgm(std::unique_ptr<uint8_t[]> file, size_t size, std::unique_ptr<SongSource>& source,
                   std::string* reason = nullptr);

// The open's error for a load's.
OpenError openError(VgmLoadError error);

}  // namespace quorv
