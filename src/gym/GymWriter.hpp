// GymWriter: writes GYM song files (layout: gym/GymFormat.hpp) from named register writes,
// frame by frame, in the plain form, the GYMX form, or the GYMX form with a zlib-packed stream.
// The demo song's generator composes with it, and the tests and the fuzz seeds write their
// songs with it:
//
//   auto song = GymWriter().psg(0x80).psg(0x08).psg(0x90).endFrame()
//                          .fm(0x28, 0xF0).endFrame(2).gymx(1);
//
// Writes go into the frame under the write cursor; endFrame() closes it and moves on, at() moves
// the cursor to any frame (a sequencer can lay voices down one after another). The stream is the
// frames in order, each closed by a frame end, followed by whatever was written past the last
// closed frame. raw() puts bytes as they stand, for streams that well-formed commands cannot
// express (a cut command, a byte that ends the song).
//
// With QUORV_FIXTURE_DIR set in the environment, every song file made is also written to that
// folder, named by its FNV-1a hash, so that tools/check-windows can play the suite's songs
// through both builds.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace quorv {

// The text fields of a GYMX header, each cut to its field's size.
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
    // YM2612 port 0 register (0x00-0xFF: channels 1-3 and the global registers).
    GymWriter& fm(uint8_t reg, uint8_t data);
    // YM2612 port 1 register (channels 4-6).
    GymWriter& fmPort1(uint8_t reg, uint8_t data);
    // Channel-relative YM2612 write: channel 0-5, reg the first channel's address (0x30-0xB6);
    // channels 3-5 go to port 1.
    GymWriter& fmChannel(int channel, uint8_t reg, uint8_t data);
    // One byte to the SN76489 data port.
    GymWriter& psg(uint8_t data);
    // SN76489 stereo routing (bits 0-3 left, 4-7 right: tones 1-3, noise).
    GymWriter& psgStereo(uint8_t mask);
    // The YM2413's address and data ports on their own, and a register write (address, data).
    GymWriter& opllAddress(uint8_t address);
    GymWriter& opllData(uint8_t data);
    GymWriter& opll(uint8_t reg, uint8_t data);
    // Bytes as they stand.
    GymWriter& raw(uint8_t byte);
    GymWriter& raw(std::initializer_list<uint8_t> bytes);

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
    std::vector<uint8_t> plain() const;
    // A GYMX file with the stream as it stands.
    std::vector<uint8_t> gymx(uint32_t loopFrame = 0, const GymTags& tags = {}) const;
    // A GYMX file whose payload is the zlib-packed stream (level: zlib's 0-9, -1 its default);
    // unpackedSize 0 states the exact length.
    std::vector<uint8_t> packed(uint32_t loopFrame = 0, uint32_t unpackedSize = 0, const GymTags& tags = {},
                                int level = -1) const;
    // The GYMX header alone.
    static std::vector<uint8_t> header(uint32_t loopFrame, uint32_t unpackedSize, const GymTags& tags = {});

private:
    std::vector<uint8_t>& frame();
    GymWriter& put(std::initializer_list<uint8_t> bytes);

    std::vector<std::vector<uint8_t>> frames_;
    uint32_t cursor_ = 0;
    uint32_t frameCount_ = 0;
};

}  // namespace quorv
