#include "gym/GymSource.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "common/FrameBuffer.hpp"
#include "gym/GymFormat.hpp"
#include "player/SongBounds.hpp"
#include "player/VoiceScan.hpp"

namespace quorv {

static_assert(kGymMarkerBytes == kGymLongestCommand + 1);

GymSource::GymSource(std::unique_ptr<uint8_t[]> buffer, size_t streamOffset, SongForm form,
                     uint32_t loopFrame)
    : buffer_(std::move(buffer)), dataStart_(buffer_.get() + streamOffset), loopFrame_(loopFrame) {
    scanSong();
    cursor_ = dataStart_;
    facts_.form = form;
    facts_.loops = loopPoint_ != nullptr;
    facts_.repeats = loopPoint_ != nullptr && endsOnMarker_;
    facts_.songPairs = uint64_t{facts_.frameCount} * kFramePairs;
    facts_.loopFrame = loopFrame;
    if (facts_.loops) {
        facts_.loopPairs = uint64_t{loopFrame} * kFramePairs;
        // The frame that wraps to the loop point runs the stream's unfinished tail first, so the
        // cursor after frame f's end is where it is after frame f + pass's from frame
        // loopFrame + 1 on.
        facts_.periodicFrom = (uint64_t{loopFrame} + 1) * kFramePairs;
    }
}

// The scan takes each run of one command (the DAC's port-0 writes, the SN76489's bytes, frame ends)
// in a loop of its own, so that a stream costs about one step per command.
void GymSource::scanSong() {
    // The chip each command writes (ChipMask bits); an address write alone writes none.
    static constexpr uint32_t commandChipTable[kGymLastCommand + 1] = {0,        kChipFm, kChipFm,  kChipPsg,
                                                                       kChipPsg, 0,       kChipOpll};
    loopPoint_ = nullptr;
    endsOnMarker_ = false;
    uint32_t frames = 0;
    uint32_t chips = 0;
    const uint8_t* p = dataStart_;
    uint32_t commands = 0;  // of the frame being scanned
    uint64_t songCommands = 0;
    for (;;) {
        const uint8_t command = *p;
        if (command == kGymFrameEnd) {
            ++frames;
            ++p;
            commands = 0;
            if (frames == loopFrame_) {
                loopPoint_ = p;
            }
            continue;
        }
        if (command > kGymLastCommand) {
            break;
        }
        chips |= commandChipTable[command];
        const uint32_t length = gymCommandLength(command);
        const uint8_t* run = p;
        uint32_t count = 0;
        do {
            p += length;
            ++count;
        } while (*p == command);
        if (count > kMaxFrameCommands - commands) {
            // Only a damaged stream gets here: its frames are bounded from the first command
            // beyond the bound on, then it is scanned again.
            dropFloodedCommands(run + size_t{kMaxFrameCommands - commands} * length);
            scanSong();
            return;
        }
        commands += count;
        songCommands += count;
    }
    if (songCommands > kMaxSongWrites && cutBeyondWriteBound()) {
        scanSong();
        return;
    }
    facts_.frameCount = frames;
    facts_.chipsWritten = chips;
    streamEnd_ = p;
    endsOnMarker_ = *p == kGymEndOfData;
    // A loop section without a frame end would make the interpreter jump from the end of data to
    // the loop point for ever inside one frame; such a song ends at its end of data instead.
    if (frames <= loopFrame_) {
        loopPoint_ = nullptr;
    }
}

// The commands of a frame beyond its first kMaxFrameCommands are taken out of the stream, which
// closes up behind them; frame ends and the byte that ends the stream stay. from is the first
// command to go.
void GymSource::dropFloodedCommands(const uint8_t* from) {
    uint8_t* to = writable(from);
    uint32_t commands = kMaxFrameCommands;
    for (;;) {
        const uint8_t command = *from;
        if (command > kGymLastCommand) {
            break;
        }
        const uint32_t length = gymCommandLength(command);
        if (command == kGymFrameEnd) {
            commands = 0;
        } else if (commands < kMaxFrameCommands) {
            ++commands;
        } else {
            from += length;
            continue;
        }
        std::memmove(to, from, length);
        to += length;
        from += length;
    }
    *to = *from;
}

// A stream with more commands than kMaxSongWrites is walked again for its writes other than DAC
// bytes: before the first beyond the bound, the stream is ended by a byte that is no command (so
// a loop point beyond it is not reached either). Returns whether it cut the stream.
bool GymSource::cutBeyondWriteBound() {
    constexpr uint8_t kNoCommand = 0xFE;
    uint32_t writes = 0;
    for (uint8_t* p = writable(dataStart_);;) {
        const uint8_t command = *p;
        if (command > kGymLastCommand) {
            return false;
        }
        if (command != kGymFrameEnd && (command != kGymFmPort0 || p[1] != 0x2A)) {
            if (writes == kMaxSongWrites) {
                *p = kNoCommand;
                return true;
            }
            ++writes;
        }
        p += gymCommandLength(command);
    }
}

// The frame ends at p, at most limit of them, eight bytes at a time while the stream lasts.
uint32_t GymSource::emptyFrames(const uint8_t* p, uint32_t limit) const {
    uint32_t n = 0;
    const size_t whole = std::min<size_t>(limit, static_cast<size_t>(streamEnd_ - p)) & ~size_t{7};
    for (uint64_t word = 0; n < whole; n += 8) {
        std::memcpy(&word, p + n, sizeof word);
        if (word != 0) {
            break;
        }
    }
    while (n < limit && p[n] == kGymFrameEnd) {
        ++n;
    }
    return n;
}

// A step is one frame, or (when the budget allows more, as in a seek) as many whole frames as it
// allows, so that a seek goes back to the player only where it must look. A step that has
// passed a frame end stops before the way back to the loop point (or the end of the song), whose
// frame then starts the next step; the tail's commands before it are sent at this step's end,
// which is that frame's start. The step that comes back to the loop point ends at its first
// frame end. The cursor stays in a local while the commands run (the chips cannot see it) and is
// stored wherever the step ends.
template <typename Chips>
SourceStep GymSource::step(Chips& chips, const uint8_t*& cursor, uint64_t budget) const {
    const uint8_t* c = cursor;
    SourceStep result;
    for (;;) {
        switch (c[0]) {
        case kGymFrameEnd:
            c += gymCommandLength(kGymFrameEnd);
            result.wait += kFramePairs;
            if (!result.crossedLoop && c[0] == kGymFrameEnd && result.wait + kFramePairs <= budget) {
                // A run of empty frames (silence, or a damaged stream of nothing else) is
                // counted without going back to the switch for each.
                const uint64_t frames = std::min<uint64_t>((budget - result.wait) / kFramePairs,
                                                           std::numeric_limits<uint32_t>::max());
                const uint32_t empty = emptyFrames(c, static_cast<uint32_t>(frames));
                c += empty;
                result.wait += uint64_t{empty} * kFramePairs;
            }
            if (result.crossedLoop || result.wait + kFramePairs > budget) {
                cursor = c;
                return result;
            }
            break;
        case kGymFmPort0: {
            // Port-0 writes come in runs: a run is taken without going back to the switch.
            auto& fm = chips.fmWriter();
            do {
                fm.setReg(c[1], c[2]);
                c += gymCommandLength(kGymFmPort0);
            } while (c[0] == kGymFmPort0);
            break;
        }
        case kGymFmPort1:
            chips.fmWrite(0x100u + c[1], c[2]);
            c += gymCommandLength(kGymFmPort1);
            break;
        case kGymPsgData: {
            auto& psg = chips.psgWriter();
            do {
                psg.write(c[1]);
                c += gymCommandLength(kGymPsgData);
            } while (c[0] == kGymPsgData);
            break;
        }
        case kGymPsgStereo:
            chips.psgStereo(c[1]);
            c += gymCommandLength(kGymPsgStereo);
            break;
        case kGymOpllAddress:
            // Its data write usually follows at once.
            chips.opllAddress(c[1]);
            c += gymCommandLength(kGymOpllAddress);
            if (c[0] == kGymOpllData) {
                chips.opllData(c[1]);
                c += gymCommandLength(kGymOpllData);
            }
            break;
        case kGymOpllData:
            chips.opllData(c[1]);
            c += gymCommandLength(kGymOpllData);
            break;
        case kGymEndOfData:
            if (result.wait != 0) {
                cursor = c;
                return result;
            }
            if (loopPoint_ != nullptr) {
                // The current frame goes on with the loop point's commands.
                c = loopPoint_;
                result.crossedLoop = true;
                break;
            }
            [[fallthrough]];
        default:
            cursor = c;
            result.ended = result.wait == 0;
            return result;
        }
    }
}

SourceStep GymSource::run(ChipSet& chips, uint64_t budget) { return step(chips, cursor_, budget); }

// One play, then (for a song that comes back to its loop point) the frame that wraps to it.
void GymSource::scanVoices(VoiceScan& scan) const {
    const uint8_t* c = dataStart_;
    for (;;) {
        const SourceStep s = step(scan, c, 1);  // a frame a step: every frame end is looked at
        if (s.ended) {
            return;
        }
        scan.wait(s.wait);
        if (s.crossedLoop) {
            return;
        }
    }
}

std::string GymSource::whyNotASong() const {
    if (facts_.frameCount != 0) {
        return {};
    }
    const SongForm form = facts_.form;
    const size_t stop = static_cast<size_t>(streamEnd_ - dataStart_);
    const unsigned byte = *streamEnd_;
    char reason[160];
    if (stop == 0 && form == SongForm::Plain) {
        std::snprintf(reason, sizeof reason, "first byte 0x%02X is not a command", byte);
    } else if (stop == 0 && byte == kGymEndOfData) {
        std::snprintf(reason, sizeof reason, "the stream after the GYMX header is empty");
    } else if (stop == 0) {
        std::snprintf(reason, sizeof reason, "the stream's first byte 0x%02X is not a command", byte);
    } else if (byte == kGymEndOfData) {
        std::snprintf(reason, sizeof reason, "the stream ends before its first frame end");
    } else if (form == SongForm::GymxPacked) {
        std::snprintf(reason, sizeof reason,
                      "byte 0x%02X at offset %llu of the unpacked stream is not a command, and no frame end "
                      "comes before it",
                      byte, static_cast<unsigned long long>(stop));
    } else {
        std::snprintf(reason, sizeof reason,
                      "byte 0x%02X at offset %llu is not a command, and no frame end comes before it", byte,
                      static_cast<unsigned long long>(stop + (form == SongForm::Gymx ? kGymxHeaderSize : 0)));
    }
    return std::string(openErrorText(OpenError::NotASong)) + " (" + reason + ")";
}

}  // namespace quorv
