// quorv-render run as a user runs it: the built binary on small fixture songs, its exit status,
// its exact error lines and the bytes it writes, checked against the player's API where the
// output must be what the player gives.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "player/Song.hpp"
#include "support/GymBuilder.hpp"

namespace quorv::test {
namespace {

constexpr uint32_t kFramePairs = 735;

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::vector<int16_t> samplesOf(const std::string& bytes) {
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    }
    return samples;
}

// Everything a song renders through the API, from where seekMs (if any) puts it.
std::vector<int16_t> apiRender(const std::vector<uint8_t>& file, int64_t seekMs = -1, uint32_t loops = 2) {
    std::unique_ptr<Song> song = Song::openMemory(file.data(), file.size());
    EXPECT_NE(song, nullptr);
    song->setLoopLimit(loops);
    if (seekMs >= 0) song->seekMs(static_cast<uint32_t>(seekMs));
    std::vector<int16_t> all;
    std::vector<int16_t> block(2 * 1000);
    for (uint32_t got; (got = song->render(block.data(), 1000)) > 0;) {
        all.insert(all.end(), block.begin(), block.begin() + 2 * got);
    }
    return all;
}

class RenderCli : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorv-render-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    std::string song(const std::string& name, const std::vector<uint8_t>& bytes) const {
        writeFile(path(name), bytes);
        return path(name);
    }

    // Runs quorv-render in the test's directory; stdout goes to a file unless redirected.
    Outcome run(const std::string& args, const std::string& stdoutTo = "") const {
        const std::string out = stdoutTo.empty() ? path("stdout.txt") : stdoutTo;
        const std::string command = "cd '" + dir_ + "' && '" QUORV_RENDER_PATH "' " + args + " >'" + out +
                                    "' 2>'" + path("stderr.txt") + "'";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, stdoutTo.empty() ? readFile(out) : "",
                readFile(path("stderr.txt"))};
    }

    std::string dir_;
};

// Tone 0 sweeping its volume down and up again, one step per frame: every frame differs.
GymBuilder psgSweep(uint32_t frames) {
    GymBuilder b;
    b.psg(0x80).psg(0x10);
    for (uint32_t k = 0; k < frames; ++k) {
        b.psg(static_cast<uint8_t>(0x90 | (k % 30 < 15 ? k % 15 : 14 - k % 15))).frameEnd();
    }
    return b;
}

// An FM channel 1 note: algorithm 7 with all four operators at full level, loud enough to wrap.
GymBuilder& loudFmNote(GymBuilder& b) {
    b.fm(0xB0, 0x07).fm(0xB4, 0xC0);
    for (int op : {0x0, 0x4, 0x8, 0xC}) {
        b.fm(static_cast<uint8_t>(0x30 + op), 0x01).fm(static_cast<uint8_t>(0x40 + op), 0x00);
        b.fm(static_cast<uint8_t>(0x50 + op), 0x1F).fm(static_cast<uint8_t>(0x80 + op), 0x0F);
    }
    return b.fm(0xA4, 0x22).fm(0xA0, 0x69).fm(0x28, 0xF0);
}

// All three chips: a loud FM note, a PSG tone and a YM2413 note, over 40 frames.
std::vector<uint8_t> threeChipSong() {
    GymBuilder b;
    loudFmNote(b);
    b.psg(0x80).psg(0x10).psg(0x90);
    b.opll(0x30, 0x30).opll(0x10, 0xAC).opll(0x20, 0x18);
    b.frameEnd(40);
    return b.plain();
}

TEST_F(RenderCli, BadSongsGetOneLineNamingTheFileAndTheReasonWhileTheRestOfTheBatchRenders) {
    std::vector<uint8_t> corrupt = GymBuilder::header(0, 1000);
    corrupt.insert(corrupt.end(), {0x78, 0x9C, 0x01, 0x02, 0x03});
    std::vector<uint8_t> truncated = {'G', 'Y', 'M', 'X', 0, 0, 0};
    const std::string good = song("good.gym", psgSweep(10).plain());
    const std::string packed = song("corrupt.gym", corrupt);
    const std::string shortHeader = song("short.gym", truncated);
    ASSERT_EQ(::mkdir(path("folder.gym").c_str(), 0755), 0);
    const Outcome r = run("-q -d . '" + path("missing.gym") + "' '" + packed + "' '" + good + "' '" + shortHeader +
                          "' folder.gym");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quorv-render: " + path("missing.gym") + ": cannot open: No such file or directory\n"
                     "quorv-render: " + packed + ": packed payload is corrupt\n"
                     "quorv-render: " + shortHeader + ": not a GYM song: GYMX header is truncated\n"
                     "quorv-render: folder.gym: cannot open: Is a directory\n");
    EXPECT_EQ(readFile(path("good.wav")).size(), 44u + 10 * kFramePairs * 4);
    EXPECT_FALSE(exists(path("corrupt.wav")));
    EXPECT_FALSE(exists(path("missing.wav")));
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
        {"-d '" + path("nodir") + "'", "", path("nodir") + "/s.wav: cannot write: No such file or directory"},
        {"-o /dev/full", "", "/dev/full: cannot write: No space left on device"},
        {"-o '" + path("x.mp3") + "'", "", path("x.mp3") + ": cannot write .mp3 files (use .wav, .flac, .ogg, .raw or -)"},
        {"-o -", "/dev/full", "-: cannot write: No space left on device"},
        {"--stems -o '" + path("nodir/x.wav") + "'", "", path("nodir/x.wav") + ": cannot write: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome r = run("-q " + c.args + " '" + s + "'", c.stdoutTo);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "quorv-render: " + c.error + "\n");
    }
    EXPECT_FALSE(exists(path("x.mp3")));
    EXPECT_FALSE(exists(path("s.wav")));
}

TEST_F(RenderCli, UsageErrorsExitWithTwoAndSayWhatIsWrong) {
    const std::string s = song("s.gym", psgSweep(3).plain());
    const std::pair<std::string, std::string> cases[] = {
        {"--loops 0 s.gym", "--loops 0 never ends a looped song: give --duration as well"},
        {"--frobnicate s.gym", "unknown option --frobnicate"},
        {"--block 0 s.gym", "--block needs a size in bytes from 1 to 67108864"},
        {"--duration 1.2.3 s.gym", "--duration needs a number of seconds, such as 30 or 12.5"},
        {"--start -5 s.gym", "--start needs a whole number of milliseconds (0 to 4294967295)"},
        {"--mute fm,drums s.gym", "--mute needs a list of chips from fm, psg and opll, such as fm,psg"},
        {"-o a.wav s.gym s.gym", "-o takes one song; use -d DIR for several"},
        {"--stems -o - s.gym", "--stems writes files and cannot go to standard output"},
        {"-o", "-o needs a file name"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(args);
        const Outcome r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "quorv-render: " + message + "\nTry 'quorv-render --help'.\n");
    }
}

TEST_F(RenderCli, HelpNamesEveryOption) {
    const Outcome r = run("--help");
    EXPECT_EQ(r.status, 0);
    for (const char* option : {"--output", "--dir", "--stems", "--clamp", "--start", "--duration", "--loops",
                               "--mute", "--block", "--info", "--json", "--quiet"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
}

// Blocks that end inside a pair (any size, odd ones included) must not change a byte.
TEST_F(RenderCli, EveryBlockSizeGivesTheSamePcm) {
    const std::vector<uint8_t> file = threeChipSong();
    const std::string s = song("s.gym", file);
    ASSERT_EQ(run("-q -o ref.raw s.gym").status, 0);
    const std::string reference = readFile(path("ref.raw"));
    EXPECT_EQ(samplesOf(reference), apiRender(file));
    ASSERT_EQ(reference.size(), 40u * kFramePairs * 4);
    for (const char* block : {"1", "2", "3", "5", "7", "2939", "2941", "4097", "1000003"}) {
        SCOPED_TRACE(block);
        ASSERT_EQ(run(std::string("-q --block ") + block + " -o b.raw s.gym").status, 0);
        EXPECT_TRUE(readFile(path("b.raw")) == reference);
        ASSERT_EQ(run(std::string("-q --block ") + block + " -o - s.gym", path("b.out")).status, 0);
        EXPECT_TRUE(readFile(path("b.out")) == reference);
    }
}

TEST_F(RenderCli, StemsAddUpToTheMixModulo65536) {
    const std::string s = song("mix.gym", threeChipSong());
    ASSERT_EQ(run("-q --stems -o mix.raw --block 1001 mix.gym").status, 0);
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
    EXPECT_NE(fm, std::vector<int16_t>(fm.size(), 0));
    EXPECT_NE(psg, std::vector<int16_t>(psg.size(), 0));
    EXPECT_TRUE(wrapped) << "the fixture should exercise the modulo";

    // A muted chip is left out of the mix and gets no stem; the others still add up.
    ASSERT_EQ(run("-q --stems --mute psg -o muted.raw mix.gym").status, 0);
    EXPECT_FALSE(exists(path("muted.psg.raw")));
    const std::vector<int16_t> muted = samplesOf(readFile(path("muted.raw")));
    const std::vector<int16_t> mutedFm = samplesOf(readFile(path("muted.fm.raw")));
    ASSERT_EQ(muted.size(), mix.size());
    for (size_t i = 0; i < muted.size(); ++i) {
        ASSERT_EQ(muted[i], static_cast<int16_t>(static_cast<uint16_t>(fm[i] + opll[i]))) << "sample " << i;
    }
    EXPECT_EQ(mutedFm, fm);

    // File stems are named after the mix in the output directory.
    ASSERT_EQ(run("-q --stems -d . mix.gym").status, 0);
    for (const char* name : {"mix.wav", "mix.fm.wav", "mix.psg.wav", "mix.opll.wav"}) {
        EXPECT_TRUE(exists(path(name))) << name;
    }
}

TEST_F(RenderCli, ClampSaturatesWhereTheDefaultMixWraps) {
    GymBuilder b;
    loudFmNote(b);
    b.frameEnd(20);
    song("loud.gym", b.plain());
    ASSERT_EQ(run("-q -o wrap.raw loud.gym").status, 0);
    ASSERT_EQ(run("-q --clamp -o clamp.raw loud.gym").status, 0);
    auto largestStep = [](const std::vector<int16_t>& s) {
        int largest = 0;
        for (size_t i = 2; i < s.size(); i += 2) largest = std::max(largest, std::abs(s[i] - s[i - 2]));
        return largest;
    };
    const std::vector<int16_t> wrapped = samplesOf(readFile(path("wrap.raw")));
    const std::vector<int16_t> clamped = samplesOf(readFile(path("clamp.raw")));
    ASSERT_EQ(wrapped.size(), clamped.size());
    EXPECT_GT(largestStep(wrapped), 40000) << "the fixture should wrap";
    EXPECT_LT(largestStep(clamped), 32768);
    EXPECT_EQ(*std::max_element(clamped.begin(), clamped.end()), 32767);
}

TEST_F(RenderCli, StartSeeksThroughThePlayerAndSaysWhereTheSeekLanded) {
    const std::vector<uint8_t> file = psgSweep(200).plain();
    song("s.gym", file);
    const Outcome r = run("--start 1000 -o s.raw s.gym");
    ASSERT_EQ(r.status, 0);
    // 1000 ms is frame 60; a seek lands on the frame after it, 61 frames = 1016 ms.
    EXPECT_EQ(r.err, "s.gym: starting at 00:01.016 (the seek reached 1016 ms)\n");
    const std::vector<int16_t> pcm = samplesOf(readFile(path("s.raw")));
    EXPECT_EQ(pcm, apiRender(file, 1000));
    EXPECT_EQ(pcm.size(), (200u - 60) * kFramePairs * 2);

    // With --start and --duration the duration counts from the position reached.
    ASSERT_EQ(run("-q --start 1000 --duration 0.5 -o d.raw s.gym").status, 0);
    EXPECT_EQ(readFile(path("d.raw")).size(), 22050u * 4);
}

TEST_F(RenderCli, LoopsAndDurationDecideTheLength) {
    // 10 frames looping back to frame 4: the loop section is 6 frames, a fade plays 599 frames.
    const std::vector<uint8_t> looped = psgSweep(10).gymx(4);
    song("loop.gym", looped);
    song("plain.gym", psgSweep(10).plain());
    struct Case {
        const char* args;
        uint64_t pairs;
    };
    const Case cases[] = {
        {"--loops 1 loop.gym", (10 + 599) * kFramePairs},
        {"loop.gym", (10 + 6 + 599) * kFramePairs},  // the default, 2
        {"--loops 3 loop.gym", (10 + 12 + 599) * kFramePairs},
        {"--loops 0 --duration 2.5 loop.gym", 110250},
        {"--duration 0.0001 loop.gym", 4},
        {"--duration 60 plain.gym", 10 * kFramePairs},
        {"--loops 0 --duration 1 plain.gym", 10 * kFramePairs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ASSERT_EQ(run(std::string("-q -o out.raw ") + c.args).status, 0);
        EXPECT_EQ(readFile(path("out.raw")).size(), c.pairs * 4);
    }
    // The default length matches the one reported, to within one frame.
    std::unique_ptr<Song> s = Song::openMemory(looped.data(), looped.size());
    EXPECT_EQ(s->facts().lengthMs, (2 * 10 + 600 - 4) * 1000 / 60);
    EXPECT_EQ(samplesOf(readFile(path("out.raw"))).size(), 10 * kFramePairs * 2);
    ASSERT_EQ(run("-q -o fade.raw loop.gym").status, 0);
    EXPECT_EQ(samplesOf(readFile(path("fade.raw"))), apiRender(looped, -1, 2));
}

TEST_F(RenderCli, InfoPrintsTheFactsAndTheHeaderTexts) {
    GymxTags tags;
    tags.title = "Quote \" and \\ back";
    tags.game = "Caf\xE9";  // Latin-1, shown as UTF-8
    tags.publisher = "Tab\there";
    tags.emulator = "J\xC3\xBCrgen";  // valid UTF-8 stays as it is
    tags.dumper = "\xED\xA0\x80";     // a UTF-16 surrogate is not UTF-8: taken as Latin-1
    tags.comment = std::string(300, 'c');  // cut to its 256 bytes
    GymBuilder b = psgSweep(90);
    b.fm(0x28, 0x00);
    song("tagged.gym", b.packed(30, 0, tags));
    song("plain.gym", psgSweep(3).plain());
    song("far.gym", psgSweep(3).gymx(9));

    const Outcome text = run("--info tagged.gym plain.gym far.gym");
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(text.out,
              "tagged.gym\n"
              "  form        GYMX packed\n"
              "  length      00:12.500 (12500 ms)\n"
              "  frames      90\n"
              "  loop frame  30\n"
              "  chips       fm, psg\n"
              "  title       Quote \" and \\ back\n"
              "  game        Caf\xC3\xA9\n"
              "  publisher   Tab here\n"
              "  emulator    J\xC3\xBCrgen\n"
              "  dumper      \xC3\xAD\xC2\xA0\xC2\x80\n"
              "  comment     " + std::string(256, 'c') + "\n"
              "plain.gym\n"
              "  form        plain\n"
              "  length      00:00.050 (50 ms)\n"
              "  frames      3\n"
              "  loop frame  none\n"
              "  chips       psg\n"
              "far.gym\n"
              "  form        GYMX\n"
              "  length      00:09.950 (9950 ms)\n"
              "  frames      3\n"
              "  loop frame  9 (no frame follows it: the song does not loop)\n"
              "  chips       psg\n");

    const Outcome json = run("--json tagged.gym plain.gym");
    EXPECT_EQ(json.status, 0);
    EXPECT_EQ(json.out,
              "[\n"
              "  {\"file\": \"tagged.gym\", \"form\": \"GYMX packed\", \"lengthMs\": 12500, \"length\": \"00:12.500\", "
              "\"frames\": 90, \"loopFrame\": 30, \"loops\": true, \"chips\": [\"fm\", \"psg\"], "
              "\"title\": \"Quote \\\" and \\\\ back\", \"game\": \"Caf\xC3\xA9\", \"publisher\": \"Tab\\there\", "
              "\"emulator\": \"J\xC3\xBCrgen\", \"dumper\": \"\xC3\xAD\xC2\xA0\xC2\x80\", \"comment\": \"" + std::string(256, 'c') + "\"},\n"
              "  {\"file\": \"plain.gym\", \"form\": \"plain\", \"lengthMs\": 50, \"length\": \"00:00.050\", "
              "\"frames\": 3, \"loopFrame\": 0, \"loops\": false, \"chips\": [\"psg\"], \"title\": null, "
              "\"game\": null, \"publisher\": null, \"emulator\": null, \"dumper\": null, \"comment\": null}\n"
              "]\n");

    // A song that fails to open is reported and left out; the others are still listed.
    const Outcome mixed = run("--json missing.gym plain.gym");
    EXPECT_EQ(mixed.status, 1);
    EXPECT_EQ(mixed.err, "quorv-render: missing.gym: cannot open: No such file or directory\n");
    EXPECT_NE(mixed.out.find("\"file\": \"plain.gym\""), std::string::npos);
    EXPECT_FALSE(exists(path("plain.wav")));
}

// The progress bar goes to standard error only when it is a terminal; every other test above sees
// a file there and exact error text without it.
TEST_F(RenderCli, ProgressBarShowsOnATerminalUnlessQuiet) {
    if (std::system("command -v script >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "needs script(1) to give the program a terminal";
    }
    song("s.gym", psgSweep(120).plain());
    auto onTerminal = [&](const std::string& args) {
        const std::string command = "cd '" + dir_ + "' && script -qec \"'" QUORV_RENDER_PATH "' " + args +
                                    " -o s.wav s.gym\" /dev/null >'" + path("tty.txt") + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        return readFile(path("tty.txt"));
    };
    const std::string shown = onTerminal("");
    EXPECT_NE(shown.find("s.gym ["), std::string::npos) << shown;
    EXPECT_NE(shown.find("100% 00:02 / 00:02"), std::string::npos) << shown;
    EXPECT_EQ(onTerminal("-q"), "");
}

TEST_F(RenderCli, WithoutASongItRendersTheEmbeddedDemoToDemoWav) {
    const Outcome r = run("-q");
    ASSERT_EQ(r.status, 0) << r.err;
    SF_INFO info{};
    SNDFILE* file = sf_open(path("demo.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const Outcome facts = run("--json");
    const std::string frames = "\"frames\": ";
    const size_t at = facts.out.find(frames);
    ASSERT_NE(at, std::string::npos);
    const long count = std::strtol(facts.out.c_str() + at + frames.size(), nullptr, 10);
    EXPECT_EQ(info.frames, count * kFramePairs);
    std::vector<short> pcm(static_cast<size_t>(info.frames) * 2);
    EXPECT_EQ(sf_readf_short(file, pcm.data(), info.frames), info.frames);
    sf_close(file);
    EXPECT_GT(*std::max_element(pcm.begin(), pcm.end()), 1000) << "the demo is not silent";

    // -o picks the demo's output; FLAC goes through the same path.
    ASSERT_EQ(run("-q --duration 1 -o demo.flac").status, 0);
    file = sf_open(path("demo.flac").c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(info.frames, 44100);
    std::vector<short> flac(44100 * 2);
    EXPECT_EQ(sf_readf_short(file, flac.data(), 44100), 44100);
    sf_close(file);
    EXPECT_TRUE(std::equal(flac.begin(), flac.end(), pcm.begin()));
}

// --benchmark plays each song as a run would (here 120 frames, 2 s, and a looped song limited by
// --duration) but writes no file: a header, then one line per song beginning with its name and
// its audio seconds. A song that cannot be opened gets its error line and the status 1.
TEST_F(RenderCli, BenchmarkMeasuresEachSongAndWritesNothing) {
    const std::string plain = song("plain.gym", psgSweep(120).plain());
    const std::string looped = song("looped.gym", psgSweep(60).gymx(10));
    const Outcome r = run("--benchmark --duration 3 " + plain + " " + looped + " missing.gym");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("quorv-render: missing.gym: "), std::string::npos) << r.err;
    std::istringstream lines(r.out);
    std::string header;
    std::string first;
    std::string second;
    std::string extra;
    std::getline(lines, header);
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_FALSE(std::getline(lines, extra)) << r.out;
    EXPECT_EQ(header.rfind("song", 0), 0u) << header;
    EXPECT_NE(header.find("x real time"), std::string::npos) << header;
    EXPECT_NE(header.find("peak MiB"), std::string::npos) << header;
    std::istringstream a(first);
    std::istringstream b(second);
    std::string name;
    double seconds = 0;
    a >> name >> seconds;
    EXPECT_EQ(name, plain);
    EXPECT_DOUBLE_EQ(seconds, 2.0);
    b >> name >> seconds;
    EXPECT_EQ(name, looped);
    EXPECT_DOUBLE_EQ(seconds, 3.0);
    EXPECT_FALSE(exists(path("plain.wav")));
    EXPECT_FALSE(exists(path("looped.wav")));
}

}  // namespace
}  // namespace quorv::test
