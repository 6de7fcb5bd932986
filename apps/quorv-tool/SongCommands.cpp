/*
 * Runs one command on one song and gathers what to tell the user. runSongCommand reads the whole
 * file into memory, opens it as a song and hands both to the function for the command, which asks
 * the library for the new file's bytes and works out what the new file must show. Both then meet
 * in writeOut, which either reports what it would write or passes them to writeSafely. Messages
 * and the status collect in the Context. The library's handles stay open until the command's
 * function ends, so the bytes taken from them are used while their handle is still there.
 */
#include "quorv-tool/SongCommands.hpp"

#include <fcntl.h>
#include <quorv/quorv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "quorv-tool/SafeWrite.hpp"

namespace quorv {

namespace {

// Closes the song at the end of the scope, so the many early returns below need no cleanup of
// their own. The library's open functions fill in the pointer through its address.
struct SongHandle {
    quorv_song* song = nullptr;
    ~SongHandle() { quorv_close(song); }
};

struct ConversionHandle {
    quorv_conversion* conversion = nullptr;
    ~ConversionHandle() { quorv_conversion_close(conversion); }
};

// The bytes that quorv_edit_write hands out are used while this is still open, so it has to live
// until finish returns.
struct EditHandle {
    quorv_edit* edit = nullptr;
    ~EditHandle() { quorv_edit_close(edit); }
};

// Both tables are indexed by the library's tag number, 0 to 5, and must keep the same order.
const char* const kTagLabels[] = {"title", "game", "publisher", "emulator", "dumper", "comment"};
constexpr size_t kTagSizes[] = {32, 32, 32, 32, 32, 256};

// Any value without a case of its own is named a plain GYM, QUORV_FORM_PLAIN included.
const char* formName(int form) {
    switch (form) {
        case QUORV_FORM_GYMX: return "GYMX";
        case QUORV_FORM_GYMX_PACKED: return "packed GYMX";
        case QUORV_FORM_VGM: return "VGM";
        case QUORV_FORM_VGZ: return "VGZ";
        default: return "plain GYM";
    }
}

// The attribute lets the compiler check the arguments against the pattern, as it does for printf.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
    char line[1024];
    va_list args;
    va_start(args, pattern);
    // vsnprintf stays within the buffer and ends it with a null, so a result holds at most 1023
    // characters.
    std::vsnprintf(line, sizeof line, pattern, args);
    va_end(args);
    return line;
}

// Reads as many bytes as the file had when it was opened. An empty file gives an empty vector and
// succeeds.
bool readFile(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        *error = std::string("cannot open: ") + std::strerror(errno);
        // The message is made before this, since close may change errno. The descriptor is
        // negative when open itself failed.
        if (fd >= 0) ::close(fd);
        return false;
    }
    // The size below is only meaningful for a regular file; a pipe, for one, has no length to read
    // up to.
    if (!S_ISREG(st.st_mode)) {
        *error = "not a regular file";
        ::close(fd);
        return false;
    }
    bytes->resize(static_cast<size_t>(st.st_size));
    size_t at = 0;
    while (at < bytes->size()) {
        const ssize_t n = ::read(fd, bytes->data() + at, bytes->size() - at);
        if (n < 0 && errno == EINTR) continue;
        // A read of 0 before the expected size means that the file became shorter after fstat.
        // Bytes added meanwhile are not read.
        if (n <= 0) {
            *error =
                n < 0 ? std::string("cannot read: ") + std::strerror(errno) : "the file shrank while read";
            ::close(fd);
            return false;
        }
        at += static_cast<size_t>(n);
    }
    ::close(fd);
    return true;
}

// What a command works with: references to the caller's arguments, which must outlive it, and the
// outcome it builds up. An empty target makes the loop command only report.
struct Context {
    const ToolOptions& options;
    const std::string& name;
    const std::string& target;
    SongOutcome outcome;

    // Only records the failure; the caller has to return by itself. The reason gets the song's
    // name in front, so it must not carry the name already.
    void fail(const std::string& why) {
        outcome.errors += name + ": " + why + "\n";
        outcome.status = 1;
    }
    void say(const std::string& line) { outcome.report += line + "\n"; }
};

// Writes bytes to the target, or says what would be written.
void writeOut(Context& c, const void* data, size_t size, const SongExpectation& expect,
              const std::string& what) {
    // A typical summary is "packed, packed GYMX, 600 frames (0:10.000), 1234 bytes". A loop frame
    // of 0 is left out. The temporary strings behind the c_str calls live until the whole
    // statement ends, so they must stay inside this one expression.
    const std::string summary =
        format("%s, %s, %" PRIu32 " frames (%s)%s, %zu bytes", what.c_str(), formName(expect.form),
               expect.frames, frameTime(expect.frames).c_str(),
               expect.loopFrame != 0 ? format(", loop frame %" PRIu32, expect.loopFrame).c_str() : "", size);
    // A dry run comes this far through the same steps as a real one, but skips the checks in
    // writeSafely, such as whether the target exists.
    if (c.options.dryRun) {
        c.say(c.name + ": would write " + c.target + ": " + summary);
        return;
    }
    WriteRequest request;
    request.target = c.target;
    // Writing in place means that the target exists, so it implies leave to replace it.
    request.replace = c.options.overwrite || c.options.inPlace;
    if (c.options.inPlace) {
        request.modeFrom = c.name;
    }
    std::string error;
    if (!writeSafely(request, data, size, expect, &error)) {
        c.fail("nothing written: " + error);
        return;
    }
    c.say(c.name + ": wrote " + c.target + ": " + summary);
}

// Writes the edit's file to the target, or says what would be written.
void finish(Context& c, quorv_edit* edit, const SongExpectation& expect, const std::string& what) {
    const void* data = nullptr;
    size_t size = 0;
    if (quorv_edit_write(edit, &data, &size) != QUORV_OK) {
        c.fail("cannot make the new file: out of memory");
        return;
    }
    writeOut(c, data, size, expect, what);
}

// The texts the song keeps, for the new file's check: its own, with the ones set replaced.
SongExpectation expectationOf(quorv_song* song) {
    SongExpectation expect;
    expect.frames = quorv_frame_count(song);
    expect.loopFrame = quorv_loop_frame(song);
    // A plain GYM is expected to come out as GYMX, since the edited file has a header; a packed
    // song stays packed.
    expect.form = quorv_get_form(song) == QUORV_FORM_GYMX_PACKED ? QUORV_FORM_GYMX_PACKED : QUORV_FORM_GYMX;
    for (int tag = 0; tag < 6; ++tag) {
        const char* text = quorv_get_tag(song, tag);
        // A song without texts is expected to show empty ones, not left unchecked, so the new
        // header may not hold anything unasked for.
        expect.tags[tag] = text != nullptr ? text : "";
    }
    return expect;
}

// Samples of 1/44100 s as m:ss.mmm (milliseconds rounded down).
std::string sampleTime(uint64_t samples) {
    // Multiplying before dividing keeps the milliseconds: 66150 samples give 1500 ms, shown as
    // 0:01.500.
    const uint64_t ms = samples * 1000 / QUORV_RATE;
    return format("%" PRIu64 ":%02" PRIu64 ".%03" PRIu64, ms / 60000, ms / 1000 % 60, ms % 1000);
}

// A VGM song's loop, to the sample.
void runVgmLoop(Context& c, const std::vector<uint8_t>& bytes, quorv_song* song) {
    if (quorv_has_loop(song) && !c.options.force) {
        c.say(c.name + ": has a loop point already; left alone (--force looks anyway)");
        return;
    }
    // The option counts frames of 1/60 s and the search counts samples: 44100 / 60 = 735 per
    // frame, so 600 frames are 441000 samples. The value is widened first so that the product does
    // not wrap at 32 bits.
    const uint64_t minPeriod = uint64_t{c.options.minPeriodFrames} * 735;
    int verdict = 0;
    uint64_t loop = 0, period = 0, samples = 0;
    const quorv_status status =
        quorv_find_vgm_loop(bytes.data(), bytes.size(), minPeriod, &verdict, &loop, &period, &samples);
    if (status != QUORV_OK) {
        c.fail(quorv_status_text(status));
        return;
    }
    // Without a target, finding no loop is an answer and the status stays as it was. With a target
    // it is a failure, because the file asked for will not be there.
    if (verdict != QUORV_LOOP_FOUND) {
        const std::string line = std::string("no loop found: ") + quorv_loop_verdict_text(verdict);
        if (c.target.empty()) {
            c.say(c.name + ": " + line);
        } else {
            c.fail(line + "; nothing written");
        }
        return;
    }
    // With 1000000 samples, a loop from 100000 and a period of 300000, this is 900000 / 300000 = 3
    // whole passes. It divides by the period, so it must stay behind the check for a found loop.
    const uint64_t whole = (samples - loop) / period;
    c.say(c.name + format(": loop from sample %" PRIu64 " (%s), period %" PRIu64
                          " samples (%s); the recording (%" PRIu64 " samples, %s) holds %" PRIu64
                          " whole passes",
                          loop, sampleTime(loop).c_str(), period, sampleTime(period).c_str(), samples,
                          sampleTime(samples).c_str(), whole));
    if (c.target.empty()) {
        return;
    }
    ConversionHandle marked;
    // The loop found above is not passed on: the call gets the same bytes and the same shortest
    // period as the search. That is why its result is compared with loop below.
    if (quorv_mark_vgm_loop(bytes.data(), bytes.size(), minPeriod, &marked.conversion) != QUORV_OK) {
        c.fail("cannot mark the loop");
        return;
    }
    const void* data = nullptr;
    size_t size = 0;
    quorv_conversion_data(marked.conversion, &data, &size);
    // The marked song must open with the loop and the length meant.
    SongHandle check;
    // The song gives its loop in whole frames, so the sample is rounded down the same way: sample
    // 1000 lies in frame 1.
    if (quorv_open_memory(data, size, &check.song) != QUORV_OK || !quorv_has_loop(check.song) ||
        quorv_loop_frame(check.song) != static_cast<uint32_t>(loop / 735)) {
        c.fail("the marked song does not show the loop meant; nothing written");
        return;
    }
    SongExpectation expect;
    // Frames and loop frame are taken from the marked bytes opened in memory, so the file on disk
    // must agree with them. The form must be that of the original song, and the texts are left
    // unchecked.
    expect.frames = quorv_frame_count(check.song);
    expect.loopFrame = quorv_loop_frame(check.song);
    expect.form = quorv_get_form(song);
    writeOut(c, data, size, expect, "loop marked, cut after the first pass");
}

// A nonzero VGM version sends the song to the search that counts in samples; the rest of this
// function counts in whole frames.
void runLoop(Context& c, const std::vector<uint8_t>& bytes, quorv_song* song) {
    if (quorv_vgm_version(song) != 0) {
        runVgmLoop(c, bytes, song);
        return;
    }
    const uint32_t marked = quorv_loop_frame(song);
    if (quorv_has_loop(song) && !c.options.force) {
        c.say(c.name + format(": has a loop point already, at frame %" PRIu32
                              " (%s); left alone (--force looks anyway)",
                              marked, frameTime(marked).c_str()));
        return;
    }
    int verdict = 0;
    uint32_t loop = 0, period = 0, frames = 0;
    const quorv_status status = quorv_find_loop(bytes.data(), bytes.size(), c.options.minPeriodFrames,
                                                &verdict, &loop, &period, &frames);
    if (status != QUORV_OK) {
        c.fail(quorv_status_text(status));
        return;
    }
    if (verdict != QUORV_LOOP_FOUND) {
        std::string line = c.name + ": no loop found: " + quorv_loop_verdict_text(verdict);
        // A period can come with a verdict other than found; it is then shown with the reason, so
        // that the user sees where the repeat was.
        if (period != 0) {
            line += format(" (from frame %" PRIu32 " (%s), period %" PRIu32 " frames (%s))", loop,
                           frameTime(loop).c_str(), period, frameTime(period).c_str());
        }
        if (c.target.empty()) {
            c.say(line);
        } else {
            // The line begins with the name and ": ", which fail adds again, so those characters
            // are cut off: 7 of them for "a.gym".
            c.fail(line.substr(c.name.size() + 2) + "; nothing written");
        }
        return;
    }
    // With 1000 frames, a loop from 100 and a period of 400, 900 frames are recorded from the loop
    // on: 2 whole passes, and 100 frames of a third, which is 300 short.
    const uint32_t recorded = frames - loop;
    const uint32_t whole = recorded / period;
    const uint32_t rest = recorded % period;
    std::string passes = format("%" PRIu32 " whole passes", whole);
    if (rest != 0) {
        passes += format(" and %" PRIu32 " frames (%s) of another, cut %" PRIu32 " frames (%s) short", rest,
                         frameTime(rest).c_str(), period - rest, frameTime(period - rest).c_str());
    }
    c.say(c.name + format(": loop from frame %" PRIu32 " (%s), period %" PRIu32
                          " frames (%s); the recording (%" PRIu32 " frames, %s) holds %s",
                          loop, frameTime(loop).c_str(), period, frameTime(period).c_str(), frames,
                          frameTime(frames).c_str(), passes.c_str()));
    if (c.target.empty()) {
        return;
    }
    EditHandle edit;
    uint32_t written = 0;
    // The second call runs only if the first succeeded, so it never gets an edit that did not
    // open.
    if (quorv_edit_open(bytes.data(), bytes.size(), &edit.edit) != QUORV_OK ||
        quorv_edit_set_loop(edit.edit, loop, period, &written) != QUORV_OK) {
        c.fail("cannot mark the loop");
        return;
    }
    SongExpectation expect = expectationOf(song);
    expect.loopFrame = written;
    // The new file ends after one pass. A loop at 100 with a period of 400 leaves 500 frames; one
    // moved from frame 0 to frame 1 leaves 401. The frame really marked has to be used here, not
    // the one found.
    expect.frames = written + period;
    if (written != loop) {
        c.say(c.name +
              ": the loop from frame 0 is marked at frame 1, whose writes are those of the frame a period "
              "later");
    }
    finish(c, edit.edit, expect, "loop marked, cut after the first pass");
}

struct Gd3Handle {
    quorv_gd3_edit* edit = nullptr;
    ~Gd3Handle() { quorv_gd3_close(edit); }
};

// A VGM song's GD3 texts, printed or set; every other byte of the file is kept.
void runVgmTag(Context& c, const std::vector<uint8_t>& bytes, quorv_song* song) {
    Gd3Handle edit;
    if (quorv_gd3_open(bytes.data(), bytes.size(), &edit.edit) != QUORV_OK) {
        c.fail("cannot read the song for rewriting");
        return;
    }
    // Adding j picks the Japanese field, which relies on its constant being the English one plus
    // 1. Logger, notes and date are used without j, so they are the same in both languages.
    const int j = c.options.japanese ? 1 : 0;
    // The tool's texts (quorv_tag order) as GD3 fields; -1: the GD3 tag has none.
    const int fields[8] = {QUORV_GD3_TITLE + j, QUORV_GD3_GAME + j, QUORV_GD3_AUTHOR + j, -1,
                           QUORV_GD3_LOGGER,    QUORV_GD3_NOTES,    QUORV_GD3_SYSTEM + j, QUORV_GD3_DATE};
    // With no text to set, the command only prints and the target is not touched.
    if (!c.options.setsTags()) {
        if (!quorv_gd3_present(edit.edit)) {
            c.say(c.name + ": VGM song, no GD3 tag");
            return;
        }
        c.say(c.name + (j ? ": (Japanese)" : ":"));
        // The order is the one for display, and the numbers are places in fields. Place 3 is left
        // out because it holds -1, which is no field to ask for.
        static const std::pair<const char*, int> kShown[] = {{"title", 0},  {"game", 1}, {"system", 6},
                                                             {"author", 2}, {"date", 7}, {"logger", 4},
                                                             {"notes", 5}};
        for (const auto& [label, tag] : kShown) {
            c.say(format("  %-10s %s", (std::string(label) + ":").c_str(),
                         quorv_gd3_get(edit.edit, fields[tag])));
        }
        return;
    }
    // Only the texts may change, so the frames, loop frame and form must be those of the song as
    // it was.
    SongExpectation expect;
    expect.frames = quorv_frame_count(song);
    expect.loopFrame = quorv_loop_frame(song);
    expect.form = quorv_get_form(song);
    std::string set;
    for (int tag = 0; tag < 8; ++tag) {
        if (!c.options.tags[tag]) continue;
        // Only the emulator text, at place 3, gets here. Texts set earlier in this loop changed
        // the edit in memory alone, so nothing has been written.
        if (fields[tag] < 0) {
            c.fail("a GD3 tag has no emulator text (--dumper sets the person who logged the song)");
            return;
        }
        if (quorv_gd3_set(edit.edit, fields[tag], c.options.tags[tag]->c_str()) != QUORV_OK) {
            c.fail("cannot set the texts");
            return;
        }
        // An English text read back as the song's tag (a Japanese one by the bytes alone).
        if (tag < 6 && !j && !c.options.tags[tag]->empty()) {
            expect.tags[tag] = *c.options.tags[tag];
        }
        // Builds a list such as "title, date" for the report. Places 6 and 7 are named here
        // because kTagLabels ends at 5.
        set += std::string(set.empty() ? "" : ", ") + (tag < 6    ? kTagLabels[tag]
                                                       : tag == 6 ? "system"
                                                                  : "date");
    }
    const void* data = nullptr;
    size_t size = 0;
    if (quorv_gd3_write(edit.edit, &data, &size) != QUORV_OK) {
        c.fail("cannot make the new file: out of memory");
        return;
    }
    writeOut(c, data, size, expect, std::string(j ? "Japanese " : "") + "GD3 texts set (" + set + ")");
}

void runTag(Context& c, const std::vector<uint8_t>& bytes, quorv_song* song) {
    if (quorv_vgm_version(song) != 0) {
        runVgmTag(c, bytes, song);
        return;
    }
    // Places 6 and 7 are the system and date texts. They are refused here because the loop below
    // stops at 5 and would pass over them without a word.
    if (c.options.japanese || c.options.tags[6] || c.options.tags[7]) {
        c.fail("a GYMX header has no Japanese, system or date texts (those are a VGM song's)");
        return;
    }
    if (!c.options.setsTags()) {
        // A missing title stands for a song without a header. Such a song must return here, since
        // the listing below hands each text straight to a %s.
        if (quorv_get_tag(song, QUORV_TAG_TITLE) == nullptr) {
            c.say(c.name + ": plain GYM, no texts");
            return;
        }
        c.say(c.name + ":");
        for (int tag = 0; tag < 6; ++tag) {
            c.say(
                format("  %-10s %s", (std::string(kTagLabels[tag]) + ":").c_str(), quorv_get_tag(song, tag)));
        }
        return;
    }
    EditHandle edit;
    if (quorv_edit_open(bytes.data(), bytes.size(), &edit.edit) != QUORV_OK) {
        c.fail("cannot read the song for rewriting");
        return;
    }
    // Starts from all the texts the song has now, so a change to one that was not set fails the
    // check too.
    SongExpectation expect = expectationOf(song);
    std::string set;
    for (int tag = 0; tag < 6; ++tag) {
        if (!c.options.tags[tag]) continue;
        uint32_t fit = 0;
        if (quorv_edit_set_tag(edit.edit, tag, c.options.tags[tag]->c_str(), &fit) != QUORV_OK) {
            c.fail("cannot set the texts");
            return;
        }
        // fit is a set of flags, so one text can be both changed and cut and then gets both notes.
        // A title of 40 characters, for one, is cut to 32.
        if ((fit & QUORV_TEXT_REPLACED) != 0) {
            c.say(c.name +
                  format(": note: %s: characters Latin-1 has not are written as '?'", kTagLabels[tag]));
        }
        if ((fit & QUORV_TEXT_CUT) != 0) {
            c.say(c.name +
                  format(": note: %s: cut to the field's %zu characters", kTagLabels[tag], kTagSizes[tag]));
        }
        // A text that fits reads back as given, up to its trailing spaces; any other is checked by
        // the read-back of the bytes alone.
        if (fit == 0) {
            std::string text = *c.options.tags[tag];
            while (!text.empty() && text.back() == ' ') text.pop_back();
            expect.tags[tag] = text;
        } else {
            // The entry still holds the song's old text, which the new file would fail to match,
            // so it is emptied to skip the comparison.
            expect.tags[tag].reset();
        }
        set += std::string(set.empty() ? "" : ", ") + kTagLabels[tag];
    }
    finish(c, edit.edit, expect, "texts set (" + set + ")");
}

void runPack(Context& c, const std::vector<uint8_t>& bytes, quorv_song* song, bool pack) {
    const int form = quorv_get_form(song);
    // True when the song is already as asked: packed for pack, or not packed for unpack. A plain
    // GYM is let through in both cases, so unpack gives it a GYMX header.
    if ((form == QUORV_FORM_GYMX_PACKED) == pack && form != QUORV_FORM_PLAIN) {
        c.say(c.name + (pack ? ": packed already; left alone" : ": not packed; left alone"));
        return;
    }
    EditHandle edit;
    if (quorv_edit_open(bytes.data(), bytes.size(), &edit.edit) != QUORV_OK ||
        quorv_edit_set_packed(edit.edit, pack ? 1 : 0) != QUORV_OK) {
        c.fail("cannot read the song for rewriting");
        return;
    }
    SongExpectation expect = expectationOf(song);
    // Replaces the form from expectationOf, which follows the packing the song has now.
    expect.form = pack ? QUORV_FORM_GYMX_PACKED : QUORV_FORM_GYMX;
    finish(c, edit.edit, expect, pack ? "packed" : "unpacked");
}

// Only the text is put in lower case, so end must be given in lower case: "Song.VGM" ends with
// ".vgm".
bool endsWith(const std::string& text, const char* end) {
    const size_t n = std::strlen(end);
    // Without this test the subtraction below would wrap around for a text shorter than the
    // ending.
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        // tolower is undefined for negative values, which a plain char can hold for bytes outside
        // ASCII.
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != end[i]) return false;
    }
    return true;
}

void runConvert(Context& c, const std::vector<uint8_t>& bytes, quorv_song* song) {
    int form = -1;
    if (endsWith(c.target, ".vgm")) {
        form = QUORV_FORM_VGM;
    } else if (endsWith(c.target, ".vgz")) {
        form = QUORV_FORM_VGZ;
    } else if (endsWith(c.target, ".gymx")) {
        form = c.options.pack ? QUORV_FORM_GYMX_PACKED : QUORV_FORM_GYMX;
    } else if (endsWith(c.target, ".gym")) {
        // With the pack option even a .gym output gets a header, because the packed form is a
        // GYMX; without it the file is a plain GYM.
        form = c.options.pack ? QUORV_FORM_GYMX_PACKED : QUORV_FORM_PLAIN;
    } else {
        c.fail("the output's extension says no form (.gym, .gymx, .vgm or .vgz)");
        return;
    }
    const bool fromVgm = quorv_vgm_version(song) != 0;
    const bool toVgm = form == QUORV_FORM_VGM || form == QUORV_FORM_VGZ;
    // Exactly one side has to be a VGM song. If both are or neither is, there is nothing to
    // convert, and the message names the extensions that would work.
    if (fromVgm == toVgm) {
        c.fail(fromVgm
                   ? "a VGM song already; convert it to .gym or .gymx"
                   : "a GYM song already; convert it to .vgm or .vgz (pack and unpack change a GYM's form)");
        return;
    }
    ConversionHandle made;
    const quorv_status status =
        quorv_convert(bytes.data(), bytes.size(), form,
                      c.options.standardClocks ? QUORV_CONVERT_STANDARD_CLOCKS : 0, &made.conversion);
    if (status != QUORV_OK) {
        c.fail(std::string("cannot convert: ") + quorv_status_text(status));
        return;
    }
    // The notes are numbered from 0, and the first null ends the list. They are told even if a
    // later step fails.
    for (int i = 0; const char* note = quorv_conversion_note(made.conversion, i); ++i) {
        c.say(c.name + ": note: " + note);
    }
    const void* data = nullptr;
    size_t size = 0;
    quorv_conversion_data(made.conversion, &data, &size);
    // What the new file must show: what it shows when opened from memory, and for a GYM song
    // made a VGM song, the GYM's own frames and loop frame.
    SongHandle converted;
    if (quorv_open_memory(data, size, &converted.song) != QUORV_OK) {
        c.fail(std::string("the converted song does not open: ") + quorv_open_error_text());
        return;
    }
    SongExpectation expect;
    expect.frames = quorv_frame_count(converted.song);
    expect.loopFrame = quorv_loop_frame(converted.song);
    // The form comes from the extension and not from the converted song, so a result in another
    // form fails the check after writing.
    expect.form = form;
    // Only the way to VGM is held to the source's counts. On the way to GYM the frames and loop
    // frame are taken as the converted song shows them.
    if (toVgm && (expect.frames != quorv_frame_count(song) || expect.loopFrame != quorv_loop_frame(song))) {
        c.fail(format("the converted song holds %" PRIu32 " frames, loop frame %" PRIu32 ", not %" PRIu32
                      " and %" PRIu32,
                      expect.frames, expect.loopFrame, quorv_frame_count(song), quorv_loop_frame(song)));
        return;
    }
    writeOut(c, data, size, expect, std::string("converted from ") + (fromVgm ? "VGM" : "GYM"));
}

}  // namespace

// Frames last 1/60 s and milliseconds are rounded down: 5000 frames give 83333 ms, shown as
// 1:23.333.
std::string frameTime(uint64_t frames) {
    const uint64_t ms = frames * 1000 / 60;
    return format("%" PRIu64 ":%02" PRIu64 ".%03" PRIu64, ms / 60000, ms / 1000 % 60, ms % 1000);
}

SongOutcome runSongCommand(const ToolOptions& options, const std::string& song, const std::string& target) {
    // The Context refers to this function's arguments and lives only as long as the call; the
    // outcome is returned by value.
    Context c{options, song, target, {}};
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readFile(song, &bytes, &error)) {
        c.fail(error);
        return c.outcome;
    }
    // Declared after bytes, so the song is closed before the buffer it was opened from goes away.
    SongHandle open;
    if (quorv_open_memory(bytes.data(), bytes.size(), &open.song) != QUORV_OK) {
        c.fail(quorv_open_error_text());
        return c.outcome;
    }
    // The functions report through the Context and return nothing, so a failure reaches the caller
    // only in the outcome.
    switch (options.command) {
        case ToolCommand::Loop: runLoop(c, bytes, open.song); break;
        case ToolCommand::Tag: runTag(c, bytes, open.song); break;
        case ToolCommand::Pack: runPack(c, bytes, open.song, true); break;
        case ToolCommand::Unpack: runPack(c, bytes, open.song, false); break;
        case ToolCommand::Convert: runConvert(c, bytes, open.song); break;
    }
    return c.outcome;
}

}  // namespace quorv
