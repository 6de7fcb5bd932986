// VgmInterpreter: plays a VgmImage's commands into chips, a step at a time: the commands up to the
// next wait are sent, and the step says how many samples pass before the next.
//
// Every write takes effect at its sample. DAC stream writes due at a sample are made after the
// commands at that sample and before any later one, so a step also ends where a stream writes.
// Where the chips can queue DAC bytes at an offset into the next render (fmDacAt), the waits
// between DAC bytes (0x52 0x2A, 0x8n, stream writes) are joined into one step, up to the budget
// and kMaxDacQueue bytes; any other write ends the step. At the end of the commands playback goes
// back to the loop point when the song repeats, or ends.
//
// Chips that are skipping (a seek that renders nothing: skipping() is true) take a step of all the
// commands and waits up to the budget, the streams' bytes once before each command that may meet
// them and at the step's end, each stream's last so far: that leaves the chips as every write in
// turn would, at every step's end, wherever the budget puts it.
//
// The cursor holds everything that changes while the song plays; times in it count from the
// song's start but matter only relative to one another, so a cursor one loop pass later is the
// same cursor when its streams are.
//
// Chips is any write target with psgWrite(data), psgStereo(mask), opllAddress(address),
// opllData(data), fmWrite(address 0x000-0x1FF, data), and optionally fmDacAt(offset, byte) and
// skipping().
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "vgm/DacStreams.hpp"
#include "vgm/VgmFormat.hpp"
#include "vgm/VgmImage.hpp"

namespace quorv {

struct VgmCursor {
    uint32_t at = 0;           // offset of the next command
    uint64_t pendingWait = 0;  // samples left of the wait under way
    uint64_t now = 0;          // samples from the start, for the streams
    uint64_t pcmPointer = 0;   // the next bank byte of a 0x8n
    uint64_t commandsRun = 0;  // since the start, for bounds on the work of a walk
    DacStreams streams;

    void rewind(const VgmImage& image) {
        at = image.header.commandStart;
        pendingWait = 0;
        now = 0;
        pcmPointer = 0;
        commandsRun = 0;
        streams.setBanks(&image.banks);
        streams.reset();
    }
    // The two cursors will play the same from here (times compared from each one's own now; two
    // PCM pointers past the bank's end of `bankSize` bytes read nothing alike).
    static bool equivalent(const VgmCursor& a, const VgmCursor& b, uint64_t bankSize) {
        const bool samePointer =
            a.pcmPointer == b.pcmPointer || (a.pcmPointer >= bankSize && b.pcmPointer >= bankSize);
        return a.at == b.at && a.pendingWait == b.pendingWait && samePointer &&
               DacStreams::equivalent(a.streams, a.now, b.streams, b.now);
    }
};

struct VgmStep {
    uint64_t wait = 0;         // samples until the next step; 0 only when ended
    bool ended = false;        // the song ended (the writes before its end were sent)
    bool crossedLoop = false;  // playback went back to the loop point in this step
};

namespace vgm_detail {

template <class Chips>
concept QueuesDac = requires(Chips& chips) {
    chips.fmDacAt(uint32_t{}, uint8_t{});
};

template <class Chips>
bool skipping(const Chips& chips) {
    if constexpr (requires { chips.skipping(); }) {
        return chips.skipping();
    } else {
        return false;
    }
}

inline constexpr uint32_t kMaxDacQueue = 1024;
// A step goes on over DAC bytes and waits for at most this many samples.
inline constexpr uint64_t kMaxJoin = 65536;

inline bool isWait(uint8_t command) {
    return command == kVgmWait || command == kVgmWaitNtsc || command == kVgmWaitPal ||
           (command >= kVgmShortWait && command <= 0x7F);
}
inline bool isDacByte(const uint8_t* c) {
    return (c[0] == kVgmFmPort0 && c[1] == 0x2A) || (c[0] >= kVgmDacWait && c[0] <= 0x8F);
}

}  // namespace vgm_detail

class VgmInterpreter {
public:
    VgmInterpreter(const VgmImage& image, VgmCursor& cursor) : image_(image), c_(cursor) {}

    // The commands up to the next wait, sent to the chips; the writes of streams due on the way;
    // the wait. `arrival` (may be null) gets a copy of the cursor whenever it stands at the loop
    // point with no wait under way, before the commands there.
    template <class Chips>
    VgmStep step(Chips& chips, uint64_t budget, VgmCursor* arrival = nullptr);

private:
    template <class Chips>
    VgmStep skipStep(Chips& chips, uint64_t budget, VgmCursor* arrival);
    // One command at p, `offset` samples into the step (for a queued DAC byte).
    template <class Chips>
    void command(Chips& chips, const uint8_t* p, uint64_t offset);
    template <class Chips>
    void dacByte(Chips& chips, uint64_t offset, uint8_t byte);
    // A step that has waited may go on over the command at p: a wait, a pointer move, or a DAC
    // byte the chips queue (counted in queued, while the queue has room).
    template <class Chips>
    bool joinable(const uint8_t* p, uint32_t& queued) const;

    const VgmImage& image_;
    VgmCursor& c_;
};

template <class Chips>
void VgmInterpreter::dacByte(Chips& chips, uint64_t offset, uint8_t byte) {
    if (!image_.chips.played[2]) {
        return;
    }
    if constexpr (vgm_detail::QueuesDac<Chips>) {
        if (offset != 0) {
            // Offsets stay within a step, at most kMaxJoin samples.
            chips.fmDacAt(static_cast<uint32_t>(offset), byte);
            return;
        }
    }
    chips.fmWrite(0x2A, byte);
}

template <class Chips>
void VgmInterpreter::command(Chips& chips, const uint8_t* p, uint64_t offset) {
    const uint8_t command = p[0];
    const bool psg = image_.chips.played[0], opll = image_.chips.played[1], fm = image_.chips.played[2];
    uint32_t length = vgmCommandLength(command, image_.header.version);
    switch (command) {
    case kVgmPsgStereo:
        if (psg) chips.psgStereo(p[1]);
        break;
    case kVgmPsg:
        if (psg) chips.psgWrite(p[1]);
        break;
    case kVgmOpll:
        if (opll) {
            chips.opllAddress(p[1]);
            chips.opllData(p[2]);
        }
        break;
    case kVgmFmPort0:
        if (p[1] == 0x2A) {
            dacByte(chips, offset, p[2]);
        } else if (fm) {
            chips.fmWrite(p[1], p[2]);
        }
        break;
    case kVgmFmPort1:
        if (fm) chips.fmWrite(0x100u | p[1], p[2]);
        break;
    case kVgmDataBlock:
        length += readVgmWord(p + 3) & kVgmBlockSizeMask;
        break;
    case kVgmPcmSeek:
        c_.pcmPointer = readVgmWord(p + 1);
        break;
    case kVgmStreamSetup:
        c_.streams.setup(p[1], p[2], p[3], p[4]);
        break;
    case kVgmStreamData:
        c_.streams.setData(p[1], p[2], p[3], p[4]);
        break;
    case kVgmStreamFrequency:
        c_.streams.setFrequency(p[1], readVgmWord(p + 2), c_.now);
        break;
    case kVgmStreamStart:
        c_.streams.start(p[1], readVgmWord(p + 2), p[6], readVgmWord(p + 7), c_.now);
        break;
    case kVgmStreamStop:
        c_.streams.stop(p[1]);
        break;
    case kVgmStreamFastStart:
        c_.streams.fastStart(p[1], readVgmHalf(p + 2), p[4], c_.now);
        break;
    default:
        if (command >= kVgmDacWait && command <= 0x8F) {
            // Past the bank's end no byte is written; the pointer moves on all the same.
            const auto& bank = image_.banks.bank(0);
            if (c_.pcmPointer < bank.size()) {
                dacByte(chips, offset, bank[static_cast<size_t>(c_.pcmPointer)]);
            }
            ++c_.pcmPointer;
        }
        break;
    }
    c_.pendingWait += vgmCommandWait(p);
    c_.at += length;
    ++c_.commandsRun;
}

template <class Chips>
VgmStep VgmInterpreter::skipStep(Chips& chips, uint64_t budget, VgmCursor* arrival) {
    VgmStep step;
    const uint8_t* file = image_.bytes.get();
    const uint32_t end = image_.scan.end;
    const uint32_t loopOffset = image_.repeats() ? image_.scan.loopOffset : 0;
    const std::vector<uint8_t>& bank = image_.banks.bank(0);
    // The streams' writes before the current sample, each stream's last of them to the DAC. Only
    // the DAC hears them, so they wait for what may meet them there: a DAC byte, a stream
    // command, the step's end.
    auto catchUp = [&] {
        if (c_.streams.nextWrite() < c_.now) {
            c_.streams.skipTo(c_.now - 1, [&](const StreamWrite& w) { dacByte(chips, 0, w.value); });
        }
    };
    for (;;) {
        if (c_.pendingWait != 0) {
            const uint64_t w = std::min(c_.pendingWait, budget - step.wait);
            step.wait += w;
            c_.pendingWait -= w;
            c_.now += w;
            if (step.crossedLoop || step.wait >= budget) {
                catchUp();
                return step;
            }
        }
        if (c_.at == loopOffset && arrival != nullptr) {
            catchUp();
            *arrival = c_;
        }
        if (c_.at == end) {
            catchUp();
            // The end, and the way back to the loop point, begin a step of their own.
            if (step.wait != 0) {
                return step;
            }
            if (loopOffset == 0 || step.crossedLoop) {
                step.ended = true;
                return step;
            }
            c_.at = loopOffset;
            step.crossedLoop = true;
            continue;
        }
        const uint8_t* p = file + c_.at;
        if (c_.streams.nextWrite() == DacStreams::kNever &&
            (vgm_detail::isWait(p[0]) || (p[0] >= 0x80 && p[0] <= 0x8F))) {
            // A run of waits and bank bytes, with no stream to meet: only the run's last byte is
            // written, and its waits add up in place.
            int64_t last = -1;
            // The loop point, where an arrival is taken, ends the run (it was taken for the first).
            for (const uint32_t first = c_.at;
                 c_.at != end && c_.pendingWait == 0 &&
                 (c_.at == first || c_.at != loopOffset || arrival == nullptr);) {
                const uint8_t command = file[c_.at];
                if (command >= 0x80 && command <= 0x8F) {
                    if (c_.pcmPointer < bank.size()) last = bank[static_cast<size_t>(c_.pcmPointer)];
                    ++c_.pcmPointer;
                } else if (!vgm_detail::isWait(command)) {
                    break;
                }
                c_.pendingWait = vgmCommandWait(file + c_.at);
                c_.at += vgmCommandLength(command, image_.header.version);
                ++c_.commandsRun;
                if (c_.pendingWait != 0) {
                    const uint64_t w = std::min(c_.pendingWait, budget - step.wait);
                    step.wait += w;
                    c_.pendingWait -= w;
                    c_.now += w;
                    if (step.crossedLoop || step.wait >= budget) {
                        break;
                    }
                }
            }
            if (last >= 0) {
                dacByte(chips, 0, static_cast<uint8_t>(last));
            }
            if (step.crossedLoop || step.wait >= budget) {
                return step;
            }
            continue;
        }
        if (vgm_detail::isDacByte(p) || (p[0] >= kVgmStreamSetup && p[0] <= kVgmStreamFastStart)) {
            catchUp();
        }
        command(chips, p, 0);
    }
}

template <class Chips>
bool VgmInterpreter::joinable(const uint8_t* p, uint32_t& queued) const {
    if (vgm_detail::isWait(p[0]) || p[0] == kVgmPcmSeek) {
        return true;
    }
    if (!vgm_detail::isDacByte(p)) {
        return false;
    }
    if (!image_.chips.played[2]) {
        return true;
    }
    if constexpr (vgm_detail::QueuesDac<Chips>) {
        return ++queued <= vgm_detail::kMaxDacQueue;
    } else {
        return false;
    }
}

template <class Chips>
VgmStep VgmInterpreter::step(Chips& chips, uint64_t budget, VgmCursor* arrival) {
    if (vgm_detail::skipping(chips)) {
        return skipStep(chips, std::max<uint64_t>(1, budget), arrival);
    }
    VgmStep step;
    const uint8_t* file = image_.bytes.get();
    budget = std::max<uint64_t>(1, std::min(budget, vgm_detail::kMaxJoin));
    const uint32_t loopOffset = image_.repeats() ? image_.scan.loopOffset : 0;
    auto streamWrite = [&](uint64_t offset) {
        return [this, &chips, offset](const StreamWrite& w) { dacByte(chips, offset, w.value); };
    };
    uint32_t queued = 0;
    for (;;) {
        if (c_.pendingWait != 0) {
            const uint64_t next = c_.streams.nextWrite();
            if (next == c_.now) {
                if (step.wait != 0) {
                    const uint32_t due = c_.streams.dueAt(c_.now);
                    if (!vgm_detail::QueuesDac<Chips> || queued + due > vgm_detail::kMaxDacQueue) {
                        return step;
                    }
                    queued += due;
                }
                c_.streams.writesAt(c_.now, streamWrite(step.wait));
                continue;
            }
            uint64_t w = std::min(c_.pendingWait, next - c_.now);
            if (step.wait != 0) {
                w = std::min(w, budget - step.wait);
            }
            step.wait += w;
            c_.pendingWait -= w;
            c_.now += w;
            // Go on over DAC bytes and waits while the budget lasts; never past the loop point.
            if (step.crossedLoop || step.wait >= budget) {
                return step;
            }
            continue;
        }
        if (step.wait != 0 && (c_.at == image_.scan.end || !joinable<Chips>(file + c_.at, queued))) {
            return step;
        }
        if (c_.at == loopOffset && arrival != nullptr) {
            *arrival = c_;
        }
        if (c_.at == image_.scan.end) {
            if (loopOffset == 0 || step.crossedLoop) {
                step.ended = true;
                return step;
            }
            c_.at = loopOffset;
            step.crossedLoop = true;
            continue;
        }
        command(chips, file + c_.at, step.wait);
    }
}

}  // namespace quorv

namespace quorv {

// From which sample on playback repeats itself a loop pass later, cursor for cursor: the first
// time the cursor at the loop point equals the one a pass later, plus one sample (the step
// boundary at the loop point itself differs where commands stand after the last wait). A song
// without PCM pointer or stream commands repeats from its first arrival there; others are played
// through (without chips) for up to kPeriodPasses passes and kPeriodCommands commands (2^24 of
// them take about 80 ms). kNever when it does not repeat, or not within those bounds: seeks then
// replay every pass.
inline constexpr uint32_t kPeriodPasses = 4;
inline constexpr uint64_t kPeriodCommands = uint64_t{1} << 24;
uint64_t vgmPeriodicFrom(const VgmImage& image);

}  // namespace quorv
