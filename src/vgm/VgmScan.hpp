// VgmScan: one walk of a VGM song's commands at open, before anything plays.
//
// It finds where the commands end and why, counts the samples the waits add up to (in 64 bits:
// a song may wait past 2^32 samples), checks the header's loop offset against the commands, counts
// each chip's commands, and hands every data block to the banks. Whatever it finds wrong it says
// in a note; the interpreter then walks the same bytes knowing that every command up to `end` is
// whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vgm/PcmBanks.hpp"
#include "vgm/VgmChipTable.hpp"
#include "vgm/VgmHeader.hpp"

namespace quorv {

enum class VgmEnd {
    EndCommand,    // 0x66
    EndOfFile,     // the file ends after a whole command, without 0x66
    Undefined,     // a byte that is no command
    CutShort,      // the file ends inside a command
    BlockPastEnd,  // a data block's size reaches past the file's end
    BadBlock,      // 0x67 not followed by 0x66
    Bounded,       // past the bounds on writes (VgmBounds): the rest is dropped as damage
};

// Bounds that keep every call on a damaged or hostile song short, far above any real song: a song
// ends before its register write number maxWrites + 1 that is not a DAC byte (real songs make at
// most about 1,000 such writes a second), and before a command that would make more than
// maxStepCommands commands between two waits (real songs write a few thousand at once at most).
struct VgmBounds {
    uint64_t maxWrites = uint64_t{1} << 20;
    uint32_t maxStepCommands = 65536;
};

struct VgmScan {
    uint32_t end = 0;  // offset of the byte where the commands end (the 0x66, the damage, the file's end)
    VgmEnd endReason = VgmEnd::EndOfFile;
    uint64_t totalSamples = 0;
    // The loop as the commands bear it out: the header's offset when it falls on a command inside
    // the data with a wait after it, else none.
    uint32_t loopOffset = 0;
    uint64_t loopStartSample = 0;           // samples waited before the loop offset
    uint64_t commands[kVgmChipKinds] = {};  // per chip, DAC stream commands counted for their chip
    uint64_t secondCommands[3] = {};        // commands to the second SN76489, YM2413, YM2612
    uint64_t dataBlocks = 0;
    uint64_t pcmCommands = 0;     // 0x8n and 0xE0
    uint64_t streamCommands = 0;  // 0x90..0x95
    std::vector<std::string> notes;

    uint64_t loopSamples() const { return loopOffset != 0 ? totalSamples - loopStartSample : 0; }

    // Walks the commands of file (size bytes) from header.commandStart; data blocks go to banks.
    // Allocation failures throw std::bad_alloc.
    static VgmScan walk(const uint8_t* file, size_t size, const VgmHeader& header, PcmBanks& banks,
                        const VgmBounds& bounds = {});
};

// A line for how the commands end, e.g. "undefined command 0x2B at 0x1234 ends the song".
std::string describeEnd(const VgmScan& scan, const uint8_t* file);

}  // namespace quorv
