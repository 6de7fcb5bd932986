// Gd3Edit: a VGM or VGZ song's GD3 texts rewritten, every other byte of the file kept.
//
// The new block takes the old one's place when the old one ends the file (or the part the
// end-of-file offset covers), which is where songs keep it; otherwise the old bytes stay where
// they are and the new block is added at the end. The GD3 offset and the end-of-file offset are
// set to match; a VGZ song is written compressed with gzip again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vgm/Gd3Tags.hpp"
#include "vgm/VgmImage.hpp"

namespace quorv {

class Gd3Edit {
public:
    // The song's bytes (unpacked); the VgmImage load's errors.
    VgmLoadError open(const uint8_t* file, size_t size, std::string* reason = nullptr);

    const std::string& text(Gd3Field field) const { return texts_[static_cast<int>(field)]; }
    bool hadTags() const { return hadTags_; }
    bool packed() const { return packed_; }
    void set(Gd3Field field, const std::string& utf8) { texts_[static_cast<int>(field)] = utf8; }

    // The rewritten file; empty when zlib or the memory fails.
    std::vector<uint8_t> write() const;

private:
    std::vector<uint8_t> bytes_;
    bool packed_ = false;
    bool hadTags_ = false;
    size_t blockAt_ = 0;   // the old block's offset (0: none)
    size_t blockEnd_ = 0;  // just past it
    std::string texts_[kGd3FieldCount];
};

}  // namespace quorv
