// quorv-render run as a user runs it: the built binary on small fixture songs, its exit status,
// its exact error lines and the bytes it writes, checked against the library's C API where the
// output must be what the library gives.
#include <gtest/gtest.h>
#include <quorv/quorv.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gym/GymWriter.hpp"
#include "quorv-render/RenderOptions.hpp"
#include "vgm/VgmTestFiles.hpp"
#include "vgm/VgmWriter.hpp"

namespace quorv::test {
namespace {

// Tests the built command-line program from the outside. GymWriter assembles small songs in
// memory, the fixture writes them to a temporary directory of its own, runs the program there
// through the shell and collects exit status and both output streams. Audio is read back raw,
// through libsndfile or by a small WAV chunk walker, and mostly compared with the same song
// rendered in this process through the C API. Expected sizes rest on one frame being 44100 / 60 =
// 735 stereo pairs, so 10 frames make 7350 pairs, 14700 samples or 29400 bytes of 16-bit audio.
constexpr uint32_t kFramePairs = 735;

// One finished run. The status is the exit code, or -1 when the shell did not exit normally; out
// stays empty when the caller redirected standard output elsewhere and has to read that target
// itself.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string, exactly like an empty file, so tests that
// care check exists() or compare against a known size or content.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary, so it is flushed and closed at the end of this statement and a
// program started next sees the whole file. Existing contents are replaced.
void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    writeFile(path, std::string(bytes.begin(), bytes.end()));
}

// Any failure of stat counts as absent, and a directory counts as present.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Standard error without the summary line of each song rendered ("s.gym -> s.wav: 00:05.000 in
// 0.01 s (x500)"), which a run without -q prints when standard error is no terminal.
std::string notesOf(const std::string& err) {
    std::istringstream lines(err);
    std::string kept;
    for (std::string line; std::getline(lines, line);) {
        const bool summary = line.find(" -> ") != std::string::npos &&
                             line.find(" s (x") != std::string::npos && line.back() == ')';
        if (!summary) kept += line + "\n";
    }
    return kept;
}

// Decodes little-endian 16-bit samples: bytes 34 12 become 0x1234 and FF FF becomes -1. An odd
// byte at the end is dropped, so a test that needs the exact length checks the byte count too.
std::vector<int16_t> samplesOf(const std::string& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        // The casts to uint8_t come before the OR because char may be signed: a low byte of 0xFF
        // would otherwise widen to -1 and set every bit of the high byte as well.
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    }
    return samples;
}

// A sound file's samples as 16-bit values, through libsndfile.
std::vector<int16_t> soundOf(const std::string& path, SF_INFO* info = nullptr) {
    // The info structure starts zeroed because libsndfile expects a zero format when it opens a
    // file for reading and detects the format itself.
    SF_INFO local{};
    SF_INFO& i = info != nullptr ? *info : local;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &i);
    // An unreadable file gives an empty vector rather than a failure here; the caller's comparison
    // of size or samples then fails.
    if (file == nullptr) return {};
    // The buffer holds two samples per frame, so this reader is for stereo files only:
    // sf_readf_short stores frames times channels values, whatever the buffer's size.
    std::vector<int16_t> pcm(static_cast<size_t>(i.frames) * 2);
    sf_readf_short(file, pcm.data(), i.frames);
    sf_close(file);
    return pcm;
}

// The defaults match a run of the program without options: two loops, the module's fade, a
// saturating mix and every voice. Tests rely on that by comparing plain runs with apiRender(file).
// One test fills the fields by position, so their order matters too.
struct ApiSettings {
    uint32_t loops = 2;
    int32_t fadeMs = QUORV_FADE_MODULE;
    int clamp = 1;
    uint64_t seekPairs = 0;
    uint32_t mutedVoices = 0;
};

// Everything a song renders through the C API with these settings.
std::vector<int16_t> apiRender(const std::vector<uint8_t>& file, const ApiSettings& s = {}) {
    // The settings are applied between opening and the first render, so the whole output is made
    // with them.
    quorv_song* song = nullptr;
    EXPECT_EQ(quorv_open_memory(file.data(), file.size(), &song), QUORV_OK);
    quorv_set_loops(song, s.loops);
    quorv_set_fade(song, s.fadeMs);
    quorv_set_clamp(song, s.clamp);
    quorv_set_voice_mute(song, s.mutedVoices);
    if (s.seekPairs > 0) quorv_seek_pairs(song, s.seekPairs, QUORV_SEEK_EXACT, nullptr);
    std::vector<int16_t> all;
    std::vector<int16_t> block(2 * 1000);
    // The comma expression renders first and then tests the count that the call stored, so the
    // loop stops at the first empty block. Only 2 * got samples are copied because the last block
    // may be short. The song must have an end: an endless loop setting would never give a count of
    // 0.
    for (size_t got; quorv_render(song, block.data(), 1000, &got), got > 0;) {
        all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(2 * got));
    }
    quorv_close(song);
    return all;
}

// Asks the library for the length without rendering. Loops and fade are set before the question
// because the answer depends on both; this gives --info and the written file one common reference.
uint64_t apiLength(const std::vector<uint8_t>& file, uint32_t loops, int32_t fadeMs) {
    quorv_song* song = nullptr;
    EXPECT_EQ(quorv_open_memory(file.data(), file.size(), &song), QUORV_OK);
    quorv_set_loops(song, loops);
    quorv_set_fade(song, fadeMs);
    const uint64_t pairs = quorv_length_pairs(song);
    quorv_close(song);
    return pairs;
}

// --info's length for a song of this many pairs: "00:02.060 (2060 ms, 90846 pairs)".
std::string lengthText(uint64_t pairs) {
    const uint64_t ms = pairs * 1000 / 44100;
    char text[96];
    std::snprintf(text, sizeof text, "%02llu:%02llu.%03llu (%llu ms, %llu pairs)",
                  static_cast<unsigned long long>(ms / 60000),
                  static_cast<unsigned long long>(ms / 1000 % 60), static_cast<unsigned long long>(ms % 1000),
                  static_cast<unsigned long long>(ms), static_cast<unsigned long long>(pairs));
    return text;
}

// The LIST/INFO texts of a WAV file, by chunk id.
std::map<std::string, std::string> wavInfo(const std::string& bytes) {
    std::map<std::string, std::string> texts;
    // Reads a little-endian 32-bit size with no bounds check of its own; the loops below ensure
    // that eight bytes, an id and a size, remain before they call it.
    auto word = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8 |
                                     static_cast<uint8_t>(bytes[at + 2]) << 16 | static_cast<uint8_t>(bytes[at + 3]) << 24);
    };
    // The walk starts at 12, behind "RIFF", the file size and "WAVE". Each chunk is a 4-byte id, a
    // 4-byte size and the data, so the size sits at offset 4 and the data at offset 8.
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const uint32_t size = word(at + 4);
        if (id == "LIST" && bytes.compare(at + 8, 4, "INFO") == 0) {
            // The sub-chunks start 12 bytes into the LIST chunk, after its id, its size and the
            // word "INFO". That word is counted in the chunk's size, so the data still ends at at
            // + 8 + size.
            for (size_t sub = at + 12; sub + 8 <= at + 8 + size;) {
                const uint32_t length = word(sub + 4);
                std::string text = bytes.substr(sub + 8, length);
                // A text may carry a terminating zero and padding inside its stated length;
                // cutting at the first zero lets tests compare with plain strings.
                text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
                texts[bytes.substr(sub, 4)] = text;
                // RIFF pads odd data to an even offset without counting the pad byte in the size.
                // A text of length 11 therefore advances by 8 + 11 + 1 = 20 bytes, one of length
                // 12 also by 20.
                sub += 8 + length + (length & 1);
            }
        }
        at += 8 + size + (size & 1);
    }
    return texts;
}

class RenderCli : public ::testing::Test {
protected:
    void SetUp() override {
        // This has to be a writable array, because mkdtemp replaces the six X characters in place
        // and dir_ is then taken from the result.
        char pattern[] = "/tmp/quorv-render-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    // Writes a fixture song and returns its absolute path, for the tests that name the song from
    // outside the directory or read it back.
    std::string song(const std::string& name, const std::vector<uint8_t>& bytes) const {
        writeFile(path(name), bytes);
        return path(name);
    }

    // Runs quorv-render in the test's directory; stdout goes to a file unless redirected.
    Outcome run(const std::string& args, const std::string& stdoutTo = "") const {
        const std::string out = stdoutTo.empty() ? path("stdout.txt") : stdoutTo;
        // The arguments are pasted in unquoted on purpose: the shell splits them, honours quotes
        // around names with spaces and handles redirections such as "- < s.gym". Both output files
        // are truncated by each run, so nothing carries over from an earlier one.
        const std::string command = "cd '" + dir_ + "' && '" QUORV_RENDER_PATH "' " + args + " >'" + out +
                                    "' 2>'" + path("stderr.txt") + "'";
        const int status = std::system(command.c_str());
        // A redirected standard output is not read back here, since the target may be a device
        // such as /dev/full or a file the test wants to read as binary itself.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, stdoutTo.empty() ? readFile(out) : "",
                readFile(path("stderr.txt"))};
    }

    // Runs it with a terminal (script(1)) on its standard streams; the terminal's text comes back.
    // The terminal is 60 columns wide; COLUMNS is `columns` when given.
    std::string onTerminal(const std::string& args, int* status = nullptr,
                           const std::string& columns = "") const {
        const std::string command = "cd '" + dir_ + "' && " +
                                    (columns.empty() ? "" : "COLUMNS=" + columns + " ") +
                                    "script -qec \"stty cols 60; '" QUORV_RENDER_PATH "' " + args +
                                    "\" /dev/null >'" + path("tty.txt") + "' 2>&1";
        const int result = std::system(command.c_str());
        if (status != nullptr) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
        return readFile(path("tty.txt"));
    }

    // Absolute and without a trailing slash. It comes from a fixed pattern without quote
    // characters, so it can be put in single quotes in shell commands.
    std::string dir_;
};

// Tone 0 sweeping its volume down and up again, one step per frame: every frame differs.
GymWriter psgSweep(uint32_t frames) {
    GymWriter b;
    // 0x80 selects tone 0 with zero low period bits and 0x10 supplies the upper six bits, which
    // makes the period 0x10 << 4 = 256.
    b.psg(0x80).psg(0x10);
    for (uint32_t k = 0; k < frames; ++k) {
        // The attenuation runs 0 to 14 and back over 30 frames: k = 0 writes 0x90, k = 14 and k =
        // 15 both write 0x9E, k = 16 writes 0x9D and k = 29 is back at 0x90. The value 15, which
        // is silence, never occurs, so the voice stays audible throughout.
        b.psg(static_cast<uint8_t>(0x90 | (k % 30 < 15 ? k % 15 : 14 - k % 15))).endFrame();
    }
    return b;
}

// An FM channel 1 note: algorithm 7 with all four operators at full level, loud enough to wrap.
GymWriter& loudFmNote(GymWriter& b, uint8_t channel = 0) {
    // 0xC0 in the 0xB4 register switches on both the left and the right output. The channel is 0
    // to 2 only, since these register groups are four apart and the fourth slot belongs to no
    // channel.
    b.fm(static_cast<uint8_t>(0xB0 + channel), 0x07).fm(static_cast<uint8_t>(0xB4 + channel), 0xC0);
    for (int op : {0x0, 0x4, 0x8, 0xC}) {
        // Operator registers are the base plus the operator's offset plus the channel: the total
        // level of the third offset on channel 1 is 0x40 + 0x8 + 1 = 0x49.
        const auto reg = [&](int base) { return static_cast<uint8_t>(base + op + channel); };
        // Multiple 1, total level 0 (no attenuation), the fastest attack and a sustain level of 0,
        // so each operator reaches full level at once.
        b.fm(reg(0x30), 0x01).fm(reg(0x40), 0x00).fm(reg(0x50), 0x1F).fm(reg(0x80), 0x0F);
    }
    // The order matters on the YM2612: the high pitch byte in 0xA4 is only latched and takes
    // effect with the write to 0xA0. Here 0x22 and 0x69 give block 4 and frequency number 0x269 =
    // 617. The key-on comes last, 0xF0 starting all four operators of the channel in the low bits.
    return b.fm(static_cast<uint8_t>(0xA4 + channel), 0x22).fm(static_cast<uint8_t>(0xA0 + channel), 0x69)
        .fm(0x28, static_cast<uint8_t>(0xF0 | channel));
}

// All three chips: a loud FM note, a PSG tone and a YM2413 note, over 40 frames.
std::vector<uint8_t> threeChipSong() {
    GymWriter b;
    loudFmNote(b);
    b.psg(0x80).psg(0x10).psg(0x90);
    // Instrument 3 at full volume, frequency number 0xAC, then 0x18, which holds block 4 together
    // with the key-on bit. That register is written last so the note starts with its instrument
    // and pitch already set.
    b.opll(0x30, 0x30).opll(0x10, 0xAC).opll(0x20, 0x18);
    b.endFrame(40);
    return b.plain();
}

// The same writes as a VGM song: each frame a 735-sample wait, looping from frame `loopFrame`
// (0: none), its SN76489 the discrete chip at 4 MHz with XNOR noise, and a GD3 tag. With `ay`,
// an AY8910 that quorv does not play is sent three writes first.
std::vector<uint8_t> vgmOf(const std::vector<uint8_t>& stream, uint32_t loopFrame = 10, bool ay = true) {
    VgmWriter w;
    w.clock(VgmChip::Sn76489, 4000000).clock(VgmChip::Ym2413, 3579545).clock(VgmChip::Ym2612, 7670453);
    w.noise(0x0003, 15, 0x10);
    if (ay)
        w.clock(vgmchip::kAy8910, 1789772)
            .raw({0xA0, 0x07, 0x38})
            .raw({0xA0, 0x08, 0x0F})
            .raw({0xA0, 0x00, 0x40});
    w.gymStream(stream.data(), stream.size(), loopFrame);
    w.gd3({"Title", "", "Game", "", "System", "", "Author", "", "2001/02/03", "Logger", "Notes"});
    return w.bytes();
}

// The YM2413 in rhythm mode, drums keyed again every `every` frames: the snare, cymbal and
// hi-hat draw on the rhythm noise.
std::vector<uint8_t> rhythmSong(uint8_t drums, uint32_t every, uint32_t frames, uint32_t loopFrame) {
    GymWriter b;
    // The pitches of the three YM2413 channels that rhythm mode turns into drums, followed by zero
    // attenuation for all of them.
    b.opll(0x16, 0x20).opll(0x26, 0x05).opll(0x17, 0x50).opll(0x27, 0x05).opll(0x18, 0xC0).opll(0x28, 0x01);
    b.opll(0x36, 0x00).opll(0x37, 0x00).opll(0x38, 0x00);
    for (uint32_t f = 0; f < frames; ++f) {
        // Writing 0x20 alone first keeps rhythm mode on but releases every drum; the second write
        // then raises the key bits again. A drum strikes on that rise, so without the release a
        // bit that is still set from the previous hit would not sound anew.
        if (f % every == 0) b.opll(0x0E, 0x20).opll(0x0E, static_cast<uint8_t>(0x20 | drums));
        b.endFrame();
    }
    return b.gymx(loopFrame);
}

TEST_F(RenderCli, SongsThatCannotBePlayedGetOneLineNamingTheFileWhileTheRestOfTheBatchRenders) {
    std::vector<uint8_t> corrupt = GymWriter::header(0, 1000);
    corrupt.insert(corrupt.end(), {0x78, 0x9C, 0x01, 0x02, 0x03});
    song("good.gym", psgSweep(10).plain());
    song("corrupt.gym", corrupt);
    song("short.gym", {'G', 'Y', 'M', 'X', 0, 0, 0});
    writeFile(path("notes.gym"), std::string("# a README, not a song\n"));
    writeFile(path("picture.gym"), std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    writeFile(path("packed.gym"), std::string("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10));
    ASSERT_EQ(::mkdir(path("folder.gym").c_str(), 0755), 0);
    // VGM songs: one of an AY8910 alone, a header cut short, gzip data cut short, and one that plays.
    VgmWriter ay;
    ay.clock(VgmChip::Sn76489, 0)
        .clock(VgmChip::Ym2612, 0)
        .clock(vgmchip::kAy8910, 1789772)
        .raw({0xA0, 0x08, 0x0F})
        .wait(735);
    song("ay.vgm", ay.bytes());
    const std::vector<uint8_t> tune = vgmOf(psgSweep(10).plain(), 0, false);
    song("tune.vgm", tune);
    song("cut.vgm", std::vector<uint8_t>(tune.begin(), tune.begin() + 40));
    const std::vector<uint8_t> zipped = gzipBytes(tune);
    song("half.vgz", std::vector<uint8_t>(zipped.begin(),
                                          zipped.begin() + static_cast<std::ptrdiff_t>(zipped.size() / 2)));
    const std::string songs =
        "missing.gym corrupt.gym good.gym short.gym folder.gym notes.gym picture.gym packed.gym "
        "ay.vgm cut.vgm tune.vgm half.vgz";
    const std::string expected =
        "quorv-render: missing.gym: cannot open: No such file or directory\n"
        "quorv-render: corrupt.gym: packed payload is corrupt\n"
        "quorv-render: short.gym: not a GYM song: GYMX header is truncated\n"
        "quorv-render: folder.gym: cannot open: Is a directory\n"
        "quorv-render: notes.gym: not a GYM song: no frames (first byte 0x23 is not a command)\n"
        "quorv-render: picture.gym: not a GYM song: no frames (first byte 0x89 is not a command)\n"
        "quorv-render: packed.gym: not a VGZ song: the gzip data is damaged\n"
        "quorv-render: ay.vgm: uses only chips quorv does not play: AY8910\n"
        "quorv-render: cut.vgm: not a VGM song: the header is cut short\n"
        "quorv-render: half.vgz: not a VGZ song: the gzip data is damaged\n";
    for (const std::string mode : {"-q -j 1 -d .", "-q -j 8 -d .", "--info", "--benchmark"}) {
        SCOPED_TRACE(mode);
        const Outcome r = run(mode + " " + songs);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, expected);
    }
    EXPECT_EQ(soundOf(path("good.wav")).size(), 10u * kFramePairs * 2);
    EXPECT_EQ(soundOf(path("tune.wav")), apiRender(tune));
    for (const char* name : {"corrupt.wav", "missing.wav", "notes.wav", "picture.wav", "packed.wav", "ay.wav",
                             "cut.wav", "half.wav"}) {
        EXPECT_FALSE(exists(path(name))) << name;
    }
}

TEST_F(RenderCli, AnOutputThatCannotBeWrittenIsAnErrorAndLeavesNoFileBehind) {
    const std::string s = song("s.gym", psgSweep(30).plain());
    struct Case {
        std::string args;
        std::string stdoutTo;
        std::string error;
    };
    const Case cases[] = {
        {"-o '" + path("no/such/dir/out.wav") + "'", "", path("no/such/dir/out.wav") + ": cannot write: No such file or directory"},
        {"-d '" + path("nodir") + "'", "", path("nodir") + ": no such directory (--mkdir creates it)"},
        {"-o /dev/full", "", "/dev/full: cannot write: No space left on device"},
        {"-o '" + path("x.mp3") + "'", "", path("x.mp3") + ": cannot write .mp3 files (use .wav, .flac, .ogg, .raw or -)"},
        {"-o -", "/dev/full", "-: cannot write: No space left on device"},
        {"--stems -o '" + path("nodir/x.wav") + "'", "", path("nodir/x.wav") + ": cannot write: No such file or directory"},
        {"-o '" + s + "'", "", s + ": will not overwrite the song with its own output " + s},
        {"--float -o '" + path("x.flac") + "'", "", path("x.flac") + ": FLAC holds no floating-point samples (use --bits 24)"},
        {"--bits 24 -o '" + path("x.ogg") + "'", "", path("x.ogg") + ": --bits 24 and --float are for WAV and FLAC outputs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = run("-q " + c.args + " '" + s + "'", c.stdoutTo);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "quorv-render: " + c.error + "\n");
    }
    EXPECT_FALSE(exists(path("x.mp3")));
    EXPECT_FALSE(exists(path("s.wav")));
    EXPECT_EQ(readFile(s).size(), psgSweep(30).plain().size()) << "the song is untouched";

    // A missing -d is one error before any song, and --mkdir creates it.
    const Outcome batch = run("-q -d out/deep s.gym s.gym missing.gym");
    EXPECT_EQ(batch.err, "quorv-render: out/deep: no such directory (--mkdir creates it)\n");
    ASSERT_EQ(run("-q --mkdir -d out/deep s.gym").status, 0);
    EXPECT_TRUE(exists(path("out/deep/s.wav")));
    ASSERT_EQ(run("-q --mkdir -d out/deep/ s.gym").status, 0) << "a directory that exists";
    const Outcome blocked = run("-q --mkdir -d s.gym/deep s.gym");
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.err, "quorv-render: s.gym/deep: cannot create the directory: Not a directory\n");

    // Binary audio is not written to a terminal.
    int status = 0;
    const std::string shown = onTerminal("-o - s.gym", &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(shown.find("will not write audio to a terminal"), std::string::npos) << shown;
}

// A FLAC file is written once, front to back, its tags before the audio, so that it needs no
// more room than its own size: an existing output keeps its inode (no copy renamed over it), and
// on a file system with a little more room than the file it renders, byte for byte as elsewhere.
// Where the room is short, every kind of output fails cleanly and leaves no file.
TEST_F(RenderCli, AFlacFileNeedsOnlyItsOwnSizeAndAFullDiskLeavesNoFile) {
    ASSERT_EQ(run("-q -o ref.flac").status, 0);  // the demo: 2.8 MB of FLAC
    const std::string reference = readFile(path("ref.flac"));
    const size_t encoder = reference.find("ENCODER=quorv-render ");
    ASSERT_NE(encoder, std::string::npos);
    EXPECT_LT(encoder, 4096u) << "the tags come before the audio";
    SF_INFO info{};
    EXPECT_EQ(soundOf(path("ref.flac"), &info).size(), soundOf(path("ref.flac")).size());
    ASSERT_GT(info.frames, 30 * 44100);

    writeFile(path("again.flac"), std::string("an older file"));
    struct stat before {};
    ASSERT_EQ(::stat(path("again.flac").c_str(), &before), 0);
    ASSERT_EQ(run("-q -o again.flac").status, 0);
    struct stat after {};
    ASSERT_EQ(::stat(path("again.flac").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was written again elsewhere and renamed";
    EXPECT_TRUE(readFile(path("again.flac")) == reference);

    // Small file systems: a tmpfs mounted in a mount namespace of the shell's own.
    song("s.gym", psgSweep(600).gymx(1));
    song("t.gym", psgSweep(600).gymx(1));
    const size_t roomy = (reference.size() + reference.size() / 10) / 4096 * 4096 + 4096;
    writeFile(path("small.sh"), "cd '" + dir_ +
                                    "' && mkdir roomy small || exit 1\n"
                                    "mount -t tmpfs -o size=" +
                                    std::to_string(roomy) +
                                    " tmpfs roomy && mount -t tmpfs -o size=1m tmpfs small || exit 1\n"
                                    "R='" QUORV_RENDER_PATH
                                    "'\n"
                                    "(cd roomy && \"$R\" -q -o d.flac; echo \"status $?\"; cmp -s d.flac "
                                    "../ref.flac && echo same) >>roomy.txt 2>&1\n"
                                    "for args in '-o d.flac' '-o d.wav' '-o d.raw' '--stems -o s.wav "
                                    "../s.gym' '-d . --stems -j 2 ../s.gym ../t.gym'; do\n"
                                    "  (cd small && rm -f ./* && \"$R\" -q --loops 6 $args; echo \"status $? "
                                    "files:\" *) >>small.txt 2>&1\n"
                                    "done\n");
    const std::string small = "sh '" + path("small.sh") + "'";
    const int status = std::system(
        ("unshare -rm " + small + " 2>/dev/null || unshare -m " + small + " 2>/dev/null").c_str());
    if (status != 0 || !exists(path("roomy.txt")))
        GTEST_SKIP() << "needs unshare(1) and a tmpfs mount in a namespace of its own";
    EXPECT_EQ(readFile(path("roomy.txt")), "status 0\nsame\n");
    // Per run: one error line per song (which of its outputs meets the full disk first varies),
    // the status 1 and no file left.
    const std::vector<std::vector<std::string>> songs = {{"d"}, {"d"}, {"d"}, {"s"}, {"s", "t"}};
    std::istringstream lines(readFile(path("small.txt")));
    for (const std::vector<std::string>& names : songs) {
        std::vector<std::string> failed;
        for (size_t i = 0; i < names.size(); ++i) {
            std::string line;
            ASSERT_TRUE(std::getline(lines, line));
            const std::string tail = ": cannot write: No space left on device";
            ASSERT_EQ(line.rfind("quorv-render: ", 0), 0u) << line;
            ASSERT_GT(line.size(), tail.size());
            EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << line;
            const std::string file = line.substr(14, line.size() - tail.size() - 14);
            const size_t slash = file.find_last_of('/');
            const std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
            failed.push_back(base.substr(0, base.find('.')));
        }
        std::sort(failed.begin(), failed.end());
        EXPECT_EQ(failed, names);
        std::string last;
        ASSERT_TRUE(std::getline(lines, last));
        EXPECT_EQ(last, "status 1 files: *");
    }
}

TEST_F(RenderCli, UsageErrorsExitWithTwoAndSayWhatIsWrong) {
    song("s.gym", psgSweep(3).plain());
    const std::pair<std::string, std::string> cases[] = {
        {"--frobnicate s.gym", "unknown option --frobnicate"},
        {"-x s.gym", "unknown option -x"},
        {"--quiet=yes s.gym", "--quiet takes no value"},
        {"--block 0 s.gym", "--block needs a size in bytes from 1 to 67108864"},
        {"--duration 1.2.3 s.gym", "--duration needs a time such as 90, 1:30 or 1:02:03.5"},
        {"--start -5 s.gym", "--start needs a time such as 90, 1:30 or 1:02:03.5"},
        {"--start 1:75 s.gym", "--start needs a time such as 90, 1:30 or 1:02:03.5"},
        {"--mute fm,Drums s.gym",
         "--mute: no chip or voice is called 'Drums' (chips: fm, psg, opll; voices: fm1..fm6, "
         "dac, psg1..psg3, noise, opll1..opll9, bd, sd, tom, cym, hh)"},
        {"--solo=psg1,,fm s.gym",
         "--solo: an empty name in 'psg1,,fm' (chips: fm, psg, opll; voices: fm1..fm6, "
         "dac, psg1..psg3, noise, opll1..opll9, bd, sd, tom, cym, hh)"},
        {"-o a.wav s.gym s.gym", "-o takes one song; use -d DIR for several"},
        {"--stems -o - s.gym", "--stems writes files and cannot go to standard output"},
        {"--stems=all s.gym", "--stems takes 'chips' (the default) or 'voices'"},
        {"-o", "-o needs a file name"},
        {"--benchmark -d . s.gym",
         "--benchmark writes nothing: it cannot be used with -o, -d, --stems or --play"},
        {"--benchmark --stems s.gym",
         "--benchmark writes nothing: it cannot be used with -o, -d, --stems or --play"},
        {"--clamp --wrap s.gym", "--clamp and --wrap cannot be used together"},
        {"--intro --loops 3 s.gym",
         "--intro is --loops 1 --fade 0: it takes no other --loops, --fade or --fade-delay"},
        {"--rate 7999 s.gym", "--rate needs a sample rate from 8000 to 192000"},
        {"--bits 8 s.gym", "--bits takes 16 or 24 (or use --float)"},
        {"-j 0 s.gym", "-j needs a number of jobs from 1 to 1024"},
        {"--seek-mode slow s.gym", "--seek-mode takes 'exact' (the default) or 'fast'"},
        {"--mkdir s.gym", "--mkdir needs -d DIR"},
        {"-p --rate 48000 s.gym", "--play plays 44100 Hz 16-bit: --rate, --bits and --float are for files"},
        {"-p -o x.wav s.gym", "--play plays to the sound card: it cannot be used with -o, -d or --stems"},
        {"- - ", "standard input can be read only once"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(args);
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "quorv-render: " + message + "\nTry 'quorv-render --help'.\n");
    }
    // getopt's habits: bundled flags, attached values, "--" before a song named like an option.
    song("-odd.gym", psgSweep(3).plain());
    for (const char* args : {"-qo x.wav s.gym", "-qox.wav s.gym", "-q --output=x.wav s.gym", "-q -o x.wav -- -odd.gym",
                             "-qy -o x.wav s.gym"}) {
        SCOPED_TRACE(args);
        std::remove(path("x.wav").c_str());
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(soundOf(path("x.wav")).size(), 3u * kFramePairs * 2);
    }
}

// Every option the parser takes is in the help and in the man page (which write a hyphen as
// "\-"), so that none is left undocumented; the help fits 80 columns.
TEST_F(RenderCli, HelpAndManPageNameEveryOptionTheParserTakesAndVersionNamesBothVersions) {
    const Outcome r = run("--help");
    EXPECT_EQ(r.status, 0);
    std::string page = readFile(QUORV_RENDER_MAN_PAGE);
    ASSERT_FALSE(page.empty());
    for (size_t at; (at = page.find("\\-")) != std::string::npos;) page.erase(at, 1);
    // A name stands alone: not followed by a letter, a digit or a hyphen ("--fade" in "--fade-delay").
    auto names = [](const std::string& text, const std::string& option) {
        for (size_t at = text.find(option); at != std::string::npos; at = text.find(option, at + 1)) {
            const char after = at + option.size() < text.size() ? text[at + option.size()] : ' ';
            const char before = at > 0 ? text[at - 1] : ' ';
            if (!std::isalnum(static_cast<unsigned char>(after)) && after != '-' && before != '-')
                return true;
        }
        return false;
    };
    const std::vector<std::string> options = RenderOptions::optionNames();
    EXPECT_GT(options.size(), 30u);
    for (const std::string& option : options) {
        EXPECT_TRUE(names(r.out, option)) << option << " is not in --help";
        EXPECT_TRUE(names(page, option)) << option << " is not in the man page";
    }
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LT(line.size(), 80u) << line;
    }
    const Outcome v = run("--version");
    EXPECT_EQ(v.out, std::string("quorv-render ") + QUORV_VERSION_STRING + "\nlibquorv " + quorv_version() + "\n");
}

// Blocks that end inside a pair (any size, odd ones included) must not change a byte.
TEST_F(RenderCli, EveryBlockSizeGivesTheSamePcm) {
    const std::vector<uint8_t> file = threeChipSong();
    song("s.gym", file);
    ASSERT_EQ(run("-q -o ref.raw s.gym").status, 0);
    const std::string reference = readFile(path("ref.raw"));
    // Checking the reference against the C API first means the block sizes below are compared with
    // correct audio, not merely with each other.
    EXPECT_EQ(samplesOf(reference), apiRender(file));
    ASSERT_EQ(reference.size(), 40u * kFramePairs * 4);
    // One frame is 735 * 4 = 2940 bytes, so 2939 and 2941 drift across frame borders, the small
    // odd sizes split samples and pairs, and 1000003 exceeds the whole song of 117600 bytes.
    for (const char* block : {"1", "2", "3", "5", "7", "2939", "2941", "4097", "1000003"}) {
        SCOPED_TRACE(block);
        ASSERT_EQ(run(std::string("-q --block ") + block + " -o b.raw s.gym").status, 0);
        // Compared as a plain condition so that a failure does not print two strings of over
        // 100000 bytes.
        EXPECT_TRUE(readFile(path("b.raw")) == reference);
        ASSERT_EQ(run(std::string("-q --block ") + block + " -o - s.gym", path("b.out")).status, 0);
        EXPECT_TRUE(readFile(path("b.out")) == reference);
    }
}

// Standard input is a song named "-"; its output is stdin.wav unless -o says otherwise.
TEST_F(RenderCli, ASongFromStandardInput) {
    const std::vector<uint8_t> file = threeChipSong();
    song("s.gym", file);
    // The redirection is part of the argument string and is carried out by the shell that run()
    // starts.
    ASSERT_EQ(run("-q - < s.gym").status, 0);
    EXPECT_EQ(soundOf(path("stdin.wav")), apiRender(file));
    const Outcome r = run("--json - < s.gym");
    EXPECT_NE(r.out.find("\"file\": \"-\""), std::string::npos) << r.out;
}

TEST_F(RenderCli, ChipStemsAddUpToTheWrappingMixAndSkipChipsTheSongNeverWrites) {
    // The same music as a VGM song: its stems add up as the GYM song's do.
    song("mix.vgm", vgmOf(threeChipSong(), 0));
    ASSERT_EQ(run("-q --wrap --stems -o vgm.raw --block 1001 mix.vgm").status, 0);
    const std::vector<int16_t> vgmMix = samplesOf(readFile(path("vgm.raw")));
    const std::vector<int16_t> vgmStems[] = {samplesOf(readFile(path("vgm.fm.raw"))),
                                             samplesOf(readFile(path("vgm.psg.raw"))),
                                             samplesOf(readFile(path("vgm.opll.raw")))};
    ASSERT_EQ(vgmMix.size(), 40u * kFramePairs * 2);
    for (const std::vector<int16_t>& stem : vgmStems) {
        ASSERT_EQ(stem.size(), vgmMix.size());
        EXPECT_NE(stem, std::vector<int16_t>(stem.size(), 0));
    }
    for (size_t i = 0; i < vgmMix.size(); ++i) {
        const int wide = vgmStems[0][i] + vgmStems[1][i] + vgmStems[2][i];
        ASSERT_EQ(vgmMix[i], static_cast<int16_t>(static_cast<uint16_t>(wide))) << "sample " << i;
    }

    song("mix.gym", threeChipSong());
    ASSERT_EQ(run("-q --wrap --stems -o mix.raw --block 1001 mix.gym").status, 0);
    const std::vector<int16_t> mix = samplesOf(readFile(path("mix.raw")));
    const std::vector<int16_t> fm = samplesOf(readFile(path("mix.fm.raw")));
    const std::vector<int16_t> psg = samplesOf(readFile(path("mix.psg.raw")));
    const std::vector<int16_t> opll = samplesOf(readFile(path("mix.opll.raw")));
    ASSERT_EQ(mix.size(), 40u * kFramePairs * 2);
    ASSERT_EQ(fm.size(), mix.size());
    ASSERT_EQ(psg.size(), mix.size());
    ASSERT_EQ(opll.size(), mix.size());
    bool wrapped = false;
    for (size_t i = 0; i < mix.size(); ++i) {
        const int wide = fm[i] + psg[i] + opll[i];
        wrapped |= wide > 32767 || wide < -32768;
        ASSERT_EQ(mix[i], static_cast<int16_t>(static_cast<uint16_t>(wide))) << "sample " << i;
    }
    EXPECT_NE(psg, std::vector<int16_t>(psg.size(), 0));
    EXPECT_TRUE(wrapped) << "the fixture should exercise the modulo";

    // A muted chip is left out of the mix and gets no stem; the others still add up.
    ASSERT_EQ(run("-q --wrap --stems --mute psg -o muted.raw mix.gym").status, 0);
    EXPECT_FALSE(exists(path("muted.psg.raw")));
    const std::vector<int16_t> muted = samplesOf(readFile(path("muted.raw")));
    ASSERT_EQ(muted.size(), mix.size());
    for (size_t i = 0; i < muted.size(); ++i) {
        ASSERT_EQ(muted[i], static_cast<int16_t>(static_cast<uint16_t>(fm[i] + opll[i]))) << "sample " << i;
    }

    // Repeated --mute options add up; --solo keeps what it names; both take chips and voices.
    const std::pair<std::string, std::string> same[] = {
        {"--mute fm --mute opll", "--mute FM,opll"},
        {"--solo psg", "--mute fm,opll"},
        {"--solo psg1 --solo fm", "--mute opll,psg2,psg3,noise"},
    };
    for (const auto& [one, other] : same) {
        SCOPED_TRACE(one);
        ASSERT_EQ(run("-q --wrap " + one + " -o one.raw mix.gym").status, 0);
        ASSERT_EQ(run("-q --wrap " + other + " -o other.raw mix.gym").status, 0);
        EXPECT_TRUE(readFile(path("one.raw")) == readFile(path("other.raw")));
    }
    ASSERT_EQ(run("-q --wrap --solo psg -o solo.raw mix.gym").status, 0);
    EXPECT_EQ(samplesOf(readFile(path("solo.raw"))), psg);

    // File stems are named after the mix; a PSG-only song gets only its PSG stem.
    song("tone.gym", psgSweep(20).plain());
    ASSERT_EQ(run("-q --stems -d . mix.gym tone.gym").status, 0);
    for (const char* name : {"mix.wav", "mix.fm.wav", "mix.psg.wav", "mix.opll.wav", "tone.wav", "tone.psg.wav"}) {
        EXPECT_TRUE(exists(path(name))) << name;
    }
    EXPECT_FALSE(exists(path("tone.fm.wav")));
    EXPECT_FALSE(exists(path("tone.opll.wav")));
}

// Each rhythm-mode song draws on its own noise generator: its stems' mix, its render in a batch
// (in this process or in a worker) and its render alone are the same bytes.
TEST_F(RenderCli, RhythmSongsRenderTheSameAloneInABatchAndWithStems) {
    // The two songs differ in drums and timing: 0x1F strikes all five drums every 9 frames, 0x0B
    // the snare, cymbal and hi-hat every 5. Noise state leaking from one song to the other would
    // therefore show up in the samples.
    const std::vector<uint8_t> first = rhythmSong(0x1F, 9, 150, 20);
    const std::vector<uint8_t> second = rhythmSong(0x0B, 5, 120, 0);
    song("a.gym", first);
    song("b.gym", second);
    const std::vector<int16_t> soloA = apiRender(first);
    const std::vector<int16_t> soloB = apiRender(second);
    ASSERT_NE(soloA, std::vector<int16_t>(soloA.size(), 0));
    for (const char* args : {"-j 1", "-j 2", "-j 1 --stems", "-j 4 --stems voices"}) {
        SCOPED_TRACE(args);
        ASSERT_EQ(run(std::string("-q ") + args + " -d . a.gym b.gym").status, 0);
        EXPECT_EQ(soundOf(path("a.wav")), soloA);
        EXPECT_EQ(soundOf(path("b.wav")), soloB);
        // Removed so that the next set of options cannot pass on files from this one. The drum
        // stems stay, because the check after the loop reads those of the last pass.
        std::remove(path("a.wav").c_str());
        std::remove(path("b.wav").c_str());
    }
    // The voice stems of the drums, each alone.
    for (const char* voice : {"bd", "sd", "tom", "cym", "hh"}) {
        SCOPED_TRACE(voice);
        ApiSettings solo;
        // Sets a bit for every voice and clears the one under test, so the API plays that voice
        // alone. With 4 voices and index 2 this would be 0b1111 & ~0b0100 = 0b1011.
        solo.mutedVoices = ((1u << quorv_voice_count()) - 1) & ~(1u << quorv_voice_index(voice));
        EXPECT_EQ(soundOf(path(std::string("a.") + voice + ".wav")), apiRender(first, solo));
    }
}

// Voice stems add up to the mix within a few steps: the YM2612 rounds each voice's share of a
// sample on its own. The bound measured on the corpus is in README; this fixture has six FM voices
// and three PSG tones.
TEST_F(RenderCli, VoiceStemsAddUpToTheMixWithinTheStatedBound) {
    GymWriter b;
    for (uint8_t channel = 0; channel < 3; ++channel) loudFmNote(b, channel);
    b.psg(0x80).psg(0x10).psg(0x94).psg(0xA0).psg(0x08).psg(0xB6).psg(0xC0).psg(0x06).psg(0xD8);
    b.endFrame(30);
    song("v.gym", b.plain());
    song("v.vgm", vgmOf(b.plain(), 0));  // the same writes as a VGM song, its stems named alike
    for (const char* file : {"v.gym", "v.vgm"}) {
        SCOPED_TRACE(file);
        ASSERT_EQ(run(std::string("-q --wrap --stems voices -o v.raw ") + file).status, 0);
        const std::vector<int16_t> mix = samplesOf(readFile(path("v.raw")));
        ASSERT_EQ(mix.size(), 30u * kFramePairs * 2);
        std::vector<int> sum(mix.size(), 0);
        int stems = 0;
        for (int v = 0; v < quorv_voice_count(); ++v) {
            const std::string name = path(std::string("v.") + quorv_voice_name(v) + ".raw");
            if (!exists(name)) continue;
            ++stems;
            const std::vector<int16_t> stem = samplesOf(readFile(name));
            ASSERT_EQ(stem.size(), mix.size()) << name;
            for (size_t i = 0; i < mix.size(); ++i) sum[i] += stem[i];
            std::remove(name.c_str());
        }
        EXPECT_EQ(stems, 6) << "fm1..fm3 and psg1..psg3";
        int largest = 0;
        for (size_t i = 0; i < mix.size(); ++i) {
            largest = std::max(largest, std::abs(static_cast<int16_t>(static_cast<uint16_t>(sum[i]) -
                                                                      static_cast<uint16_t>(mix[i]))));
        }
        EXPECT_LE(largest, 9);
    }
}

TEST_F(RenderCli, TheDefaultMixSaturatesWhereWrapGivesTheModulesWrappingMix) {
    GymWriter b;
    loudFmNote(b);
    b.endFrame(20);
    const std::vector<uint8_t> file = b.plain();
    song("loud.gym", file);
    ASSERT_EQ(run("-q -o clamp.raw loud.gym").status, 0);
    ASSERT_EQ(run("-q --wrap -o wrap.raw loud.gym").status, 0);
    // The largest jump between neighbouring samples of the left channel. Wrapping turns a peak
    // just above 32767 into a value near -32768, a jump of almost 65536, whereas saturation only
    // flattens the peak.
    auto largestStep = [](const std::vector<int16_t>& s) {
        int largest = 0;
        for (size_t i = 2; i < s.size(); i += 2) largest = std::max(largest, std::abs(s[i] - s[i - 2]));
        return largest;
    };
    const std::vector<int16_t> wrapped = samplesOf(readFile(path("wrap.raw")));
    const std::vector<int16_t> clamped = samplesOf(readFile(path("clamp.raw")));
    ApiSettings wrapping;
    wrapping.clamp = 0;
    EXPECT_EQ(wrapped, apiRender(file, wrapping));
    EXPECT_EQ(clamped, apiRender(file));
    EXPECT_GT(largestStep(wrapped), 40000) << "the fixture should wrap";
    EXPECT_LT(largestStep(clamped), 32768);
    // Reaching the limit shows that the clamped render really was driven into saturation, so the
    // small steps above are not just those of a quiet song.
    EXPECT_EQ(*std::max_element(clamped.begin(), clamped.end()), 32767);
}

TEST_F(RenderCli, StartCutsTheSamplesOfTheWholeRenderAndSaysWhereTheAudioBegins) {
    const std::vector<uint8_t> file = psgSweep(300).plain();  // 5 s
    song("s.gym", file);
    const std::vector<int16_t> whole = apiRender(file);
    ASSERT_EQ(whole.size(), 300u * kFramePairs * 2);
    struct Case {
        const char* args;
        uint64_t from;
        uint64_t pairs;
    };
    const Case cases[] = {
        {"--start 1 --duration 2", 44100, 88200},
        {"--start 0:01.5 --duration 0:00.25", 66150, 11025},
        {"--start 1500ms", 66150, 300 * kFramePairs - 66150},
        {"--start 0", 0, 300 * kFramePairs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = run(std::string("-o s.raw ") + c.args + " s.gym");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<int16_t> expected(whole.begin() + static_cast<std::ptrdiff_t>(2 * c.from),
                                            whole.begin() + static_cast<std::ptrdiff_t>(2 * (c.from + c.pairs)));
        EXPECT_EQ(samplesOf(readFile(path("s.raw"))), expected);
        if (c.from > 0) {
            char note[96];
            std::snprintf(note, sizeof note, "s.gym: starting at 00:0%llu.%03llu (pair %llu)\n",
                          static_cast<unsigned long long>(c.from / 44100),
                          static_cast<unsigned long long>(c.from % 44100 * 1000 / 44100),
                          static_cast<unsigned long long>(c.from));
            EXPECT_EQ(notesOf(r.err), note);
        } else {
            EXPECT_EQ(notesOf(r.err), "");
        }
    }
    // The fast seek lands on a frame and says so; past the end is an error naming the length.
    const Outcome fast = run("--seek-mode fast --start 1.01 -o f.raw s.gym");
    EXPECT_EQ(fast.status, 0);
    EXPECT_EQ(
        notesOf(fast.err),
        "s.gym: starting at 00:01.010 (pair 44541), by the fast seek: the audio is not the whole render's\n");
    EXPECT_EQ(readFile(path("f.raw")).size(), (300u * kFramePairs - 44541) * 4);
    const Outcome past = run("-q --start 6 -o p.raw s.gym");
    EXPECT_EQ(past.status, 1);
    EXPECT_EQ(past.err, "quorv-render: s.gym: --start 00:06.000 is past the song's end (00:05.000)\n");
    EXPECT_FALSE(exists(path("p.raw")));
}

// --info's length is the length of the file written, for every way of choosing loops, fade,
// start, duration and rate.
TEST_F(RenderCli, InfoStatesTheLengthOfTheFileWritten) {
    const std::vector<uint8_t> looped = psgSweep(100).gymx(40);
    song("loop.gym", looped);
    song("far.gym", psgSweep(10).gymx(30));  // a loop point past the last frame: plays once
    song("plain.gym", psgSweep(10).plain());
    struct Case {
        const char* args;
        uint64_t pairs;         // at 44100 Hz
        uint32_t rate = 44100;  // resampled: pairs * rate / 44100, to the nearest pair
    };
    const uint64_t loopsEnd = apiLength(looped, 2, 0);
    const uint64_t whole = apiLength(looped, 2, QUORV_FADE_MODULE);
    const Case cases[] = {
        {"loop.gym", whole},
        {"--loops 1 loop.gym", apiLength(looped, 1, QUORV_FADE_MODULE)},
        {"--loops 3 --fade 1.5 loop.gym", apiLength(looped, 3, 1500)},
        {"--fade 0 loop.gym", loopsEnd},
        {"--intro loop.gym", apiLength(looped, 1, 0)},
        {"--fade-delay 2 --fade 1 loop.gym", loopsEnd + 2 * 44100 + 44100},
        {"--loops 0 loop.gym", QUORV_ENDLESS},
        {"far.gym", 10 * kFramePairs},
        {"--loops 0 plain.gym", 10 * kFramePairs},
        {"--start 1.5 loop.gym", whole - 66150},
        {"--duration 0.5 loop.gym", 22050},
        {"--start 2 --duration 1 loop.gym", 44100},
        {"--loops 0 --duration 3 loop.gym", 3 * 44100},
        {"--rate 48000 loop.gym", whole, 48000},
        {"--rate 8000 --start 1 --duration 2.0137 loop.gym", 88804, 8000},
        {"--rate 192000 --duration 2.0137 loop.gym", 88804, 192000},
        {"--rate 96000 --duration 2.0137 loop.gym", 88804, 96000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome info = run(std::string("--json ") + c.args);
        ASSERT_EQ(info.status, 0) << info.err;
        if (c.pairs == QUORV_ENDLESS) {
            EXPECT_NE(info.out.find("\"length\": \"endless\""), std::string::npos) << info.out;
            const Outcome r = run(std::string("-q -o out.raw ") + c.args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "quorv-render: loop.gym: loops without end (--loops 0): give --duration as well\n");
            continue;
        }
        EXPECT_NE(info.out.find("\"rate\": " + std::to_string(c.rate) + ","), std::string::npos) << info.out;
        const size_t at = info.out.find("\"pairs\": ");
        ASSERT_NE(at, std::string::npos) << info.out;
        const uint64_t stated = std::strtoull(info.out.c_str() + at + 9, nullptr, 10);
        EXPECT_NEAR(static_cast<double>(stated), static_cast<double>(c.pairs) * c.rate / 44100, 0.5)
            << info.out;
        ASSERT_EQ(run(std::string("-q -o out.raw ") + c.args).status, 0);
        EXPECT_EQ(readFile(path("out.raw")).size(), stated * 4);
        ASSERT_EQ(run(std::string("-q -o out.wav ") + c.args).status, 0);
        EXPECT_EQ(soundOf(path("out.wav")).size(), stated * 2) << "a WAV file of the same length";
    }
    // The fade delay plays on through the loop, then fades down to silence.
    ASSERT_EQ(run("-q --wrap --fade-delay 2 --fade 1 -o delay.raw loop.gym").status, 0);
    const std::vector<int16_t> delayed = samplesOf(readFile(path("delay.raw")));
    const std::vector<int16_t> played = apiRender(psgSweep(100).gymx(40), {2, 0, 0, 0, 0});
    ASSERT_EQ(delayed.size(), 2 * (loopsEnd + 3 * 44100));
    EXPECT_TRUE(std::equal(played.begin(), played.end(), delayed.begin()));
    EXPECT_EQ(delayed.back(), 0);
}

TEST_F(RenderCli, InfoPrintsTheFactsAndTheHeaderTexts) {
    GymTags tags;
    tags.title = "Quote \" and \\ back";
    tags.game = "Caf\xE9";  // Latin-1, shown as UTF-8
    tags.publisher = "Tab\there";
    tags.emulator = "J\xC3\xBCrgen";  // valid UTF-8 stays as it is
    tags.dumper = "someone";
    tags.comment = std::string(300, 'c');  // cut to its 256 bytes
    GymWriter b = psgSweep(90);
    b.fm(0x28, 0x00);
    const std::vector<uint8_t> tagged = b.packed(30, 0, tags);
    song("tagged.gym", tagged);
    song("plain.gym", psgSweep(3).plain());
    const uint64_t pairs = apiLength(tagged, 2, QUORV_FADE_MODULE);
    const uint64_t ms = pairs * 1000 / 44100;
    char clock[32];
    std::snprintf(clock, sizeof clock, "%02llu:%02llu.%03llu", static_cast<unsigned long long>(ms / 60000),
                  static_cast<unsigned long long>(ms / 1000 % 60), static_cast<unsigned long long>(ms % 1000));

    const Outcome text = run("--info tagged.gym plain.gym");
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out,
              "tagged.gym\n"
              "  form        GYMX packed\n"
              "  length      " +
                  std::string(clock) + " (" + std::to_string(ms) + " ms, " + std::to_string(pairs) +
                  " pairs)\n"
                  "  frames      90\n"
                  "  loop frame  30\n"
                  "  chips       fm, psg\n"
                  "  clocks      YM2612 7670428 Hz, SN76489 3579533 Hz\n"
                  "  psg noise   classic\n"
                  "  voices      psg1\n"
                  "  title       Quote \" and \\ back\n"
                  "  game        Caf\xC3\xA9\n"
                  "  publisher   Tab here\n"
                  "  emulator    J\xC3\xBCrgen\n"
                  "  dumper      someone\n"
                  "  comment     " +
                  std::string(256, 'c') +
                  "\n"
                  "plain.gym\n"
                  "  form        plain\n"
                  "  length      00:00.050 (50 ms, 2205 pairs)\n"
                  "  frames      3\n"
                  "  loop frame  none\n"
                  "  chips       psg\n"
                  "  clocks      SN76489 3579533 Hz\n"
                  "  psg noise   classic\n"
                  "  voices      psg1\n");

    const Outcome json = run("--json plain.gym");
    EXPECT_EQ(
        json.out,
        "[\n"
        "  {\"file\": \"plain.gym\", \"form\": \"plain\", \"vgmVersion\": null, \"lengthMs\": 50, "
        "\"length\": \"00:00.050\", \"pairs\": 2205, \"rate\": 44100, \"frames\": 3, \"loopFrame\": null, "
        "\"loops\": false, \"chips\": [\"psg\"], \"unplayed\": [], \"clocks\": {\"psg\": 3579533}, "
        "\"noise\": {\"type\": \"classic\", \"feedback\": null, \"width\": null}, \"voices\": [\"psg1\"], "
        "\"title\": null, \"game\": null, \"publisher\": null, \"emulator\": null, \"dumper\": null, "
        "\"comment\": null, \"system\": null, \"date\": null}\n"
        "]\n");
    const Outcome tagJson = run("--json tagged.gym");
    EXPECT_NE(tagJson.out.find("\"form\": \"gymx-packed\""), std::string::npos) << tagJson.out;
    EXPECT_NE(tagJson.out.find("\"loopFrame\": 30, \"loops\": true"), std::string::npos) << tagJson.out;
    EXPECT_NE(tagJson.out.find("\"system\": \"\", \"date\": \"\"}"), std::string::npos) << tagJson.out;
    EXPECT_NE(tagJson.out.find("\"title\": \"Quote \\\" and \\\\ back\", \"game\": \"Caf\xC3\xA9\", \"publisher\": "
                               "\"Tab\\there\""), std::string::npos) << tagJson.out;

    // A song that fails to open is reported and left out; the others are still listed.
    const Outcome mixed = run("--json missing.gym plain.gym");
    EXPECT_EQ(mixed.status, 1);
    EXPECT_EQ(mixed.err, "quorv-render: missing.gym: cannot open: No such file or directory\n");
    EXPECT_NE(mixed.out.find("\"file\": \"plain.gym\""), std::string::npos);
    EXPECT_FALSE(exists(path("plain.wav")));
}

// A VGM song's facts: its version, the clocks and noise its header gives, the AY8910 it names
// and does not play with the writes sent to it, and the GD3 texts under the tag's own names (its
// logger once). The VGZ form says the same.
TEST_F(RenderCli, InfoOfAVgmSongShowsItsVersionClocksNoiseUnplayedChipsAndTags) {
    const std::vector<uint8_t> file = vgmOf(threeChipSong());
    song("s.vgm", file);
    song("s.vgz", gzipBytes(file));
    const std::string facts = "  length      " + lengthText(apiLength(file, 2, QUORV_FADE_MODULE)) +
                              "\n"
                              "  frames      40\n"
                              "  loop frame  10\n"
                              "  chips       fm, psg, opll\n"
                              "  not played  AY8910 (3 commands)\n"
                              "  clocks      YM2612 7670453 Hz, SN76489 4000000 Hz, YM2413 3579545 Hz\n"
                              "  psg noise   shift register with XNOR feedback, feedback 0x0003, 15 bits\n"
                              "  voices      fm1 psg1 opll1\n"
                              "  title       Title\n"
                              "  game        Game\n"
                              "  author      Author\n"
                              "  logged by   Logger\n"
                              "  notes       Notes\n"
                              "  system      System\n"
                              "  date        2001/02/03\n";
    const Outcome text = run("--info s.vgm s.vgz");
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_EQ(text.out, "s.vgm\n  form        VGM\n  version     1.71\n" + facts +
                            "s.vgz\n  form        VGZ\n  version     1.71\n" + facts);

    const Outcome json = run("--json s.vgz");
    const uint64_t pairs = apiLength(file, 2, QUORV_FADE_MODULE);
    EXPECT_EQ(json.out,
              "[\n  {\"file\": \"s.vgz\", \"form\": \"vgz\", \"vgmVersion\": \"1.71\", \"lengthMs\": " +
                  std::to_string(pairs * 1000 / 44100) + ", \"length\": \"" + lengthText(pairs).substr(0, 9) +
                  "\", \"pairs\": " + std::to_string(pairs) +
                  ", \"rate\": 44100, \"frames\": 40, \"loopFrame\": 10, \"loops\": true, "
                  "\"chips\": [\"fm\", \"psg\", \"opll\"], \"unplayed\": [{\"chip\": \"AY8910\", "
                  "\"commands\": 3}], "
                  "\"clocks\": {\"fm\": 7670453, \"psg\": 4000000, \"opll\": 3579545}, "
                  "\"noise\": {\"type\": \"xnor\", \"feedback\": 3, \"width\": 15}, "
                  "\"voices\": [\"fm1\", \"psg1\", \"opll1\"], \"title\": \"Title\", \"game\": \"Game\", "
                  "\"publisher\": \"Author\", \"emulator\": \"Logger\", \"dumper\": \"Logger\", \"comment\": "
                  "\"Notes\", "
                  "\"system\": \"System\", \"date\": \"2001/02/03\"}\n]\n");

    // A version before 1.51 has no noise fields: the Sega chips' shift register; no GD3 tag: null texts.
    VgmWriter old;
    old.version(0x150).clock(VgmChip::Sn76489, 3579545).psg(0x90).wait(735);
    song("old.vgm", old.bytes());
    const Outcome plain = run("--json old.vgm");
    EXPECT_NE(plain.out.find("\"vgmVersion\": \"1.50\""), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("\"noise\": {\"type\": \"shift\", \"feedback\": 9, \"width\": 16}"),
              std::string::npos)
        << plain.out;
    EXPECT_NE(plain.out.find("\"title\": null"), std::string::npos) << plain.out;
}

// A VGM song that names chips quorv does not play renders what it plays, and a note names what it
// leaves out, in this process and in workers; a batch mixes GYM and VGM songs, each output its
// own render through the library.
TEST_F(RenderCli, ABatchMixesGymAndVgmSongsAndNamesTheChipsLeftOut) {
    const std::vector<uint8_t> gym = rhythmSong(0x1F, 9, 150, 20);
    const std::vector<uint8_t> named = vgmOf(threeChipSong());
    const std::vector<uint8_t> rhythm = vgmOf(rhythmSong(0x0B, 5, 120, 0), 0, false);
    song("a.gym", gym);
    song("b.vgm", named);
    song("c.vgz", gzipBytes(rhythm));
    for (const char* jobs : {"-j 1", "-j 3"}) {
        SCOPED_TRACE(jobs);
        const Outcome r = run(std::string(jobs) + " -d . a.gym b.vgm c.vgz");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(notesOf(r.err), "b.vgm: not played: AY8910 (3 commands)\n");
        EXPECT_EQ(soundOf(path("a.wav")), apiRender(gym));
        EXPECT_EQ(soundOf(path("b.wav")), apiRender(named));
        EXPECT_EQ(soundOf(path("c.wav")), apiRender(rhythm));
    }
    EXPECT_EQ(run("-q -d . b.vgm").err, "");
}

// The corpus's VGM songs: the AY8910 song is refused with the library's reason while the rest of
// the batch renders; the MSX song plays its YM2413 and names its AY8910 part with the commands
// the library counts; the VGZ renders the PCM of its VGM; a batch of GYM, VGM and VGZ songs in
// workers writes each song's own render.
TEST_F(RenderCli, CorpusVgmSongs) {
    const std::string vgm = test::vgmCorpusDir() + "/";
    const std::string gym = std::string(QUORV_CORPUS_DIR) + "/";
    if (!exists(vgm + "aoineko-fr_mm_ff_03.vgm") || !exists(gym + "md_shinobi01.gym"))
        GTEST_SKIP() << "no corpus";
    const std::string ff = vgm + "aoineko-fr_mm_ff_03.vgm";
    const std::string ay = vgm + "aoineko-fr_psg_metalgear_03.vgm";
    quorv_song* api = nullptr;
    ASSERT_EQ(quorv_open_file(ff.c_str(), &api), QUORV_OK);
    ASSERT_EQ(quorv_unplayed_count(api), 1);
    const std::string share = std::to_string(quorv_unplayed_commands(api, 0));
    quorv_close(api);

    const Outcome info = run("--json '" + ff + "' '" + ay + "'");
    EXPECT_EQ(info.status, 1);
    EXPECT_EQ(info.err, "quorv-render: " + ay + ": uses only chips quorv does not play: AY8910\n");
    EXPECT_NE(info.out.find("\"chips\": [\"opll\"], \"unplayed\": [{\"chip\": \"AY8910\", \"commands\": " +
                            share + "}]"),
              std::string::npos)
        << info.out;

    const Outcome batch = run("-j 4 -d . '" + ay + "' '" + ff + "' '" + vgm + "Stephane-D_shinobi01.vgz' '" +
                              gym + "md_shinobi01.gym'");
    EXPECT_EQ(batch.status, 1);
    EXPECT_EQ(notesOf(batch.err), "quorv-render: " + ay + ": uses only chips quorv does not play: AY8910\n" +
                                      ff + ": not played: AY8910 (" + share + " commands)\n");
    EXPECT_FALSE(exists(path("aoineko-fr_psg_metalgear_03.wav")));
    ASSERT_EQ(run("-q -o vgm.wav '" + vgm + "Stephane-D_shinobi01.vgm'").status, 0);
    const std::vector<int16_t> shinobi = soundOf(path("Stephane-D_shinobi01.wav"));
    EXPECT_GT(shinobi.size(), 60u * 44100 * 2);
    EXPECT_TRUE(shinobi == soundOf(path("vgm.wav"))) << "the VGZ renders its VGM's PCM";
    EXPECT_TRUE(shinobi == apiRender(test::readBytes(vgm + "Stephane-D_shinobi01.vgm")));
    const std::vector<int16_t> msx = soundOf(path("aoineko-fr_mm_ff_03.wav"));
    ASSERT_FALSE(msx.empty());
    EXPECT_GT(*std::max_element(msx.begin(), msx.end()), 1000) << "the YM2413 is heard";
    EXPECT_TRUE(msx == apiRender(test::readBytes(ff)));
    EXPECT_TRUE(soundOf(path("md_shinobi01.wav")) == apiRender(test::readBytes(gym + "md_shinobi01.gym")));
}

// Every output carries the song's tags: Vorbis comments in FLAC and OGG, LIST/INFO in WAV.
TEST_F(RenderCli, OutputsCarryTheSongsTagsAndNameTemplatesUseThem) {
    GymTags tags;
    tags.title = "Green Hill";
    tags.game = "The G\xE4me";  // Latin-1
    tags.publisher = "A. Composer";
    tags.emulator = "Some Emulator";
    tags.dumper = "Ripper";
    tags.comment = "Ripped twice";
    song("t.gym", psgSweep(20).gymx(0, tags));
    ASSERT_EQ(run("-q -o t.wav t.gym").status, 0);
    ASSERT_EQ(run("-q -o t.flac t.gym").status, 0);
    ASSERT_EQ(run("-q -o t.ogg t.gym").status, 0);
    const std::string comment = "Ripped twice\nEmulator: Some Emulator\nDumped by: Ripper";
    const std::string encoder = std::string("quorv-render ") + QUORV_VERSION_STRING;

    // The Ogg Vorbis stream decodes to the song's length.
    EXPECT_EQ(soundOf(path("t.ogg")).size(), 20u * kFramePairs * 2);
    std::map<std::string, std::string> wav = wavInfo(readFile(path("t.wav")));
    EXPECT_EQ(wav["INAM"], "Green Hill");
    EXPECT_EQ(wav["IPRD"], "The G\xC3\xA4me");
    EXPECT_EQ(wav["IART"], "A. Composer");
    EXPECT_EQ(wav["ICMT"], comment);
    EXPECT_EQ(wav["ISFT"].rfind(encoder, 0), 0u) << wav["ISFT"];

    const bool haveTools = std::system("command -v metaflac >/dev/null && command -v vorbiscomment >/dev/null") == 0;
    if (haveTools) {
        for (const std::string command : {"metaflac --export-tags-to=- t.flac", "vorbiscomment -l t.ogg"}) {
            SCOPED_TRACE(command);
            ASSERT_EQ(std::system(("cd '" + dir_ + "' && " + command + " > tags.txt").c_str()), 0);
            std::string listed = readFile(path("tags.txt"));
            for (const std::string& field : std::vector<std::string>{"title=Green Hill\n", "album=The G\xC3\xA4me\n", "artist=A. Composer\n",
                                            "comment=" + comment + "\n"}) {
                std::string upper = field.substr(0, field.find('='));
                std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
                const bool found = listed.find(field) != std::string::npos ||
                                   listed.find(upper + field.substr(field.find('='))) != std::string::npos;
                EXPECT_TRUE(found) << field << " in " << listed;
            }
            EXPECT_NE(listed.find("ENCODER=" + encoder), std::string::npos) << listed;
            EXPECT_EQ(listed.find("ENCODER=", listed.find("ENCODER=") + 1), std::string::npos) << "one ENCODER";
        }
    } else {
        ADD_FAILURE() << "metaflac and vorbiscomment are needed (packages flac, vorbis-tools)";
    }

    // --name fills a template from the tags, safe for the file system.
    GymTags slashed = tags;
    slashed.title = "A/B: C?";
    song("u.gym", psgSweep(5).gymx(0, slashed));
    song("v.gym", psgSweep(5).plain());
    ASSERT_EQ(run("-q -d . --name '%i %g - %t' t.gym u.gym v.gym").status, 0);
    EXPECT_TRUE(exists(path("1 The G\xC3\xA4me - Green Hill.wav")));
    EXPECT_TRUE(exists(path("2 The G\xC3\xA4me - A_B_ C_.wav")));
    EXPECT_TRUE(exists(path("3 unknown - v.wav")));
    ASSERT_EQ(run("-q --name '%n.flac' t.gym").status, 0);
    EXPECT_TRUE(exists(path("t.flac")));

    // A GD3 tag: the author is the artist, the date has a field of its own, and the comment holds
    // the notes, the system and the logger.
    song("g.vgz", gzipBytes(vgmOf(psgSweep(20).plain(), 0, false)));
    ASSERT_EQ(run("-q -o g.wav g.vgz").status, 0);
    ASSERT_EQ(run("-q -o g.flac g.vgz").status, 0);
    ASSERT_EQ(run("-q -o g.ogg g.vgz").status, 0);
    const std::string notes = "Notes\nSystem: System\nLogged by: Logger";
    wav = wavInfo(readFile(path("g.wav")));
    EXPECT_EQ(wav["INAM"], "Title");
    EXPECT_EQ(wav["IPRD"], "Game");
    EXPECT_EQ(wav["IART"], "Author");
    EXPECT_EQ(wav["ICMT"], notes);
    EXPECT_EQ(wav["ICRD"], "2001/02/03");
    EXPECT_EQ(wavInfo(readFile(path("t.wav"))).count("ICRD"), 0u) << "a GYMX header has no date";
    if (haveTools) {
        ASSERT_EQ(std::system(
                      ("cd '" + dir_ +
                       "' && metaflac --export-tags-to=- g.flac > g.txt && vorbiscomment -l g.ogg >> g.txt")
                          .c_str()),
                  0);
        const std::string listed = readFile(path("g.txt"));
        for (const std::string& field :
             std::vector<std::string>{"ARTIST=Author\n", "DATE=2001/02/03\n", "COMMENT=" + notes + "\n"}) {
            const size_t first = listed.find(field);
            EXPECT_NE(first, std::string::npos) << field << " in " << listed;
            EXPECT_NE(listed.find(field, first + 1), std::string::npos)
                << field << " in both files: " << listed;
        }
    }
    // The new fields of --name: %a the author, %s the system, %y the year; "unknown" without them.
    song("h.vgm", vgmOf(psgSweep(5).plain(), 0, false));
    ASSERT_EQ(run("-q -d . --name '%y %s %a - %t' h.vgm t.gym").status, 0);
    EXPECT_TRUE(exists(path("2001 System Author - Title.wav")));
    EXPECT_TRUE(exists(path("unknown unknown A. Composer - Green Hill.wav")));
}

// Checks the container format, the rate and the samples for each output kind. Only runs at 44100
// Hz can be compared sample by sample; resampled ones are checked for length and for not being
// silent.
TEST_F(RenderCli, RatesAndDepths) {
    const std::vector<uint8_t> file = threeChipSong();
    song("s.gym", file);
    const std::vector<int16_t> reference = apiRender(file);
    // 24-bit and float hold the 16-bit samples exactly; 48 kHz through the resampler.
    struct Case {
        const char* args;
        int format;
        int rate;
    };
    const Case cases[] = {
        {"--bits 24 -o o.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100},
        {"--bits 24 -o o.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 44100},
        {"--float -o o.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100},
        {"--rate 48000 -o o.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000},
        {"--rate 8000 --bits 24 -o o.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ASSERT_EQ(run(std::string("-q ") + c.args + " s.gym").status, 0);
        // Takes the output name from the argument string: the first "o." is where "o.wav" or
        // "o.flac" begins, so the cases must keep that name and must not contain "o." earlier.
        const std::string out = std::string(c.args).substr(std::string(c.args).find("o."));
        SF_INFO info{};
        SNDFILE* sound = sf_open(path(out).c_str(), SFM_READ, &info);
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(info.format, c.format);
        EXPECT_EQ(info.samplerate, c.rate);
        // 40 frames are 29400 pairs, which become 32000 at 48000 Hz and about 5333 at 8000 Hz; two
        // pairs of tolerance cover the resampler's rounding at the ends.
        EXPECT_NEAR(static_cast<double>(info.frames), 40.0 * kFramePairs * c.rate / 44100, 2.0);
        std::vector<float> wide(static_cast<size_t>(info.frames) * 2);
        sf_readf_float(sound, wide.data(), info.frames);
        sf_close(sound);
        if (c.rate == 44100) {
            ASSERT_EQ(wide.size(), reference.size());
            for (size_t i = 0; i < reference.size(); ++i) {
                // An exact comparison is valid because a float has 24 bits of precision and
                // dividing by 32768 only changes the exponent.
                ASSERT_EQ(wide[i], static_cast<float>(reference[i]) / 32768.0f) << i;
            }
        } else {
            EXPECT_GT(*std::max_element(wide.begin(), wide.end()), 0.1f) << "the resampled song is not silent";
        }
    }
    ASSERT_EQ(run("-q --rate 22050 -o r.raw s.gym").status, 0);
    EXPECT_NEAR(static_cast<double>(readFile(path("r.raw")).size()), 40.0 * kFramePairs / 2 * 4, 8.0);
}

// The same song twice in a batch would write one file twice, so the second is refused with status
// 1. An existing file from before the run is another matter: -n keeps it and succeeds with a note,
// -y replaces it.
TEST_F(RenderCli, OverwritesSkipsAndCollisions) {
    song("s.gym", psgSweep(10).plain());
    const Outcome twice = run("-q -d . s.gym s.gym");
    EXPECT_EQ(twice.status, 1);
    EXPECT_EQ(twice.err, "quorv-render: s.gym: an earlier song of this batch already renders to ./s.wav\n");
    writeFile(path("s.wav"), std::string("keep me"));
    const Outcome skipped = run("-n s.gym");
    EXPECT_EQ(skipped.status, 0);
    EXPECT_EQ(skipped.err, "s.gym: skipped: s.wav exists\n");
    // The text is not audio, so finding it intact shows that the skipped file was not even
    // reopened for writing.
    EXPECT_EQ(readFile(path("s.wav")), "keep me");
    ASSERT_EQ(run("-q -y s.gym").status, 0);
    EXPECT_EQ(soundOf(path("s.wav")).size(), 10u * kFramePairs * 2);
}

// quorv-render started in a process group of its own, so that a test can signal the group and,
// should it hang, end it all; its standard error goes to err.txt.
class Started {
public:
    Started(const std::string& dir, const std::string& args) {
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            if (chdir(dir.c_str()) != 0) _exit(99);
            const std::string command = std::string("exec '" QUORV_RENDER_PATH "' ") + args + " 2>err.txt";
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(98);
        }
        setpgid(pid_, pid_);
        group_ = pid_;
    }
    ~Started() {
        kill(-group_, SIGKILL);  // whatever of the group is left, workers included
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }
    // The exit status within `seconds`, or -1 when it has not ended by then.
    int waitExit(double seconds) {
        for (int i = 0; i < static_cast<int>(seconds * 100); ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 200 + WTERMSIG(status);
            }
            usleep(10000);
        }
        return -1;
    }

private:
    pid_t pid_ = 0;
    pid_t group_ = 0;
};

off_t sizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : 0;
}

// Waits up to 20 s until the file has grown past `bytes`: the render is under way.
bool grows(const std::string& path, off_t bytes) {
    for (int i = 0; i < 2000 && sizeOf(path) <= bytes; ++i) usleep(10000);
    return sizeOf(path) > bytes;
}

// The processes a process has started (from /proc; empty where the kernel does not list them).
std::vector<pid_t> childrenOf(pid_t pid) {
    std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    for (pid_t child; list >> child;) children.push_back(child);
    return children;
}

// SIGINT or SIGTERM, to the program or to its whole process group, stop a run at every -j: the
// songs in flight are removed, the finished ones stay and are named, and the status is 128 + the
// signal. Before, a batch stopped starting songs and then waited for ever while some were queued.
TEST_F(RenderCli, ASignalStopsTheRunAtAnyJobCountAndRemovesThePartialFiles) {
    // Two short songs first, then twelve that play for hours.
    song("s01.gym", psgSweep(10).plain());
    song("s02.gym", psgSweep(12).plain());
    std::string songs = "s01.gym s02.gym";
    for (int i = 3; i <= 14; ++i) {
        const std::string name = (i < 10 ? "s0" : "s") + std::to_string(i) + ".gym";
        song(name, psgSweep(60).gymx(1));
        songs += " " + name;
    }
    struct Case {
        const char* jobs;
        int signal;
        bool toGroup;
    };
    const Case cases[] = {
        {"1", SIGINT, false}, {"2", SIGTERM, true},  {"3", SIGINT, false},  {"3", SIGTERM, false},
        {"5", SIGINT, true},  {"8", SIGTERM, false}, {"13", SIGINT, false},
    };
    const std::string endless = "-q --loops 0 --duration 9:00:00 ";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("-j ") + c.jobs + (c.signal == SIGINT ? " SIGINT" : " SIGTERM") +
                     (c.toGroup ? " to the group" : ""));
        Started run(dir_, endless + "-j " + c.jobs + " -d . " + songs);
        ASSERT_TRUE(grows(path("s03.wav"), 100000));
        kill(c.toGroup ? -run.pid() : run.pid(), c.signal);
        const int status = run.waitExit(20);
        ASSERT_NE(status, -1) << "still running after the signal";
        EXPECT_EQ(status, 128 + c.signal);
        EXPECT_EQ(readFile(path("err.txt")),
                  "quorv-render: interrupted: finished 2 of 14 songs: s01.gym, s02.gym\n");
        for (int i = 1; i <= 14; ++i) {
            const std::string output = (i < 10 ? "s0" : "s") + std::to_string(i) + ".wav";
            EXPECT_EQ(exists(path(output)), i <= 2) << output;
            std::remove(path(output).c_str());
        }
    }

    // One song, and one with stems in workers.
    const std::pair<std::string, int> single[] = {
        {"-o s03.wav s03.gym", SIGTERM},
        {"-o s03.wav s03.gym", SIGINT},
        {"--stems -j 2 -d . s03.gym s04.gym", SIGTERM},
    };
    for (const auto& [args, signal] : single) {
        SCOPED_TRACE(args);
        Started run(dir_, endless + args);
        ASSERT_TRUE(grows(path("s03.wav"), 100000));
        kill(run.pid(), signal);
        ASSERT_EQ(run.waitExit(20), 128 + signal);
        EXPECT_EQ(readFile(path("err.txt")), "quorv-render: interrupted: no song was finished\n");
        for (const char* name : {"s03.wav", "s03.psg.wav", "s04.wav", "s04.psg.wav"}) {
            EXPECT_FALSE(exists(path(name))) << name;
        }
    }
}

// A long exact seek goes in steps: the samples after it are those of one seek through the API,
// and a signal stops it (a PSG song sought 99 hours would take over a minute).
TEST_F(RenderCli, ALongExactSeekGoesInStepsThatASignalStops) {
    const std::vector<uint8_t> file = psgSweep(60).gymx(1);
    song("loop.gym", file);
    ASSERT_EQ(run("-q --loops 0 --start 3:30.5 --duration 0.5 -o s.raw loop.gym").status, 0);
    quorv_song* api = nullptr;
    ASSERT_EQ(quorv_open_memory(file.data(), file.size(), &api), QUORV_OK);
    quorv_set_loops(api, 0);
    quorv_seek_pairs(api, 210 * 44100 + 22050, QUORV_SEEK_EXACT, nullptr);
    std::vector<int16_t> expected(2 * 22050);
    size_t got = 0;
    quorv_render(api, expected.data(), 22050, &got);
    quorv_close(api);
    ASSERT_EQ(got, 22050u);
    EXPECT_EQ(samplesOf(readFile(path("s.raw"))), expected);

    Started run(dir_, "-q --loops 0 --start 99:00:00 --duration 1 -o x.wav loop.gym");
    usleep(300000);
    kill(run.pid(), SIGTERM);
    EXPECT_EQ(run.waitExit(15), 143) << "the seek went on";
    EXPECT_EQ(readFile(path("err.txt")), "quorv-render: interrupted: no song was finished\n");
    EXPECT_FALSE(exists(path("x.wav")));
}

// A second signal ends the program at once, even while its workers cannot answer the first.
TEST_F(RenderCli, ASecondSignalEndsABatchAtOnce) {
    song("a.gym", psgSweep(60).gymx(1));
    song("b.gym", psgSweep(60).gymx(1));
    Started run(dir_, "-q --loops 0 --duration 9:00:00 -j 2 -d . a.gym b.gym");
    ASSERT_TRUE(grows(path("a.wav"), 100000));
    ASSERT_TRUE(grows(path("b.wav"), 100000));
    const std::vector<pid_t> workers = childrenOf(run.pid());
    if (workers.size() != 2) GTEST_SKIP() << "needs /proc/PID/task/PID/children to find the workers";
    for (pid_t worker : workers) kill(worker, SIGSTOP);
    kill(run.pid(), SIGINT);
    EXPECT_EQ(run.waitExit(0.5), -1) << "the first signal waits for the workers";
    kill(run.pid(), SIGINT);
    EXPECT_EQ(run.waitExit(20), 130);
    // The workers, stopped, were told to end (and, stopped in a group whose parent has gone, are
    // sent SIGHUP by the kernel): once they go on, they end and remove their files.
    for (pid_t worker : workers) kill(worker, SIGCONT);
    auto gone = [&] {
        for (pid_t worker : workers) {
            std::ifstream stat("/proc/" + std::to_string(worker) + "/stat");
            std::string pid, name, state;
            if (stat >> pid >> name >> state && state != "Z") return false;
        }
        return true;
    };
    for (int i = 0; i < 2000 && !gone(); ++i) usleep(10000);
    EXPECT_TRUE(gone());
    EXPECT_FALSE(exists(path("a.wav")));
    EXPECT_FALSE(exists(path("b.wav")));
}

// The lines a terminal was left showing, escapes taken out and each redraw (after a '\r') a line.
std::vector<std::string> terminalLines(const std::string& shown) {
    std::string flat = shown;
    for (size_t at; (at = flat.find("\x1b[")) != std::string::npos;) {
        const size_t end = flat.find_first_of("ABJK", at);
        flat.erase(at, end - at + 1);
    }
    std::vector<std::string> lines;
    std::string line;
    for (char c : flat + "\n") {
        if (c != '\r' && c != '\n') {
            line += c;
        } else if (!line.empty()) {
            lines.push_back(line);
            line.clear();
        }
    }
    return lines;
}

// The progress: on a terminal one line per song, redrawn, cut to the width (COLUMNS, which wins
// over the terminal's own 60 columns, else those), keeping a name of 10 columns and a bar down to
// 40 columns, with the time left; off a terminal one line per finished song; nothing with -q.
TEST_F(RenderCli, ProgressFitsTheWidthAndSummarisesEachSongOffATerminal) {
    if (std::system("command -v script >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs script(1) to give the program a terminal";
    }
    const std::string longName = "a-song-with-a-rather-long-file-name-that-cannot-fit";
    song(longName + ".gym", psgSweep(60).gymx(1));  // played for 20 minutes: a few tenths of a second
    song("b.gym", psgSweep(60).plain());
    for (const std::string columns : {"40", "", "100"}) {
        SCOPED_TRACE("COLUMNS=" + columns);
        const size_t width = columns.empty() ? 60 : std::stoul(columns);
        const std::string shown =
            onTerminal("-j 1 -d . --loops 0 --duration 20:00 " + longName + ".gym b.gym", nullptr, columns);
        bool timeLeft = false;
        bool firstEnded = false;
        for (const std::string& line : terminalLines(shown)) {
            EXPECT_LT(line.size(), width) << line;
            const bool first = line.rfind("1/2 ", 0) == 0;
            ASSERT_TRUE(first || line.rfind("2/2 ", 0) == 0) << line;
            const size_t bar = line.find(" [");
            ASSERT_NE(bar, std::string::npos) << line;
            const std::string file = first ? longName + ".gym" : "b.gym";
            std::string name = line.substr(4, bar - 4);
            EXPECT_GE(name.size(), std::min<size_t>(10, file.size())) << line;
            if (name.back() == '~') name.pop_back();
            EXPECT_EQ(file.rfind(name, 0), 0u) << line;
            const size_t eta = line.find(" ETA ");
            timeLeft |= eta != std::string::npos && line.compare(eta, 9, " ETA 0.0s") != 0;
            firstEnded |= first && line.find("] 100%") != std::string::npos;
        }
        EXPECT_TRUE(timeLeft) << "a time left other than 0.0s: " << shown;
        EXPECT_TRUE(firstEnded) << shown;
        if (width >= 60) {
            EXPECT_NE(shown.find("100% 20:00/20:00 x"), std::string::npos) << shown;
        }
    }
    EXPECT_EQ(onTerminal("-q -o s.wav b.gym"), "");

    // Off a terminal: a line per song rendered, none for one skipped.
    std::remove(path(longName + ".wav").c_str());
    const Outcome r = run("-d . --duration 1.5 -n b.gym " + longName + ".gym");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("2/2 " + longName + ".gym -> ./" + longName + ".wav: 00:01.500 in "),
              std::string::npos)
        << r.err;
    EXPECT_EQ(notesOf(r.err), "b.gym: skipped: ./b.wav exists\n");
    EXPECT_EQ(run("-q -d . --duration 1.5 " + longName + ".gym").err, "");
}

// Calls the program without any song argument. The demo goes through the same options as a file:
// --json reports its length, which must equal the frames in the WAV file, and -o and --duration
// apply to it.
TEST_F(RenderCli, WithoutASongItRendersTheEmbeddedDemoToDemoWav) {
    const Outcome r = run("-q");
    ASSERT_EQ(r.status, 0) << r.err;
    SF_INFO info{};
    const std::vector<int16_t> pcm = soundOf(path("demo.wav"), &info);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const Outcome facts = run("--json");
    const std::string key = "\"pairs\": ";
    const size_t at = facts.out.find(key);
    ASSERT_NE(at, std::string::npos);
    // strtol starts right after the key and stops at the comma, so it reads only the number of
    // pairs.
    EXPECT_EQ(info.frames, std::strtol(facts.out.c_str() + at + key.size(), nullptr, 10));
    EXPECT_GT(*std::max_element(pcm.begin(), pcm.end()), 1000) << "the demo is not silent";

    // -o picks the demo's output; FLAC goes through the same path.
    ASSERT_EQ(run("-q --duration 1 -o demo.flac").status, 0);
    const std::vector<int16_t> flac = soundOf(path("demo.flac"), &info);
    EXPECT_EQ(info.frames, 44100);
    // Only the first second is compared, because the FLAC file is a cut of the full render; the
    // demo must be at least that long.
    EXPECT_TRUE(std::equal(flac.begin(), flac.end(), pcm.begin()));
}

// --benchmark plays each song as a run would (here 120 frames, 2 s, and a looped song limited by
// --duration) but writes no file: a header, then one line per song beginning with its name and
// its audio seconds; --json gives the same as an array. A song that cannot be opened gets its
// error line and the status 1.
TEST_F(RenderCli, BenchmarkMeasuresEachSongAndWritesNothing) {
    song("plain.gym", psgSweep(120).plain());
    song("looped.gym", psgSweep(60).gymx(10));
    const Outcome r = run("--benchmark --duration 3 plain.gym looped.gym missing.gym");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quorv-render: missing.gym: cannot open: No such file or directory\n");
    std::istringstream lines(r.out);
    std::string header;
    std::string first;
    std::string second;
    std::string extra;
    std::getline(lines, header);
    std::getline(lines, first);
    std::getline(lines, second);
    // No third line may follow: the song that failed to open appears on standard error only and
    // gets no row in the table.
    EXPECT_FALSE(std::getline(lines, extra)) << r.out;
    EXPECT_EQ(header.rfind("song", 0), 0u) << header;
    EXPECT_NE(header.find("x real time"), std::string::npos) << header;
    EXPECT_NE(header.find("peak MiB"), std::string::npos) << header;
    std::istringstream a(first);
    std::istringstream b(second);
    std::string name;
    double seconds = 0;
    // Reads just the first two columns, split at white space; the measured times after them vary
    // from run to run and are not checked.
    a >> name >> seconds;
    EXPECT_EQ(name, "plain.gym");
    EXPECT_DOUBLE_EQ(seconds, 2.0);
    b >> name >> seconds;
    EXPECT_EQ(name, "looped.gym");
    EXPECT_DOUBLE_EQ(seconds, 3.0);
    EXPECT_FALSE(exists(path("plain.wav")));

    const Outcome json = run("--benchmark --json --duration 3 plain.gym looped.gym");
    EXPECT_EQ(json.status, 0);
    // The text stops right after the wallSeconds key for the same reason: 120 frames are always
    // 2.000 s of audio, but the time taken is not fixed.
    EXPECT_EQ(json.out.rfind("[\n  {\"file\": \"plain.gym\", \"audioSeconds\": 2.000, \"wallSeconds\": ", 0), 0u) << json.out;
    EXPECT_NE(json.out.find("},\n  {\"file\": \"looped.gym\", \"audioSeconds\": 3.000, "), std::string::npos) << json.out;
    EXPECT_EQ(json.out.substr(json.out.size() - 4), "}\n]\n");
}

}  // namespace
}  // namespace quorv::test
