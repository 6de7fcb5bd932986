/*
 * Walks the commands once, proving each one whole before counting it, and leaves the limits that
 * playback relies on. Every exit from the loop leaves p at the start of the command that stopped
 * it, so scan.end is an exclusive bound and the commands before it can be read without further
 * checks. Chip counts, wait totals and data blocks are gathered on the way; the loop offset and
 * the header's sample count are judged only afterwards, because both need the finished totals.
 * Problems become notes and do not fail the call.
 */
#include "vgm/VgmScan.hpp"

#include <cstdio>

#include "vgm/VgmFormat.hpp"

namespace quorv {

namespace {

std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// Which chip a DAC stream command counts for: the chip its stream was set up for.
struct StreamChips {
    // Indexed by the stream id, a whole byte, so no id falls outside. 0xFF marks a stream not set
    // up, whose commands count for no chip.
    uint8_t chip[256];
    StreamChips() {
        for (uint8_t& c : chip) c = 0xFF;
    }
};

void countStreamCommand(VgmScan& scan, const StreamChips& streams, const uint8_t* p) {
    const uint8_t type = streams.chip[p[1]];
    const int chip = type & 0x7F;
    if (type == 0xFF || chip >= kVgmChipKinds) {
        return;
    }
    // Bit 7 of the type selects the second chip: 0x02 counts in commands[2], 0x82 in
    // secondCommands[2]. That array has three entries, so for later chips the bit is ignored and
    // the first count is used.
    if ((type & 0x80) != 0 && chip <= static_cast<int>(VgmChip::Ym2612)) {
        ++scan.secondCommands[chip];
    } else {
        ++scan.commands[chip];
    }
}

void checkLoop(VgmScan& scan, const VgmHeader& header, bool onCommand, uint64_t samplesAtLoop) {
    const uint32_t at = header.loopOffset;
    if (at == 0) {
        return;
    }
    if (at < header.commandStart || at >= scan.end) {
        scan.notes.push_back("the loop offset " + hex(at) + " lies outside the commands: no loop");
    } else if (!onCommand) {
        scan.notes.push_back("the loop offset " + hex(at) + " falls inside a command: no loop");
    } else if (scan.totalSamples == samplesAtLoop) {
        scan.notes.push_back("the loop section waits no sample: no loop");
    } else {
        // Set before loopSamples() is called, which gives 0 while loopOffset is 0. With 5000
        // samples in all and 1000 before the loop it gives 4000.
        scan.loopOffset = at;
        scan.loopStartSample = samplesAtLoop;
        if (header.loopSamples != scan.loopSamples()) {
            scan.notes.push_back("the header gives the loop " + std::to_string(header.loopSamples) +
                                 " samples, its commands wait " + std::to_string(scan.loopSamples()) +
                                 ": the commands' count is used");
        }
    }
}

// A register write to one of the played kinds that is not a DAC byte.
bool countsAsWrite(const uint8_t* c) {
    const uint8_t command = c[0];
    if (command == kVgmFmPort0) return c[1] != 0x2A;
    return command == kVgmPsgStereo || command == kVgmPsg || command == kVgmOpll || command == kVgmFmPort1 ||
           vgmSecondChipCommand(command);
}

}  // namespace

VgmScan VgmScan::walk(const uint8_t* file, size_t size, const VgmHeader& header, PcmBanks& banks,
                      const VgmBounds& bounds) {
    VgmScan scan;
    StreamChips streams;
    // The tags, when they follow the commands, bound them too.
    if (header.gd3Offset > header.commandStart && header.gd3Offset < size) {
        size = header.gd3Offset;
    }
    size_t p = header.commandStart;
    bool loopOnCommand = false;
    uint64_t samplesAtLoop = 0;
    uint64_t writes = 0;
    uint32_t stepCommands = 0;
    for (;;) {
        // Tested before the exits and before this command's own wait is added. An offset inside a
        // command is stepped over and never matches.
        if (p == header.loopOffset) {
            loopOnCommand = true;
            samplesAtLoop = scan.totalSamples;
        }
        // Comes first: it allows the read of *c and keeps size - p from wrapping below zero.
        if (p >= size) {
            scan.endReason = VgmEnd::EndOfFile;
            break;
        }
        const uint8_t* c = file + p;
        const uint8_t command = *c;
        const uint32_t length = vgmCommandLength(command, header.version);
        if (length == 0) {
            scan.endReason = VgmEnd::Undefined;
            break;
        }
        if (command == kVgmEnd) {
            scan.endReason = VgmEnd::EndCommand;
            break;
        }
        if (size - p < length) {
            scan.endReason = VgmEnd::CutShort;
            break;
        }
        // After the length check, since countsAsWrite reads c[1]. The command that would pass a
        // bound is left out, so exactly maxWrites writes are kept; DAC bytes still pass at that
        // point.
        if (stepCommands == bounds.maxStepCommands || (countsAsWrite(c) && writes == bounds.maxWrites)) {
            scan.endReason = VgmEnd::Bounded;
            break;
        }
        writes += countsAsWrite(c) ? 1 : 0;
        ++stepCommands;
        size_t next = p + length;
        if (command == kVgmDataBlock) {
            if (c[1] != kVgmEnd) {
                scan.endReason = VgmEnd::BadBlock;
                break;
            }
            // The interpreter applies the same mask, so both step over the block by the same
            // distance.
            const uint32_t blockSize = readVgmWord(c + 3) & kVgmBlockSizeMask;
            if (blockSize > size - next) {
                scan.endReason = VgmEnd::BlockPastEnd;
                break;
            }
            const std::string note = PcmBanks::describe(banks.addBlock(c[2], c + length, blockSize));
            if (!note.empty()) {
                scan.notes.push_back(note + " (block at " + hex(p) + ")");
            }
            ++scan.dataBlocks;
            next += blockSize;
        } else if (command >= kVgmStreamSetup && command <= kVgmStreamFastStart) {
            if (command == kVgmStreamSetup) {
                // Stored before the count, so the setup command itself goes to its new chip.
                streams.chip[c[1]] = c[2];
            }
            countStreamCommand(scan, streams, c);
            ++scan.streamCommands;
        } else if (command == kVgmPcmRamWrite) {
            if ((c[2] & 0x7F) < kVgmChipKinds) ++scan.commands[c[2] & 0x7F];
        } else if (vgmSecondChipCommand(command)) {
            // Asked before the plain case, because vgmCommandChip names the chip kind for these
            // commands too.
            ++scan.secondCommands[vgmCommandChip(command)];
        } else if (const int chip = vgmCommandChip(command); chip != kVgmNoChip) {
            ++scan.commands[chip];
        }
        // Apart from the chain above, so a command counted for a chip can count here as well.
        // findVgmLoop turns songs away on this count.
        if (command == kVgmPcmSeek || (command >= kVgmDacWait && command <= 0x8F)) {
            ++scan.pcmCommands;
        }
        const uint32_t wait = vgmCommandWait(c);
        scan.totalSamples += wait;
        if (wait != 0) stepCommands = 0;
        p = next;
    }
    scan.end = static_cast<uint32_t>(p);
    checkLoop(scan, header, loopOnCommand, samplesAtLoop);
    // The header field has 32 bits: a total of 2^32 + 5 matches a header of 5 after the cast, so
    // the second test is needed to note it.
    if (header.totalSamples != static_cast<uint32_t>(scan.totalSamples) || scan.totalSamples > UINT32_MAX) {
        scan.notes.push_back("the header gives " + std::to_string(header.totalSamples) +
                             " samples, the commands wait " + std::to_string(scan.totalSamples) +
                             ": the commands' count is used");
    }
    if (scan.endReason != VgmEnd::EndCommand) {
        scan.notes.push_back(describeEnd(scan, file));
    }
    return scan;
}

std::string describeEnd(const VgmScan& scan, const uint8_t* file) {
    switch (scan.endReason) {
    case VgmEnd::EndCommand:
        return "the commands end at " + hex(scan.end);
    case VgmEnd::EndOfFile:
        return "the file ends without an end command";
    case VgmEnd::Undefined:
        // The walk stopped on this byte after its size check, so it can be read; at EndOfFile
        // there may be none.
        return "undefined command " + hex(file[scan.end]) + " at " + hex(scan.end) + " ends the song";
    case VgmEnd::CutShort:
        return "the file ends inside the command at " + hex(scan.end);
    case VgmEnd::BlockPastEnd:
        return "the data block at " + hex(scan.end) + " reaches past the file's end";
    case VgmEnd::BadBlock:
        return "the data block at " + hex(scan.end) + " lacks its 0x66 byte";
    case VgmEnd::Bounded:
        return "the song is cut at " + hex(scan.end) + ": too many writes";
    }
    return "";
}

}  // namespace quorv
