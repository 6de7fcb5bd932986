// GymWriter: builds GYM song files from named register writes, frame by frame.
//
// Writes go into the frame under the write cursor; endFrame() closes it and moves on, at() moves
// the cursor to any frame (a sequencer can lay voices down one after another). The stream is the
// frames in order, each closed by a frame end, followed by whatever was written past the last
// closed frame. Used by the demo-song generator and by the host program's tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quorv {

// The text fields of a GYMX header: 32 bytes each, the comment 256; longer texts are cut.
struct GymTags {
    std::string title;
    std::string game;
    std::string publisher;
    std::string emulator;
    std::string dumper;
    std::string comment;
};

class GymWriter {
public:
    // Command 0x01: YM2612 port 0 register (0x00-0xFF).
    GymWriter& fm(uint8_t reg, uint8_t data);
    // Command 0x02: YM2612 port 1 register (channels 4-6).
    GymWriter& fmPort1(uint8_t reg, uint8_t data);
    // Channel-relative YM2612 write: channel 0-5, reg the channel-1 address (0x30-0xB6);
    // channels 3-5 go to port 1.
    GymWriter& fmChannel(int channel, uint8_t reg, uint8_t data);
    // Command 0x03: one byte to the SN76489 data port.
    GymWriter& psg(uint8_t data);
    // Command 0x04: SN76489 stereo mask (bits 0-3 left, 4-7 right; tone 0-2, noise).
    GymWriter& psgStereo(uint8_t mask);
    // Commands 0x05 and 0x06 on their own.
    GymWriter& opllAddress(uint8_t address);
    GymWriter& opllData(uint8_t data);
    // A YM2413 register write: address then data.
    GymWriter& opll(uint8_t reg, uint8_t data);
    // Any byte, for streams that end the song or cut a command short.
    GymWriter& raw(uint8_t byte);

    // Close the frame under the cursor (count times) and move past it.
    GymWriter& endFrame(uint32_t count = 1);
    // Move the write cursor to a frame; closing frames up to it is left to endFrame/closeFrames.
    GymWriter& at(uint32_t frame);
    // Make the song at least this many frames long.
    GymWriter& closeFrames(uint32_t count);

    uint32_t cursor() const { return cursor_; }
    uint32_t frameCount() const { return frameCount_; }

    // The command stream: every closed frame with its frame end, then the unclosed rest.
    std::vector<uint8_t> stream() const;
    // A plain GYM file (the bare stream).
    std::vector<uint8_t> plain() const { return stream(); }
    // A GYMX file with a 428-byte header; packed puts the stream in one zlib stream.
    std::vector<uint8_t> gymx(const GymTags& tags, uint32_t loopFrame, bool packed) const;

private:
    std::vector<uint8_t>& frame();
    std::vector<std::vector<uint8_t>> frames_;
    uint32_t cursor_ = 0;
    uint32_t frameCount_ = 0;
};

}  // namespace quorv
