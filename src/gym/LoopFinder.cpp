#include "gym/LoopFinder.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "player/ChipSet.hpp"
#include "player/ChipSnapshot.hpp"

namespace quorv {

namespace {

// A frame's bytes hashed eight at a time (a multiply-rotate mix); equal hashes are confirmed on
// the bytes before anything is trusted to them.
uint64_t hashBytes(const uint8_t* p, size_t size) {
    constexpr uint64_t kPrime = 0x9E3779B97F4A7C15ull;
    uint64_t h = size * kPrime;
    size_t at = 0;
    for (; at + 8 <= size; at += 8) {
        uint64_t word;
        std::memcpy(&word, p + at, sizeof word);
        h = ((h ^ word) * kPrime);
        h ^= h >> 29;
    }
    uint64_t tail = 0;
    std::memcpy(&tail, p + at, size - at);
    h = (h ^ tail) * kPrime;
    return h ^ (h >> 32);
}

// The chips of one song driven by its writes alone, as a seek drives them, a frame at a time.
class ChipReplay {
public:
    ChipReplay(const uint8_t* stream, const GymFrames& frames) : stream_(stream), frames_(frames) {}

    bool start() {
        if (chips_.create(ChipClocks{}) != OpenError::None) {
            return false;
        }
        chips_.reset();
        return true;
    }

    // Sends the writes of the frames before frame `to` not yet sent.
    void runTo(uint32_t to) {
        size_t at = frame_ == 0 ? 0 : frames_.ends[frame_ - 1];
        const size_t end = to == 0 ? 0 : frames_.ends[to - 1];
        while (at < end) {
            const uint8_t* c = stream_ + at;
            switch (c[0]) {
            case kGymFmPort0:
                chips_.fmWrite(c[1], c[2]);
                break;
            case kGymFmPort1:
                chips_.fmWrite(0x100u + c[1], c[2]);
                break;
            case kGymPsgData:
                chips_.psgWrite(c[1]);
                break;
            case kGymPsgStereo:
                chips_.psgStereo(c[1]);
                break;
            case kGymOpllAddress:
                chips_.opllAddress(c[1]);
                break;
            case kGymOpllData:
                chips_.opllData(c[1]);
                break;
            default:
                break;
            }
            at += gymCommandLength(c[0]);
        }
        frame_ = std::max(frame_, to);
    }

    // Snapshots hold the chips' own pointers: a state is only ever compared with one of the same
    // chip set.
    ChipState state() const { return chips_.state(); }

private:
    const uint8_t* stream_;
    const GymFrames& frames_;
    ChipSet chips_{true};
    uint32_t frame_ = 0;
};

struct Frames {
    const uint8_t* stream;
    const GymFrames& scan;
    size_t start(uint32_t i) const { return i == 0 ? 0 : scan.ends[i - 1]; }
    size_t size(uint32_t i) const { return scan.ends[i] - start(i); }
    bool same(uint32_t a, uint32_t b) const {
        return size(a) == size(b) && std::memcmp(stream + start(a), stream + start(b), size(a)) == 0;
    }
};

// The stretch that ends the recording and repeats every `period` frames: where it starts.
uint32_t repeatStart(const std::vector<uint32_t>& z, uint32_t n, uint32_t period) {
    return n - period - z[period];
}

LoopSearch search(const uint8_t* stream, size_t size, uint32_t minPeriod) {
    LoopSearch result;
    const GymFrames scan = scanGymFrames(stream, size);
    const uint32_t n = static_cast<uint32_t>(scan.ends.size());
    result.frames = n;
    if (n < 2) {
        return result;
    }
    // Hashes of the frames from the last back, so that z[P] is how far the recording's end
    // equals itself P frames earlier.
    const Frames frames{stream, scan};
    std::vector<uint64_t> reversed(n);
    for (uint32_t i = 0; i < n; ++i) {
        reversed[n - 1 - i] = hashBytes(stream + frames.start(i), frames.size(i));
    }
    const std::vector<uint32_t> z = zFunction(reversed);

    // The candidate with the earliest start, and the longest stretch short of a whole period.
    uint32_t best = 0, bestStart = n;
    uint32_t partial = 0, partialLength = 0;
    for (uint32_t p = minPeriod; p < n; ++p) {
        if (z[p] >= p) {  // so p <= n / 2
            const uint32_t start = repeatStart(z, n, p);
            if (start < bestStart) {
                best = p;
                bestStart = start;
            }
        } else if (z[p] > partialLength) {
            partial = p;
            partialLength = z[p];
        }
    }
    // A period below the minimum that covers the candidate's whole stretch (or, with none, that
    // lasts two minimum periods): what repeats is silence or a held tone, and the loop is no loop.
    uint32_t shortPeriod = 0;
    for (uint32_t p = 1; p < minPeriod && p <= n / 2; ++p) {
        if (z[p] >= p && (best != 0 ? repeatStart(z, n, p) <= bestStart : z[p] + p >= 2 * minPeriod)) {
            shortPeriod = p;
            break;
        }
    }
    if (shortPeriod != 0) {
        result.verdict = LoopVerdict::TooShort;
        result.loopFrame = repeatStart(z, n, shortPeriod);
        result.period = shortPeriod;
        return result;
    }
    if (best == 0) {
        if (partialLength >= minPeriod) {
            result.verdict = LoopVerdict::PartPeriod;
            result.loopFrame = repeatStart(z, n, partial);
            result.period = partial;
        }
        return result;
    }
    result.loopFrame = bestStart;
    result.period = best;
    // Another period whose stretch starts within the first pass of this one: the recording is too
    // short to tell which of the two the song loops by.
    for (uint32_t p = minPeriod; p <= n / 2; ++p) {
        if (z[p] >= p && p % best != 0 && repeatStart(z, n, p) < bestStart + best) {
            result.verdict = LoopVerdict::Ambiguous;
            result.otherPeriod = p;
            return result;
        }
    }
    // The hashes matched; the bytes must too.
    uint32_t loop = bestStart;
    for (uint32_t i = n - best; i-- > bestStart;) {
        if (!frames.same(i, i + best)) {
            loop = i + 1;
            break;
        }
    }
    if (n - loop < 2 * best) {
        result.verdict = LoopVerdict::NoRepeat;
        result.loopFrame = result.period = 0;
        return result;
    }
    // The chips must come back to their state a period later, as the seek's fold sees it (the
    // writes replayed without synthesis). Where the state at a frame equals the state a period
    // later, it does so at every later frame (the same writes meet the same state), so the last
    // whole period of the recording shows whether it does anywhere. It need not at the loop
    // frame itself: a replay without synthesis keeps what the writes before it left (an
    // operator never keyed on holds its reset level until its first key-on), and the first pass
    // may be the one that sets it all; playback from the loop point is what the recording plays
    // either way, as the writes repeat.
    std::unique_ptr<ChipSnapshot> snapshot(new (std::nothrow) ChipSnapshot);
    ChipReplay replay(stream, scan);
    if (!snapshot || !replay.start()) {
        result.verdict = LoopVerdict::NoRepeat;
        result.loopFrame = result.period = 0;
        return result;
    }
    replay.runTo(n - best);
    snapshot->take(replay.state());
    replay.runTo(n);
    if (!snapshot->matches(replay.state())) {
        result.verdict = LoopVerdict::StateDiffers;
        result.loopFrame = loop;
        return result;
    }
    result.verdict = LoopVerdict::Found;
    result.loopFrame = loop;
    return result;
}

}  // namespace

// z[i]: how many values from i on equal those from 0 on (z[0] = n).
std::vector<uint32_t> zFunction(const std::vector<uint64_t>& v) {
    const uint32_t n = static_cast<uint32_t>(v.size());
    std::vector<uint32_t> z(n, 0);
    if (n == 0) {
        return z;
    }
    z[0] = n;
    uint32_t left = 0, right = 0;  // the match [left, right) reaching furthest
    for (uint32_t i = 1; i < n; ++i) {
        uint32_t k = i < right ? std::min(right - i, z[i - left]) : 0;
        while (i + k < n && v[k] == v[i + k]) {
            ++k;
        }
        z[i] = k;
        if (i + k > right) {
            left = i;
            right = i + k;
        }
    }
    return z;
}

LoopSearch findLoop(const uint8_t* stream, size_t size, uint32_t minPeriod) {
    try {
        return search(stream, size, minPeriod == 0 ? kDefaultMinLoopFrames : minPeriod);
    } catch (const std::bad_alloc&) {
        return LoopSearch{};
    }
}

const char* loopVerdictText(LoopVerdict verdict) {
    switch (verdict) {
    case LoopVerdict::Found:
        return "loop found";
    case LoopVerdict::NoRepeat:
        return "no repeat: the end of the recording repeats nothing before it";
    case LoopVerdict::TooShort:
        return "the end repeats with a period below the minimum (silence or a held tone)";
    case LoopVerdict::PartPeriod:
        return "a stretch repeats, but less than one whole period of it";
    case LoopVerdict::Ambiguous:
        return "two candidates: two periods fit and the recording is too short to tell them apart";
    case LoopVerdict::StateDiffers:
        return "the writes repeat, but the chips' state never comes back a period later";
    case LoopVerdict::NotLookedAt:
        return "not looked at: the song reads its PCM bank or uses chips quorv does not play";
    }
    return "unknown verdict";
}

}  // namespace quorv
