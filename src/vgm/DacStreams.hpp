// DacStreams: the DAC streams of a VGM song (commands 0x90..0x95), which write bytes of a bank to
// one chip register at a steady rate with no command per byte.
//
// Write k (k = 0, 1, 2, ...) of a stream started at sample t0 happens at sample
// t0 + floor(k * 44100 / frequency). A stream plays a span of its bank: from its start, `step`
// bytes on per write (or back, reversed), for its length in writes; it stops at the span's end or
// the bank's, or starts the span again when it loops. Writes of one stream that fall on the same
// sample make one write, the last of them: a register written twice in a sample holds the second
// byte, and a frequency of 10^9 costs no more than one of 44,100. A frequency of 0 makes no writes.
// A frequency set while a stream plays takes effect from that sample on: its next write comes one
// new period later, or at once when it has not written since it started.
//
// Only streams that write the first YM2612's DAC (chip type 0x02, port 0, register 0x2A) play; a
// stream set up for anything else is kept but never starts, since its writes would go to a
// register whose every write counts and a stream can make one each sample for hours.
//
// The interpreter asks nextWrite() for the sample of the next write of any stream and calls
// writesAt(sample, sink) there; times are samples from the song's start.
#pragma once

#include <algorithm>
#include <cstdint>

#include "vgm/PcmBanks.hpp"
#include "vgm/VgmFormat.hpp"

namespace quorv {

// One write a stream makes: chip type (the header's clock order; bit 7 the second chip), port,
// register and value.
struct StreamWrite {
    uint8_t chip;
    uint8_t port;
    uint8_t reg;
    uint8_t value;
};

class DacStreams {
public:
    static constexpr uint64_t kNever = UINT64_MAX;
    static constexpr int kStreams = 0xFF;  // 0x00..0xFE; 0xFF is "all" for a stop only

    // Length modes of a start (0x93's mode byte, low two bits).
    static constexpr uint8_t kMoveOnly = 0, kWrites = 1, kMilliseconds = 2, kToBankEnd = 3;
    static constexpr uint8_t kReverse = 0x10, kLoop = 0x80;

    explicit DacStreams(const PcmBanks* banks = nullptr) : banks_(banks) {}
    void setBanks(const PcmBanks* banks) { banks_ = banks; }
    // Every stream gone, as at the song's start.
    void reset();

    // The commands; `now` is the sample at which the command comes.
    void setup(uint8_t stream, uint8_t chip, uint8_t port, uint8_t reg);
    void setData(uint8_t stream, uint8_t bank, uint8_t step, uint8_t base);
    void setFrequency(uint8_t stream, uint32_t frequency, uint64_t now);
    void start(uint8_t stream, uint32_t offset, uint8_t mode, uint32_t length, uint64_t now);
    void stop(uint8_t stream);
    void fastStart(uint8_t stream, uint16_t block, uint8_t flags, uint64_t now);

    // The sample of the next write of any stream; kNever when none will write.
    uint64_t nextWrite() const { return next_; }
    // Makes the writes due at sample `at` (no earlier write may be pending), in stream order.
    template <class Sink>
    void writesAt(uint64_t at, Sink&& sink);
    // How many streams write at sample `at`.
    uint32_t dueAt(uint64_t at) const;
    // Takes every stream past its writes due up to sample `at`; sink gets the last write each
    // stream made (the one that holds at `at`).
    template <class Sink>
    void skipTo(uint64_t at, Sink&& sink);
    void skipTo(uint64_t at) {
        skipTo(at, [](const StreamWrite&) {});
    }
    // A stream is playing (for tests and the seek's fold).
    bool playing(uint8_t stream) const { return stream < kStreams && streams_[stream].playing; }
    // The streams of a at sample aNow will write what those of b at bNow will, at the same
    // distances from there.
    static bool equivalent(const DacStreams& a, uint64_t aNow, const DacStreams& b, uint64_t bNow);

private:
    struct Stream {
        bool exists = false;
        bool playing = false;
        bool reverse = false;
        bool loop = false;
        bool wrote = false;  // it has written since it started
        uint8_t chip = 0, port = 0, reg = 0;
        uint8_t bank = 0xFF, step = 1, base = 0;
        uint32_t frequency = 0;
        uint64_t t0 = 0;        // the sample of write 0, moved on by whole seconds of writes
        uint64_t k = 0;         // the next write's number since t0 (kept below the frequency)
        uint64_t due = kNever;  // the sample of write k
        uint64_t position = 0;  // in the bank, of the span's first write
        uint64_t writes = 0;    // of the span
        uint64_t index = 0;     // the next write's place in the span
    };
    void begin(Stream& s, uint64_t position, uint64_t writes, uint64_t now);
    void schedule(Stream& s);
    void updateNext();
    // Takes the streams that stopped out of the active list.
    void dropStopped();
    void activate(uint8_t stream);
    uint64_t writesInBank(const Stream& s, uint64_t position) const;
    uint64_t nextPosition(const Stream& s) const;
    // Takes the stream past its writes due up to sample `at` (its next is due there or before);
    // false when it ran out of its bank instead, else *value is the last one's byte.
    bool advance(Stream& s, uint64_t at, uint8_t& value);
    uint64_t bankSize(const Stream& s) const;
    static bool playable(const Stream& s);

    const PcmBanks* banks_;
    Stream streams_[kStreams];
    uint8_t active_[kStreams] = {};  // the playing streams, in the order they started
    uint32_t activeCount_ = 0;
    uint64_t next_ = kNever;
};

template <class Sink>
void DacStreams::writesAt(uint64_t at, Sink&& sink) {
    if (next_ != at) {
        return;
    }
    for (uint32_t i = 0; i < activeCount_; ++i) {
        Stream& s = streams_[active_[i]];
        uint8_t value = 0;
        if (s.due == at && advance(s, at, value)) {
            sink(StreamWrite{s.chip, s.port, s.reg, value});
        }
    }
    dropStopped();
    updateNext();
}

template <class Sink>
void DacStreams::skipTo(uint64_t at, Sink&& sink) {
    if (next_ > at) {
        return;
    }
    for (uint32_t i = 0; i < activeCount_; ++i) {
        Stream& s = streams_[active_[i]];
        uint8_t value = 0;
        if (s.due <= at && advance(s, at, value)) {
            sink(StreamWrite{s.chip, s.port, s.reg, value});
        }
    }
    dropStopped();
    updateNext();
}

}  // namespace quorv
