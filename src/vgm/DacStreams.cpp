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

bool DacStreams::advance(Stream& s, uint64_t at, uint8_t& value) {
    // The writes made by sample `at`: those j with floor(j * 44100 / f) <= at - t0, that is
    // j * 44100 < (at - t0 + 1) * f. With at - t0 + 1 = q * 44100 + r that is q * f of them plus
    // ceil(r * f / 44100), kept in 64 bits however far `at` lies.
    const uint64_t span = at - s.t0 + 1;
    const uint64_t q = span / kVgmSampleRate;
    const uint64_t r = span % kVgmSampleRate;
    const uint64_t through = q * s.frequency + (r * s.frequency + kVgmSampleRate - 1) / kVgmSampleRate;
    uint64_t made = through - s.k;
    if (!s.loop) {
        made = std::min(made, s.writes - s.index);
    }
    const uint64_t place = s.loop ? (s.index + (made - 1) % s.writes) % s.writes : s.index + made - 1;
    const uint64_t offset = uint64_t{s.step} * place;
    const uint64_t size = bankSize(s);
    const bool inBank =
        s.reverse ? offset <= s.position && s.position - offset < size : s.position + offset < size;
    if (inBank) {
        value =
            banks_->bank(s.bank)[static_cast<size_t>(s.reverse ? s.position - offset : s.position + offset)];
    }
    s.wrote = true;
    s.index = s.loop ? (s.index + made % s.writes) % s.writes : s.index + made;
    s.k = through;
    if (!inBank || (!s.loop && s.index >= s.writes)) {
        s.playing = false;
        s.due = kNever;
    } else {
        schedule(s);
    }
    return inBank;
}

uint32_t DacStreams::dueAt(uint64_t at) const {
    uint32_t count = 0;
    for (uint32_t i = 0; i < activeCount_; ++i) {
        count += streams_[active_[i]].due == at ? 1 : 0;
    }
    return count;
}

bool DacStreams::equivalent(const DacStreams& a, uint64_t aNow, const DacStreams& b, uint64_t bNow) {
    for (int i = 0; i < kStreams; ++i) {
        const Stream& x = a.streams_[i];
        const Stream& y = b.streams_[i];
        const bool same = x.exists == y.exists && x.playing == y.playing && x.reverse == y.reverse &&
                          x.loop == y.loop && x.chip == y.chip && x.port == y.port && x.reg == y.reg &&
                          x.bank == y.bank && x.step == y.step && x.base == y.base &&
                          x.frequency == y.frequency && x.position == y.position && x.writes == y.writes &&
                          x.index == y.index && x.wrote == y.wrote;
        if (!same) return false;
        // Times matter only while a stream plays; they count from each side's own sample.
        if (x.playing && (x.k != y.k || x.t0 - aNow != y.t0 - bNow || x.due - aNow != y.due - bNow))
            return false;
    }
    return true;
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

// A stream plays only to the first YM2612's DAC.
bool DacStreams::playable(const Stream& s) {
    return s.exists && s.chip == 0x02 && s.port == 0x00 && s.reg == 0x2A;
}

void DacStreams::start(uint8_t stream, uint32_t offset, uint8_t mode, uint32_t length, uint64_t now) {
    if (stream >= kStreams || !playable(streams_[stream])) return;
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
    if (stream >= kStreams || !playable(streams_[stream])) return;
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
