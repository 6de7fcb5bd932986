// VgmWriter: writes VGM songs from named commands, for the tests, the fuzz seeds and conversions.
//
//   VgmWriter().clock(VgmChip::Ym2612, 7670453).fm0(0x28, 0xF0).wait(735).loopHere()
//       .psg(0x9F).wait(882).gd3({"Title", "", "Game"}).bytes()
//
// The header is written for the version chosen (1.71 by default): 0x100 bytes from 1.51 on,
// 0x40 before, with the command data offset from 1.50 on. Its total samples, loop offset and loop
// samples follow from the waits and loopHere(); header() overrides any byte or word after the
// fact, so that a test can make a header lie. bytes() ends the commands with 0x66 unless raw bytes
// or end() did, and appends the GD3 block when one was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "vgm/VgmChipTable.hpp"

namespace quorv {

class VgmWriter {
public:
    VgmWriter();

    VgmWriter& version(uint32_t bcd);
    // A chip's clock word (its flag bits included), at its header field.
    VgmWriter& clock(int chip, uint32_t word);
    VgmWriter& clock(VgmChip chip, uint32_t word) { return clock(static_cast<int>(chip), word); }
    VgmWriter& noise(uint16_t mask, uint8_t width, uint8_t flags = 0);
    // Header bytes written last, over whatever the writer worked out.
    VgmWriter& headerByte(uint32_t offset, uint8_t value);
    VgmWriter& headerWord(uint32_t offset, uint32_t value);

    VgmWriter& psg(uint8_t data) { return raw({0x50, data}); }
    VgmWriter& psgStereo(uint8_t mask) { return raw({0x4F, mask}); }
    VgmWriter& opll(uint8_t address, uint8_t data) { return raw({0x51, address, data}); }
    VgmWriter& fm0(uint8_t address, uint8_t data) { return raw({0x52, address, data}); }
    VgmWriter& fm1(uint8_t address, uint8_t data) { return raw({0x53, address, data}); }
    // Waits of any length, in the fewest commands (0x62, 0x63, 0x7n or 0x61 pieces).
    VgmWriter& wait(uint64_t samples);
    // A 0x8n: the next bank byte to the DAC, then n samples.
    VgmWriter& dacWait(uint8_t samples) {
        return raw({static_cast<uint8_t>(0x80 | (samples & 15))}, samples & 15u);
    }
    VgmWriter& pcmSeek(uint32_t offset);
    VgmWriter& dataBlock(uint8_t type, const std::vector<uint8_t>& data);
    VgmWriter& streamSetup(uint8_t stream, uint8_t chip, uint8_t port, uint8_t reg);
    VgmWriter& streamData(uint8_t stream, uint8_t bank, uint8_t step, uint8_t base);
    VgmWriter& streamFrequency(uint8_t stream, uint32_t frequency);
    VgmWriter& streamStart(uint8_t stream, uint32_t offset, uint8_t mode, uint32_t length);
    VgmWriter& streamStop(uint8_t stream) { return raw({0x94, stream}); }
    VgmWriter& streamFastStart(uint8_t stream, uint16_t block, uint8_t flags);
    // The loop starts at the next command.
    VgmWriter& loopHere();
    VgmWriter& end() { return raw({0x66}); }
    // Bytes as they stand; `samples` is what they wait, for the header's counts.
    VgmWriter& raw(std::initializer_list<uint8_t> bytes, uint64_t samples = 0);
    VgmWriter& raw(const std::vector<uint8_t>& bytes, uint64_t samples = 0);
    // GD3 texts in UTF-8, in the block's order (title, title in Japanese, game, ...); missing ones
    // are empty.
    VgmWriter& gd3(std::initializer_list<std::string> texts);

    // The commands of a bare GYM stream (after its header, unpacked) as VGM commands: frame ends
    // as 735-sample waits, YM2413 address and data as one write, the loop at the start of frame
    // loopFrame (0: none). Commands after the stream's last frame end come before the end.
    VgmWriter& gymStream(const uint8_t* stream, size_t size, uint32_t loopFrame);

    uint64_t samples() const { return samples_; }
    std::vector<uint8_t> bytes() const;

private:
    uint32_t version_ = 0x171;
    uint32_t clocks_[kVgmChipKinds] = {};
    uint16_t noiseMask_ = 0x0009;
    uint8_t noiseWidth_ = 16;
    uint8_t psgFlags_ = 0;
    std::vector<std::pair<uint32_t, uint8_t>> headerBytes_;
    std::vector<uint8_t> commands_;
    uint64_t samples_ = 0;
    bool looped_ = false;
    size_t loopAt_ = 0;
    uint64_t loopSample_ = 0;
    bool hasGd3_ = false;
    std::vector<std::string> gd3_;
};

// A GD3 block ("Gd3 ", version 1.00, its byte count) of eleven texts given in UTF-8, in the block's
// order; missing ones are empty.
std::vector<uint8_t> gd3Block(const std::vector<std::string>& texts);

// gzip (-9) of bytes, as a VGZ file.
std::vector<uint8_t> gzipBytes(const std::vector<uint8_t>& bytes);

}  // namespace quorv
