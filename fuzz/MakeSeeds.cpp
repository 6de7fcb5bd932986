// quorv-fuzz-seeds DIR: writes the fuzz targets' seed inputs into DIR/song and DIR/chips.
//
// Song seeds are GYM files of every form (plain, GYMX, packed, looped, a stream cut inside a
// command, the demo song, hostile sizes at the player's bounds) and VGM and VGZ songs (every chip,
// DAC bytes and streams, compressed blocks, hostile timing), each followed by a short control
// program for the song target: renders in odd block sizes and seeks through the module, the Song
// interface or the C API, or the fold check (see SongFuzz.cpp for the layout). Chip seeds are operation
// sequences for the chip target that key notes on every chip (see ChipFuzz.cpp). The output is the
// same on every run, so the committed seeds can be checked against a fresh run.
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "demo/DemoSong.hpp"
#include "gym/GymWriter.hpp"
#include "player/SongBounds.hpp"
#include "vgm/VgmFormat.hpp"
#include "vgm/VgmWriter.hpp"

namespace {

using quorv::GymWriter;
using Bytes = std::vector<uint8_t>;

bool writeFile(const std::string& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        std::perror(path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// The song followed by a control program for the face (SongFuzz.cpp: bit 6 of the last byte is the
// C API, bit 5 the fold check).
Bytes withProgram(Bytes song, const Bytes& program, uint8_t face) {
    song.insert(song.end(), program.begin(), program.end());
    song.push_back(static_cast<uint8_t>(program.size() | face));
    return song;
}

// Through the C API: a render of 1024 pairs, a fast seek to frame 300, two loops with a 1 s fade,
// voices fm1 and psg2 muted, the clamp with the SN76489 muted, more frames, an exact seek, float
// renders to the end.
Bytes withCApiProgram(Bytes song) {
    return withProgram(std::move(song),
                       {0x00, 0x02, 0x2C, 0x01, 0x00, 0x00, 0x03, 0x02, 0x04, 0x04, 0x05, 0x01, 0x02, 0x00, 0x00,
                        0x0E, 0x02, 0x07, 0x20, 0x0A, 0x00, 0x20, 0x00, 0x00, 0x09, 0xFF, 0x09, 0xFF, 0x00},
                       0x40);
}

// The fold check: loop limit 2, then seeks to frames 70000, 1000 and 123456 (modulo the span).
Bytes withFoldProgram(Bytes song) {
    return withProgram(std::move(song), {0x02, 0x70, 0x11, 0x01, 0x00, 0xE8, 0x03, 0x00, 0x00, 0x40, 0xE2, 0x01, 0x00},
                       0x20);
}

// A seek to 0xFFFFFFFF ms through the module, then a render.
Bytes withFarSeek(Bytes song) { return withProgram(std::move(song), {0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, 0x00); }

// Renders of 1023, 11 and 8192 bytes with seeks to 10 s and back to the start in between. Through
// the Song interface (api), the song first gets a loop limit of 1 and the YM2612 muted, and the
// clamp and all chips back on half way.
Bytes withControl(Bytes song, bool api = false) {
    Bytes control = {0x01, 0xFF, 0x03, 0x03, 0x10, 0x27, 0x00, 0x00, 0x05, 0x0B, 0x00,
                     0x07, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x20};
    if (api) {
        control.insert(control.begin(), {0x02, 0x81});
        control.insert(control.begin() + 10, {0x02, 0x08});
    }
    song.insert(song.end(), control.begin(), control.end());
    song.push_back(static_cast<uint8_t>(control.size() | (api ? 0x80u : 0u)));
    return song;
}

// An FM note on channel 1 (algorithm 4 with feedback, LFO on), a DAC burst on channel 6, then key-off.
GymWriter fmSong() {
    GymWriter b;
    b.fm(0x22, 0x0B).fm(0xB0, 0x3C).fm(0xB4, 0xC7);
    for (uint8_t op = 0; op < 16; op += 4) {
        b.fm(static_cast<uint8_t>(0x30 + op), 0x71).fm(static_cast<uint8_t>(0x40 + op), op == 12 ? 0x00 : 0x20);
        b.fm(static_cast<uint8_t>(0x50 + op), 0x1F).fm(static_cast<uint8_t>(0x60 + op), 0x85);
        b.fm(static_cast<uint8_t>(0x70 + op), 0x05).fm(static_cast<uint8_t>(0x80 + op), 0x27);
    }
    b.fm(0xA4, 0x22).fm(0xA0, 0x69).fm(0x28, 0xF0).endFrame();
    b.fm(0x2B, 0x80).fmPort1(0xB6, 0xC0);
    for (int i = 0; i < 40; ++i) {
        b.fm(0x2A, static_cast<uint8_t>(0x80 + ((i * 37) & 0x7F)));
    }
    b.endFrame(3).fm(0x28, 0x00).fm(0x2B, 0x00).endFrame(2);
    return b;
}

// SN76489 tones on all three channels and white noise, routed to different sides.
GymWriter psgSong() {
    GymWriter b;
    b.psgStereo(0xB6).psg(0x8E).psg(0x0F).psg(0x90).psg(0xA4).psg(0x1A).psg(0xB2).psg(0xC0).psg(0x3F)
        .psg(0xD4).psg(0xE4).psg(0xF0).endFrame(3).psg(0xE3).psg(0x9F).endFrame(2);
    return b;
}

// A YM2413 melody note, then rhythm mode with drums keyed, then rhythm mode off.
GymWriter opllSong() {
    GymWriter b;
    b.opll(0x30, 0x30).opll(0x10, 0xAC).opll(0x20, 0x18).endFrame(2);
    b.opll(0x16, 0x20).opll(0x17, 0x50).opll(0x18, 0xC0).opll(0x26, 0x05).opll(0x27, 0x05)
        .opll(0x28, 0x01).opll(0x36, 0x11).opll(0x37, 0x11).opll(0x38, 0x11).opll(0x0E, 0x3F).endFrame(2);
    b.opll(0x0E, 0x20).opll(0x20, 0x08).endFrame(2);
    return b;
}

// Frame 0 empty, then one frame of YM2612 key-on and key-off writes in turn.
GymWriter floodedFrame(uint32_t commands) {
    GymWriter b;
    b.endFrame();
    for (uint32_t i = 0; i < commands; ++i) {
        b.fm(0x28, (i & 1) == 0 ? 0xF0 : 0x00);
    }
    b.endFrame();
    return b;
}

// A loop section of key-ons and one DAC byte: the DAC's store grows every pass a seek skips.
GymWriter dacByteAPass() {
    GymWriter b;
    b.fm(0x2B, 0x80).endFrame();
    for (uint32_t i = 0; i < 64; ++i) {
        b.fm(0x28, (i & 1) == 0 ? 0xF1 : 0x01);
    }
    b.fm(0x2A, 0x9C).endFrame();
    return b;
}

// Frames of 65,536 SN76489 writes, then one more write than a song may make (DAC bytes aside).
GymWriter beyondWriteBound() {
    GymWriter b;
    b.endFrame();
    for (uint32_t i = 0; i < quorv::kMaxSongWrites; ++i) {
        b.psg(0x9F);
        if (i % 65536 == 65535) {
            b.endFrame();
        }
    }
    b.psg(0x90).endFrame();
    return b;
}

// SN76489 writes that never reach a frame end.
GymWriter noFrameEnd(uint32_t commands) {
    GymWriter b;
    for (uint32_t i = 0; i < commands; ++i) {
        b.psg(static_cast<uint8_t>(0x90 | (i & 15)));
    }
    return b;
}

// Chip operations (ChipFuzz.cpp): op 0/8 = YM2612 write (port 0/1), 1 = YM2612 mix, 2 = SN76489
// write, 3 = its stereo mask, 4 = its render, 5/6 = YM2413 address/data, 7 = YM2413 render
// (0x0F: YM2612 reset, 0x27: raw OPL2 write).
struct ChipOps {
    Bytes bytes;
    ChipOps& fm(uint32_t address, uint8_t data) {
        bytes.insert(bytes.end(), {static_cast<uint8_t>(address >= 0x100 ? 8 : 0),
                                   static_cast<uint8_t>(address & 0xFF), data});
        return *this;
    }
    ChipOps& psg(uint8_t data) { return put({2, data}); }
    ChipOps& opll(uint8_t address, uint8_t data) { return put({5, address, 6, data}); }
    // Renders about a frame (245 * 3 = 735 pairs) of every chip.
    ChipOps& renderAll() { return put({1, 245, 4, 245, 7, 245}); }
    ChipOps& put(std::initializer_list<uint8_t> b) {
        bytes.insert(bytes.end(), b.begin(), b.end());
        return *this;
    }
};

// VGM songs, laid out as the corpus's are: a 1.71 header with every chip of the three, waits of
// each kind, a loop, a tag block.
Bytes vgmAllChips() {
    using quorv::VgmChip;
    quorv::VgmWriter w;
    w.clock(VgmChip::Ym2413, 3579545).noise(0x0009, 16);
    w.fm0(0x22, 0x0B).fm0(0x30, 0x71).fm0(0x40, 0x10).fm0(0x50, 0x1F).fm0(0xA4, 0x22).fm0(0xA0, 0x69);
    w.fm0(0xB0, 0x32).fm0(0xB4, 0xC0).fm1(0xB4, 0xC0).fm0(0x28, 0xF0);
    w.psg(0x8E).psg(0x0F).psg(0x90).psg(0xE4).psg(0xF0).psgStereo(0xB6);
    w.opll(0x30, 0x10).opll(0x10, 0xAC).opll(0x20, 0x3C).opll(0x0E, 0x3F);
    w.raw({0x62}, 735)
        .loopHere()
        .fm0(0x28, 0x00)
        .raw({0x63}, 882)
        .fm0(0x28, 0xF0)
        .raw({0x61, 0x00, 0x04}, 1024);
    w.raw({0x7F}, 16).psg(0x9F).wait(2000);
    w.gd3({"Title", "", "Game", "", "Sega Mega Drive", "", "Author", "", "1992/11/21", "Logger", "Notes"});
    return w.bytes();
}

// DAC bytes through the PCM pointer and through streams (every start), from data blocks, looped.
Bytes vgmDac() {
    quorv::VgmWriter w;
    std::vector<uint8_t> pcm(512);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(0x80 + (i * 37) % 64);
    w.dataBlock(0x00, pcm).dataBlock(0x00, {0x80, 0xA0, 0xC0, 0xA0, 0x80, 0x60, 0x40, 0x60});
    w.fm0(0x2B, 0x80).fm0(0xB6, 0xC0);
    w.streamSetup(0, 0x02, 0x00, 0x2A).streamData(0, 0x00, 1, 0).streamFrequency(0, 8000);
    w.loopHere().pcmSeek(0);
    for (int i = 0; i < 16; ++i) w.dacWait(5);
    w.streamStart(0, 16, 0x01, 100).wait(300).streamFastStart(0, 1, 0x01).wait(400).streamStop(0xFF);
    w.streamStart(0, 0xFFFFFFFF, 0x92, 10).wait(500).streamStop(0).wait(100);
    return w.bytes();
}

// Bit-packed and DPCM blocks with their tables, and blocks of other chips skipped by size.
Bytes vgmCompressed() {
    quorv::VgmWriter w;
    w.dataBlock(0x7F, {0x01, 0x00, 8,  4,    16,   0,    0,    1,    2,    4,    8,
                       16,   32,   64, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF, 0x80});
    w.dataBlock(0x40, {0x01, 32,   0,    0,    0,    8,    4,    0,    0x80, 0,    0x12, 0x34, 0x56,
                       0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
    w.dataBlock(0x40, {0x00, 16, 0, 0, 0, 8, 2, 1, 0x40, 0, 0x1B, 0xE4, 0x1B, 0xE4});
    w.dataBlock(0x81, {1, 2, 3, 4}).dataBlock(0xC0, {5, 6});
    w.fm0(0x2B, 0x80).pcmSeek(0);
    for (int i = 0; i < 48; ++i) w.dacWait(3);
    return w.bytes();
}

// What the bounds are for: waits past 2^32 samples with a stream of 10^9 writes a second, a
// loop offset at the end, a stream block and a pointer past the bank, an undefined command.
Bytes vgmHostile() {
    quorv::VgmWriter w;
    w.dataBlock(0x00, {0x80, 0x90}).fm0(0x2B, 0x80);
    w.streamSetup(0, 0x02, 0x00, 0x2A).streamData(0, 0x00, 1, 0).streamFrequency(0, 1000000000);
    w.streamStart(0, 0, 0x83, 0)
        .streamSetup(1, 0x02, 0x00, 0x2A)
        .streamData(1, 0x00, 1, 0)
        .streamFrequency(1, 0);
    w.streamStart(1, 0, 0x81, 5).streamFastStart(1, 9, 0x01).pcmSeek(0xFFFFFFF0).dacWait(2);
    for (int i = 0; i < 70; ++i) w.raw({0x61, 0xFF, 0xFF}, 0xFFFF);
    w.raw({0x2B, 0x52, 0x28, 0xF0}).headerWord(quorv::kVgmLoopOffset, 0xFFFFFF00);
    return w.bytes();
}

Bytes chipSeed(bool rhythm) {
    ChipOps ops;
    ops.fm(0x22, 0x0A).fm(0x27, 0x40).fm(0x2B, 0x80);
    for (uint32_t port = 0; port <= 0x100; port += 0x100) {
        for (uint32_t ch = 0; ch < 3; ++ch) {
            ops.fm(port + 0xB0 + ch, static_cast<uint8_t>(ch * 3 + (port != 0 ? 2 : 0))).fm(port + 0xB4 + ch, 0xC5);
            for (uint32_t op = 0; op < 16; op += 4) {
                ops.fm(port + 0x30 + op + ch, 0x02).fm(port + 0x40 + op + ch, 0x10).fm(port + 0x50 + op + ch, 0x1F)
                    .fm(port + 0x60 + op + ch, 0x0A).fm(port + 0x80 + op + ch, 0x35);
            }
            ops.fm(port + 0xA4 + ch, 0x1A).fm(port + 0xA0 + ch, 0x40);
        }
    }
    for (uint8_t key : {uint8_t{0xF0}, uint8_t{0xF1}, uint8_t{0xF2}, uint8_t{0xF4}, uint8_t{0xF5}, uint8_t{0xF6}}) {
        ops.fm(0x28, key);
    }
    ops.fm(0x2A, 0xF0).fm(0x2A, 0x10);
    ops.psg(0x85).psg(0x10).psg(0x90).psg(0xE5).psg(0xF2).put({3, 0x5A});
    ops.opll(0x30, 0x50).opll(0x10, 0x80).opll(0x20, 0x1C);
    if (rhythm) {
        ops.opll(0x0E, 0x3F).opll(0x36, 0x00).opll(0x37, 0x00).opll(0x38, 0x00);
    }
    ops.renderAll().renderAll().fm(0x28, 0x00).opll(0x20, 0x0C).renderAll();
    ops.put({0x0F}).renderAll();  // a YM2612 playback reset, then another frame
    // Raw OPL2 writes: waveform select enabled, waveforms on every slot, a keyed note.
    ops.put({0x27, 0x01, 0x20, 0x27, 0xE0, 0x03, 0x27, 0xE3, 0x02, 0x27, 0xA1, 0x80, 0x27, 0xB1, 0x31}).renderAll();
    return ops.bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quorv-fuzz-seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    mkdir(dir.c_str(), 0777);
    mkdir((dir + "/song").c_str(), 0777);
    mkdir((dir + "/chips").c_str(), 0777);

    GymWriter cut = psgSong();
    cut.raw({0x01, 0x28});
    const std::vector<std::pair<std::string, Bytes>> seeds = {
        {"song/plain-fm.bin", withControl(fmSong().plain())},
        {"song/plain-psg.bin", withControl(psgSong().plain())},
        {"song/plain-cut-command.bin", withControl(cut.plain())},
        {"song/gymx-opll.bin", withControl(opllSong().gymx())},
        {"song/gymx-looped.bin", withControl(fmSong().gymx(2))},
        {"song/packed.bin", withControl(psgSong().packed())},
        {"song/packed-looped.bin", withControl(opllSong().packed(1))},
        // Once asked the allocator for the 4 GiB its header states; the fuzzer's malloc limit
        // would flag that again.
        {"song/packed-stated-4GiB.bin", withControl(psgSong().packed(0, 0xFFFFFFFFu))},
        {"song/demo.bin", withControl(quorv::DemoSong::file())},
        {"song/api-gymx-looped.bin", withControl(fmSong().gymx(2), true)},
        {"song/api-packed-looped.bin", withControl(opllSong().packed(1), true)},
        {"song/capi-gymx-looped.bin", withCApiProgram(fmSong().gymx(2))},
        {"song/capi-packed-opll.bin", withCApiProgram(opllSong().packed(1))},
        {"song/fold-fm-looped.bin", withFoldProgram(fmSong().gymx(2))},
        {"song/fold-opll-looped.bin", withFoldProgram(opllSong().packed(1))},
        {"song/far-seek-looped.bin", withFarSeek(fmSong().gymx(1))},
        // Hostile sizes, generated small: the player's bounds (65,536 commands a frame, 32 MiB
        // unpacked, 2^20 writes other than DAC bytes a song), the headers that state what is not
        // there, and a loop section whose DAC bytes keep the chips from repeating.
        {"song/hostile-flooded-frame-looped.bin", withFarSeek(floodedFrame(65537).packed(1, 0xFFFFFFFFu))},
        {"song/hostile-no-frame-end.bin", withControl(noFrameEnd(70000).packed(0, 0xFFFFFFFFu))},
        {"song/hostile-stating-1GiB.bin", withControl(GymWriter().endFrame(4096).packed(0, 1u << 30))},
        {"song/hostile-stating-4GiB-looped.bin",
         withFarSeek(GymWriter().endFrame(4096).packed(1, 0xFFFFFFFFu))},
        {"song/hostile-loop-frame-past-end.bin", withFarSeek(psgSong().gymx(9))},
        {"song/hostile-loop-frame-at-end.bin", withFarSeek(psgSong().gymx(5))},
        {"song/hostile-dac-byte-a-pass-fold.bin", withFoldProgram(dacByteAPass().gymx(1))},
        {"song/hostile-dac-byte-a-pass-far-seek.bin", withFarSeek(dacByteAPass().gymx(1))},
        {"song/hostile-beyond-write-bound-looped.bin",
         withFarSeek(beyondWriteBound().packed(1, 0xFFFFFFFFu))},
        // VGM and VGZ songs through the faces that open them (the module plays GYM songs only).
        {"song/vgm-all-chips-looped.bin", withControl(vgmAllChips(), true)},
        {"song/vgz-capi.bin", withCApiProgram(quorv::gzipBytes(vgmAllChips()))},
        {"song/vgm-dac-fold.bin", withFoldProgram(vgmDac())},
        {"song/vgm-dac-capi.bin", withCApiProgram(vgmDac())},
        {"song/vgm-compressed-blocks.bin", withControl(vgmCompressed(), true)},
        {"song/vgm-hostile.bin", withCApiProgram(vgmHostile())},
        {"chips/all-chips.bin", chipSeed(false)},
        {"chips/all-chips-rhythm.bin", chipSeed(true)},
    };
    for (const auto& [name, bytes] : seeds) {
        if (!writeFile(dir + "/" + name, bytes)) {
            return 1;
        }
    }
    return 0;
}
