#include "vgm/DacStreams.hpp"

namespace quorv {

void DacStreams::reset() {
    for (Stream& s : streams_) s = Stream{};
    activeCount_ = 0;
    next_ = kNever;
}

uint64_t DacStreams::bankSize(const Stream& s) const {
    return banks_ != nullptr && s.bank < PcmBanks::kBankCount ? banks_->bank(s.bank).size() : 0;
}

// Writes from `position` on before the stream leaves its bank (without end for a step of 0).
uint64_t DacStreams::writesInBank(const Stream& s, uint64_t position) const {
    const uint64_t size = bankSize(s);
    if (position >= size) return 0;
    if (s.step == 0) return UINT64_MAX;
    return s.reverse ? position / s.step + 1 : (size - position + s.step - 1) / s.step;
}

// The bank position of the stream's next write (where it stopped, for a stopped one).
uint64_t DacStreams::nextPosition(const Stream& s) const {
    const uint64_t offset = uint64_t{s.step} * s.index;
    if (s.reverse) return offset > s.position ? 0 : s.position - offset;
    return s.position + offset;
}

void DacStreams::schedule(Stream& s) {
    if (s.frequency == 0) {
        s.due = kNever;
        return;
    }
    // Whole seconds of writes move t0 on (floor((k + f) * 44100 / f) is 44100 more than for k), so
    // that the products below stay far inside 64 bits however long the stream plays.
    const uint64_t seconds = s.k / s.frequency;
    s.t0 += seconds * kVgmSampleRate;
    s.k -= seconds * s.frequency;
    s.due = s.t0 + s.k * kVgmSampleRate / s.frequency;
}

void DacStreams::activate(uint8_t stream) {
    for (uint32_t i = 0; i < activeCount_; ++i) {
        if (active_[i] == stream) return;
    }
    active_[activeCount_++] = stream;
}

void DacStreams::dropStopped() {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < activeCount_; ++i) {
        if (streams_[active_[i]].playing) active_[kept++] = active_[i];
    }
    activeCount_ = kept;
}

void DacStreams::updateNext() {
    next_ = kNever;
    for (uint32_t i = 0; i < activeCount_; ++i) {
        next_ = std::min(next_, streams_[active_[i]].due);
    }
}

void DacStreams::begin(Stream& s, uint64_t position, uint64_t writes, uint64_t now) {
    s.position = position;
    s.writes = std::min(writes, writesInBank(s, position));
    s.index = 0;
    s.t0 = now;
    s.k = 0;
    s.wrote = false;
    s.playing = s.writes != 0;
    if (s.playing) {
        schedule(s);
        activate(static_cast<uint8_t>(&s - streams_));
    } else {
        s.due = kNever;
        dropStopped();
    }
    updateNext();
}

void DacStreams::setup(uint8_t stream, uint8_t chip, uint8_t port, uint8_t reg) {
    if (stream >= kStreams) return;
    Stream& s = streams_[stream];
    s.exists = true;
    s.chip = chip;
    s.port = port;
    s.reg = reg;
}

void DacStreams::setData(uint8_t stream, uint8_t bank, uint8_t step, uint8_t base) {
    if (stream >= kStreams) return;
    Stream& s = streams_[stream];
    s.bank = bank;
    s.step = step;
    s.base = base;
}

void DacStreams::setFrequency(uint8_t stream, uint32_t frequency, uint64_t now) {
    if (stream >= kStreams) return;
    Stream& s = streams_[stream];
    s.frequency = frequency;
    if (s.playing) {
        // A write still due at this sample, or the first, is made at it; otherwise the next comes
        // a period on.
        s.k = s.due == now || !s.wrote ? 0 : 1;
        s.t0 = now;
        schedule(s);
        updateNext();
    }
}

void DacStreams::start(uint8_t stream, uint32_t offset, uint8_t mode, uint32_t length, uint64_t now) {
    if (stream >= kStreams || !streams_[stream].exists) return;
    Stream& s = streams_[stream];
    const uint64_t position = offset == UINT32_MAX ? nextPosition(s) : uint64_t{offset} + s.base;
    if ((mode & 3) == kMoveOnly) {
        s.position = position;
        s.index = 0;
        return;
    }
    s.reverse = (mode & kReverse) != 0;
    s.loop = (mode & kLoop) != 0;
    uint64_t writes = length;
    if ((mode & 3) == kMilliseconds) {
        writes = uint64_t{length} * s.frequency / 1000;
    } else if ((mode & 3) == kToBankEnd) {
        writes = UINT64_MAX;
    }
    begin(s, position, writes, now);
}

void DacStreams::stop(uint8_t stream) {
    for (int i = 0; i < kStreams; ++i) {
        if (stream == 0xFF || i == stream) {
            streams_[i].playing = false;
            streams_[i].due = kNever;
        }
    }
    dropStopped();
    updateNext();
}

void DacStreams::fastStart(uint8_t stream, uint16_t block, uint8_t flags, uint64_t now) {
    if (stream >= kStreams || !streams_[stream].exists) return;
    Stream& s = streams_[stream];
    s.reverse = (flags & 0x10) != 0;
    s.loop = (flags & 0x01) != 0;
    if (banks_ == nullptr || s.bank >= PcmBanks::kBankCount || block >= banks_->blocks(s.bank).size()) {
        // No such block: the stream stops.
        begin(s, 0, 0, now);
        return;
    }
    const PcmBlock& b = banks_->blocks(s.bank)[block];
    const uint64_t writes = s.step == 0 ? b.length : (uint64_t{b.length} + s.step - 1) / s.step;
    uint64_t position = uint64_t{b.start} + s.base;
    if (s.reverse && writes != 0) {
        position += (writes - 1) * s.step;
    }
    begin(s, position, writes, now);
}

}  // namespace quorv
