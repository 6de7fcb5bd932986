/*
 * Looks for a repeating tail in a recording of the song's writes and rebuilds the file so that it
 * loops there. findVgmLoop plays the song once, hashes each write with its gap, and gets the
 * repeat for every shift from the reversed hashes; the winner comes back as samples and file
 * offsets. markVgmLoop uses those offsets as they are, so it needs the same image and a Found
 * verdict.
 */
#include "vgm/VgmLoopFinder.hpp"

#include <algorithm>

#include "vgm/VgmFormat.hpp"
#include "vgm/VgmRecorder.hpp"
#include "vgm/VgmWriter.hpp"

namespace quorv {

namespace {

// The gap to the write before seeds the hash, so equal bytes at another pace differ. Equal values
// are only a hint; sameWrite decides.
uint64_t valueOf(const TimedWrite& w, uint64_t since) {
    uint64_t h = 0xcbf29ce484222325ull ^ since;
    h *= 0x100000001b3ull;
    for (uint8_t i = 0; i < w.length; ++i) {
        h = (h ^ w.bytes[i]) * 0x100000001b3ull;
    }
    return h ^ (h >> 31);
}

bool sameWrite(const TimedWrite& a, uint64_t aSince, const TimedWrite& b, uint64_t bSince) {
    return aSince == bSince && a.length == b.length && std::equal(a.bytes, a.bytes + a.length, b.bytes);
}

void setWord(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

VgmLoopSearch findVgmLoop(const VgmImage& image, uint64_t minPeriod) {
    VgmLoopSearch found;
    if (image.scan.pcmCommands != 0 || image.scan.streamCommands != 0 || !image.chips.unplayed.empty()) {
        found.verdict = LoopVerdict::NotLookedAt;
        return found;
    }
    const PlayedOnce played = playOnce(image);
    found.samples = played.total;
    const std::vector<TimedWrite>& w = played.writes;
    const size_t n = w.size();
    auto since = [&](size_t i) { return w[i].at - (i == 0 ? 0 : w[i - 1].at); };
    std::vector<uint64_t> reversed(n);
    for (size_t i = 0; i < n; ++i) reversed[n - 1 - i] = valueOf(w[i], since(i));
    const std::vector<uint32_t> z = zFunction(reversed);
    size_t bestStart = n, bestShift = 0;
    bool tooShort = false;
    for (size_t p = 1; p < n; ++p) {
        const size_t stretch = z[p];
        // For values A B C B C B C and p = 2 the stretch is 4, so start is 7 - 4 - 2 = 1, the
        // first B. A stretch below p repeats less than one whole period.
        if (stretch < p || stretch + p > n) continue;
        const size_t start = n - stretch - p;
        const uint64_t period = w[start + p].at - w[start].at;
        if (period == 0 || period < minPeriod) {
            tooShort = true;
            continue;
        }
        // Strictly less: p grows, so among shifts with the same start the shortest stays.
        if (start < bestStart) {
            // The values matched; the writes themselves must too.
            bool same = true;
            for (size_t j = start; j + p < n && same; ++j)
                same = sameWrite(w[j], since(j), w[j + p], since(j + p));
            if (same) {
                bestStart = start;
                bestShift = p;
            }
        }
    }
    if (bestShift == 0) {
        found.verdict = tooShort ? LoopVerdict::TooShort : LoopVerdict::NoRepeat;
        return found;
    }
    const uint8_t* file = image.bytes.get();
    auto after = [&](size_t i) {
        const uint32_t at = w[i].command;
        return at + vgmCommandLength(file[at], image.header.version);
    };
    found.verdict = LoopVerdict::Found;
    found.loopSample = bestStart == 0 ? 0 : w[bestStart - 1].at;
    found.period = w[bestStart + bestShift].at - w[bestStart].at;
    found.loopOffset = bestStart == 0 ? image.header.commandStart : after(bestStart - 1);
    // The waits after the pass's last write are dropped: they equal the ones after loopOffset,
    // which playback reaches next.
    found.cutOffset = after(bestStart + bestShift - 1);
    return found;
}

std::vector<uint8_t> markVgmLoop(const VgmImage& image, const VgmLoopSearch& found) {
    const uint8_t* file = image.bytes.get();
    std::vector<uint8_t> out(file, file + found.cutOffset);
    out.push_back(kVgmEnd);
    if (image.tags.status == Gd3Tags::Status::Present) {
        const uint64_t at = uint64_t{kVgmGd3Offset} + readVgmWord(file + kVgmGd3Offset);
        // The length word, 8 bytes into the block, leaves out the block's first 12 bytes.
        const uint64_t end = std::min<uint64_t>(image.size, at + 12 + readVgmWord(file + at + 8));
        setWord(out, kVgmGd3Offset, static_cast<uint32_t>(out.size() - kVgmGd3Offset));
        out.insert(out.end(), file + at, file + end);
    } else {
        setWord(out, kVgmGd3Offset, 0);
    }
    // Must follow the tags, since it depends on the final size.
    setWord(out, kVgmEofOffset, static_cast<uint32_t>(out.size() - kVgmEofOffset));
    setWord(out, kVgmTotalSamples, static_cast<uint32_t>(found.loopSample + found.period));
    setWord(out, kVgmLoopOffset, found.loopOffset - kVgmLoopOffset);
    setWord(out, kVgmLoopSamples, static_cast<uint32_t>(found.period));
    return image.packed ? gzipBytes(out) : out;
}

}  // namespace quorv
