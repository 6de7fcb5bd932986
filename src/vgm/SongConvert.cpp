/*
 * Rewrites a song between GYM's frame-based writes and VGM's sample-timed ones. convertSong
 * detects the input, turns down a request for its own format, and passes the rest to gymToVgm or
 * vgmToGym. The first walks the GYM stream frame by frame into a VgmWriter; the second plays the
 * VGM once, sorts the timed writes into frames, then wraps the stream as GYMX unless the plain
 * form is asked for. Both use spreadPair for DAC bytes, the first to place them and the second to
 * measure how far they move.
 */
#include "vgm/SongConvert.hpp"

#include <algorithm>
#include <cstdio>
#include <new>

#include "gym/GymFile.hpp"
#include "gym/GymFormat.hpp"
#include "gym/SongTags.hpp"
#include "vgm/VgmImage.hpp"
#include "vgm/VgmInterpreter.hpp"
#include "vgm/VgmRecorder.hpp"
#include "vgm/VgmSource.hpp"
#include "vgm/VgmWriter.hpp"

namespace quorv {

namespace {

constexpr uint32_t kFrame = kVgmFrameNtsc;

// ---- GYM to VGM ----

Conversion gymToVgm(const uint8_t* file, size_t size, const ConvertOptions& options) {
    // Each frame is read twice: one pass finds its end and counts its DAC bytes, the next writes
    // it, since spreadPair needs the count before a byte can be placed. Clocks are set after the
    // walk, once it is known which chips were written.
    Conversion out;
    GymFile gym;
    out.error = gym.parse(file, size);
    if (out.error == OpenError::None && gym.frames().ends.empty()) out.error = OpenError::NotASong;
    if (out.error != OpenError::None) {
        out.reason = "not a GYM song";
        return out;
    }
    const std::vector<uint8_t>& s = gym.stream();
    const size_t stop = gym.frames().stop;
    const uint32_t loopFrame = gym.loopFrame();
    VgmWriter vgm;
    bool used[3] = {};  // SN76489, YM2413, YM2612
    // Kept outside the loop: an OPLL address holds for later data bytes, even in a following
    // frame, until another replaces it.
    uint8_t opllAddress = 0;
    uint32_t frame = 0;
    size_t p = 0;
    std::vector<uint8_t> late;  // the frame's DAC bytes heard after its first pair
    while (p < stop) {
        // One frame: count its DAC bytes first, for the spread.
        uint32_t dacBytes = 0;
        size_t q = p;
        for (; q < stop && s[q] != kGymFrameEnd; q += gymCommandLength(s[q])) {
            if (s[q] == kGymFmPort0 && s[q + 1] == 0x2A) ++dacBytes;
        }
        // Writes after the last frame end have no frame to spread over, so their DAC bytes stay in
        // place.
        const bool closed = q < stop;
        late.clear();
        uint32_t k = 0;
        for (; p < q; p += gymCommandLength(s[p])) {
            const uint8_t* c = s.data() + p;
            switch (c[0]) {
            case kGymFmPort0:
                used[2] = true;
                // k counts the DAC bytes of closed frames alone, as && stops before k++ otherwise.
                // Byte 0 gets pair 0 and keeps its place; each later byte gets pair 1 or more and
                // is held in late.
                if (c[1] == 0x2A && closed && spreadPair(k++, dacBytes) != 0) {
                    late.push_back(c[2]);
                } else {
                    vgm.fm0(c[1], c[2]);
                }
                break;
            case kGymFmPort1:
                used[2] = true;
                vgm.fm1(c[1], c[2]);
                break;
            case kGymPsgData:
                used[0] = true;
                vgm.psg(c[1]);
                break;
            case kGymPsgStereo:
                used[0] = true;
                vgm.psgStereo(c[1]);
                break;
            case kGymOpllAddress:
                opllAddress = c[1];
                break;
            default:
                used[1] = true;
                vgm.opll(opllAddress, c[1]);
                break;
            }
        }
        if (!closed) break;
        uint32_t at = 0;
        for (uint32_t i = 0; i < late.size(); ++i) {
            // Turns the position in late back into k: with 5 DAC bytes late holds 4, so i = 0 is
            // byte 1. Pairs do not fall as k grows, so pair - at cannot wrap.
            const uint32_t pair = spreadPair(dacBytes - static_cast<uint32_t>(late.size()) + i, dacBytes);
            vgm.wait(pair - at).fm0(0x2A, late[i]);
            at = pair;
        }
        // The waits above add up to at, which is 734 at most, so the frame totals 735 samples
        // however many bytes were spread.
        vgm.wait(kFrame - at);
        ++p;
        // After loopFrame closed frames the next one begins, which is the loop point. A loopFrame
        // of 0 never matches, since frame is at least 1 here.
        if (++frame == loopFrame) vgm.loopHere();
    }
    // A song that writes no chip still gets a YM2612 clock, so the header names at least one chip.
    if (!used[0] && !used[1]) used[2] = true;
    const uint32_t fmClock = options.standardClocks ? kStandardFmClock : kGymFmClock;
    const uint32_t psgClock = options.standardClocks ? kStandardPsgClock : kGymPsgClock;
    if (used[0]) vgm.clock(VgmChip::Sn76489, psgClock);
    if (used[1]) vgm.clock(VgmChip::Ym2413, psgClock);
    if (used[2]) vgm.clock(VgmChip::Ym2612, fmClock);
    if (loopFrame != 0 && loopFrame > frame) {
        out.notes.push_back("the loop frame " + std::to_string(loopFrame) + " lies past the song's " +
                            std::to_string(frame) + " frames: no loop");
    }
    const SongTags tags = SongTags::parse(file, size);
    if (tags.present) {
        const auto t = [&](TagField f) { return tags[f]; };
        std::string logger = t(TagField::Dumper);
        if (logger.empty()) logger = t(TagField::Emulator);
        vgm.gd3({t(TagField::Title), "", t(TagField::Game), "", "", "", t(TagField::Publisher), "", "",
                 logger, t(TagField::Comment)});
    }
    out.bytes = vgm.bytes();
    if (options.form == SongForm::VgmPacked) out.bytes = gzipBytes(out.bytes);
    return out;
}

// ---- VGM to GYM ----

std::string gd3Text(const Gd3Tags& tags, Gd3Field english) { return tags.preferred(english); }

// Where the closed frames of a stream of `frames` frame ends end (the unclosed writes after).
size_t closedEnd(const std::vector<uint8_t>& stream, uint64_t frames) {
    size_t p = 0;
    for (uint64_t seen = 0; p < stream.size() && seen < frames; p += gymCommandLength(stream[p])) {
        if (stream[p] == kGymFrameEnd) ++seen;
    }
    return p;
}

// Fixes the frame grid first, then counts each frame's DAC bytes, and then builds the stream while
// measuring shifts. The writes must come in time order, as a closed frame cannot be reopened.
Conversion vgmToGym(const uint8_t* file, size_t size, const ConvertOptions& options) {
    Conversion out;
    VgmImage image;
    std::string reason;
    const VgmLoadError error = loadVgmImage(file, size, image, &reason);
    if (error != VgmLoadError::None) {
        out.error = openError(error);
        out.reason = reason;
        return out;
    }
    const PlayedOnce played = playOnce(image);
    const std::vector<TimedWrite>& writes = played.writes;
    const uint64_t total = played.total;
    const bool looped = image.repeats();
    const bool loopSeen = played.loopSeen;
    const uint64_t loopAt = played.loopAt;
    // Frames: 735 samples from the start, one closed at the loop point, 735 from there.
    const uint64_t preLoop = loopSeen ? (loopAt + kFrame - 1) / kFrame : 0;
    // With loopAt = 1000, preLoop is 2: samples 735 to 999 form a short frame 1, and sample 1000
    // starts frame 2. frameStart gives the first sample of a frame on the same grid.
    auto frameOf = [&](uint64_t t) -> uint64_t {
        if (!loopSeen || t < loopAt) return t / kFrame;
        return preLoop + (t - loopAt) / kFrame;
    };
    auto frameStart = [&](uint64_t f) -> uint64_t {
        if (!loopSeen || f < preLoop) return f * kFrame;
        return loopAt + (f - preLoop) * kFrame;
    };
    // Every 735 samples of waiting close a frame; what is left after the last (less than a frame)
    // is rounded to the nearest frame: half a frame or more is closed as a frame of its own, less
    // ends the song, its writes after the last frame end.
    uint64_t frames = frameOf(total);
    // rest is 0 to 734. A rest of 368 closes one more frame, as 368 * 2 = 736 reaches 735, while
    // 367 does not, unless the song has no frame yet.
    const uint64_t rest = total - frameStart(frames);
    if (rest != 0) {
        const bool closed = rest * 2 >= kFrame || frames == 0;
        if (closed) ++frames;
        char line[160];
        std::snprintf(line, sizeof line, "the last %.3f ms (less than a frame) %s",
                      static_cast<double>(rest) * 1000.0 / kVgmSampleRate,
                      closed ? "make a whole frame" : "have no frame of their own");
        out.notes.push_back(line);
    }
    // The DAC bytes of each frame, for where the spread puts them.
    // Indices as size_t: a 32-bit target's is narrower than the 64-bit frame count.
    std::vector<uint32_t> dacCount(static_cast<size_t>(frames + 1), 0);
    // The extra slot at index frames takes the writes after the last frame end, and min keeps the
    // index inside the array.
    for (const TimedWrite& w : writes)
        if (w.dac) ++dacCount[static_cast<size_t>(std::min(frameOf(w.at), frames))];
    std::vector<uint8_t> stream;
    std::vector<uint32_t> dacSeen(static_cast<size_t>(frames + 1), 0);
    size_t firstEnd = 0;  // just past frame 0's end
    uint64_t f = 0, movedSum = 0;
    auto closeFrame = [&] {
        stream.push_back(kGymFrameEnd);
        if (f++ == 0) firstEnd = stream.size();
    };
    for (const TimedWrite& w : writes) {
        const uint64_t wf = std::min(frameOf(w.at), frames);
        while (f < wf) closeFrame();
        stream.insert(stream.end(), w.bytes, w.bytes + w.length);
        uint64_t heard = frameStart(wf);
        // A DAC byte is compared with the pair where the GYM player will sound it, other writes
        // with their frame's start. Writes past the last frame end are not spread.
        if (w.dac && wf < frames) {
            const auto at = static_cast<size_t>(wf);
            heard += spreadPair(dacSeen[at]++, dacCount[at]);
        }
        const uint64_t moved = w.at > heard ? w.at - heard : heard - w.at;
        out.movedMax = std::max(out.movedMax, moved);
        movedSum += moved;
    }
    while (f < frames) closeFrame();
    uint32_t loopFrame = loopSeen ? static_cast<uint32_t>(preLoop) : 0;
    if (loopSeen && loopFrame == 0 && frames > 0) {
        // Frame 0 cannot be marked: mark frame 1 and play frame 0 once more after the last frame.
        const std::vector<uint8_t> first(stream.begin(),
                                         stream.begin() + static_cast<std::ptrdiff_t>(firstEnd));
        // Frames 0 1 2 become 0 1 2 0 with the loop at 1, so the order heard stays the same. The
        // copy goes before any unclosed writes, and first is a separate vector because insert may
        // not take a range from the vector it changes.
        stream.insert(stream.begin() + static_cast<std::ptrdiff_t>(closedEnd(stream, f)), first.begin(),
                      first.end());
        ++frames;
        loopFrame = 1;
    }
    // A song of no length and no writes still gets one frame, so there is something to parse and
    // save.
    if (stream.empty()) stream.push_back(kGymFrameEnd);
    for (int chip = 0; chip < 3; ++chip) {
        static const char* const names[3] = {"second SN76489", "second YM2413", "second YM2612"};
        if (image.chips.secondPlayed[chip] && image.scan.secondCommands[chip] != 0) {
            out.dropped += image.scan.secondCommands[chip];
            out.notes.push_back("dropped " + std::to_string(image.scan.secondCommands[chip]) +
                                " writes to the " + names[chip] +
                                " (a GYM song holds one chip of each kind)");
        }
    }
    for (const UnplayedChip& chip : image.chips.unplayed) {
        out.dropped += chip.commands;
        out.notes.push_back("dropped " + std::to_string(chip.commands) + " writes to the " + chip.name +
                            " (a GYM song holds only the YM2612, SN76489 and YM2413)");
    }
    if (!writes.empty()) {
        out.movedMean = static_cast<double>(movedSum) / static_cast<double>(writes.size());
        char line[160];
        std::snprintf(line, sizeof line,
                      "writes moved to their frames' starts (DAC bytes to their spread pairs): largest %.3f "
                      "ms, mean %.3f ms",
                      static_cast<double>(out.movedMax) * 1000.0 / kVgmSampleRate,
                      out.movedMean * 1000.0 / kVgmSampleRate);
        if (out.movedMax != 0) out.notes.push_back(line);
    }
    if (looped && !loopSeen) out.notes.push_back("the loop offset was never reached: no loop");
    if (options.form == SongForm::Plain) {
        if (loopFrame != 0) out.notes.push_back("a plain GYM holds no loop: dropped (use .gymx)");
        if (image.tags.status == Gd3Tags::Status::Present)
            out.notes.push_back("a plain GYM holds no texts: the GD3 tag dropped");
        out.bytes = std::move(stream);
        return out;
    }
    GymFile gym;
    if (gym.parse(stream.data(), stream.size()) != OpenError::None) {
        out.error = OpenError::OutOfMemory;
        return out;
    }
    if (loopFrame != 0 && !gym.markLoop(loopFrame)) {
        out.notes.push_back("the loop could not be marked");
    }
    if (image.tags.status == Gd3Tags::Status::Present) {
        const Gd3Tags& g = image.tags;
        const struct {
            TagField field;
            std::string text;
        } fields[] = {{TagField::Title, gd3Text(g, Gd3Field::Title)},
                      {TagField::Game, gd3Text(g, Gd3Field::Game)},
                      {TagField::Publisher, gd3Text(g, Gd3Field::Author)},
                      {TagField::Dumper, g[Gd3Field::Logger]},
                      {TagField::Comment, g[Gd3Field::Notes]}};
        for (const auto& [field, text] : fields) {
            // fit is a set of flags: one text can be both changed to '?' and cut, giving two
            // notes.
            const uint32_t fit = gym.setTag(field, text);
            const char* label = kTagLayout[static_cast<int>(field)].label;
            if (fit & kTagReplaced)
                out.notes.push_back(std::string("the ") + label +
                                    " has characters Latin-1 has not: written as '?'");
            if (fit & kTagCut)
                out.notes.push_back(std::string("the ") + label + " was cut at " +
                                    std::to_string(kTagLayout[static_cast<int>(field)].size) + " bytes");
        }
        if (!g[Gd3Field::System].empty() || !g[Gd3Field::Date].empty())
            out.notes.push_back("a GYMX header has no system or date field: dropped");
    }
    gym.setPacked(options.form == SongForm::GymxPacked);
    out.bytes = gym.write();
    if (out.bytes.empty()) out.error = OpenError::OutOfMemory;
    return out;
}

}  // namespace

// Finds the first pair p with p * step at or past k * 65536, by a division rounded up. With count
// = 2, step is 178, so byte 1 falls at 65536 / 178 rounded up, 369. step itself is rounded down,
// which can push the last bytes past the frame: for 1000 bytes, byte 999 comes to 735 and is held
// to 734.
uint32_t spreadPair(uint32_t k, uint32_t count) {
    if (k == 0 || count == 0) return 0;
    const uint32_t step = (count << 16) / kFrame;
    const uint64_t pair = (uint64_t{k} * 65536 + step - 1) / step;
    return static_cast<uint32_t>(std::min<uint64_t>(pair, kFrame - 1));
}

// Input that does not look like VGM is taken as GYM, and the parse in gymToVgm then decides
// whether it is one. The sameFormat answers come before any parsing, so they do not prove the file
// is a whole song.
Conversion convertSong(const uint8_t* file, size_t size, const ConvertOptions& options) {
    const bool toVgm = options.form == SongForm::Vgm || options.form == SongForm::VgmPacked;
    try {
        if (looksLikeVgm(file, size)) {
            if (toVgm) {
                Conversion same;
                same.sameFormat = true;
                same.reason = "the song is a VGM song already";
                return same;
            }
            return vgmToGym(file, size, options);
        }
        if (!toVgm) {
            Conversion same;
            same.sameFormat = true;
            same.reason = "the song is a GYM song already (quorv-tool pack and unpack change its form)";
            return same;
        }
        return gymToVgm(file, size, options);
    } catch (const std::bad_alloc&) {
        // A fresh result is returned, so nothing half built by the conversion gets out.
        Conversion failed;
        failed.error = OpenError::OutOfMemory;
        return failed;
    }
}

}  // namespace quorv
