// The test host program itself, run on the built module as check-windows runs it: its summary
// line, standard output as the PCM file, the twin's verdict, and seeks past the end of fixture and
// corpus songs (in the sanitizer build this runs the host and the module under the sanitizers).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gym/GymWriter.hpp"

namespace quorv::test {
namespace {

namespace fs = std::filesystem;

// The -1 default is also what host() reports when the command did not exit normally, so it cannot
// be mistaken for a real exit status.
struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Binary mode keeps PCM bytes as they are. A file that cannot be opened gives an empty string,
// because the iterator over a failed stream already equals the end iterator.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test works in a directory of its own under the system's temporary path, with a random
// suffix so that concurrent runs are unlikely to meet. Songs, PCM and captured streams all go
// there, and TearDown removes them together.
class HostProgram : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("quorv-host-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // quorv-host MODULE ARGS (our own paths: nothing needs quoting).
    ProgramRun host(const std::string& arguments) const {
        // The capture files have fixed names, so each call overwrites the last one's; the result
        // carries their contents as strings and outlives that.
        const fs::path out = dir_ / "stdout";
        const fs::path err = dir_ / "stderr";
        const std::string command = std::string(QUORV_HOST_PATH) + " " + arguments + " >" + out.string() + " 2>" +
                                    err.string();
        const int status = std::system(command.c_str());
        // std::system returns a wait status rather than the exit code, so the code has to be
        // extracted, and only when the command exited normally.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(err)};
    }
    fs::path write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        const fs::path path = dir_ / name;
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the host is started on it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    fs::path dir_;
};

// The summary's fields by name.
std::map<std::string, std::string> fields(const std::string& line) {
    std::map<std::string, std::string> result;
    std::istringstream in(line);
    std::string field;
    while (in >> field) {
        // Words without '=' are skipped and the split is at the first '=', so "twin=same" gives
        // twin the value same; a repeated name keeps its last value.
        const size_t eq = field.find('=');
        if (eq != std::string::npos) {
            result[field.substr(0, eq)] = field.substr(eq + 1);
        }
    }
    return result;
}

// Tone 0 gets period 0x100, then each frame sets its volume to the frame number modulo 16: frame 0
// is loudest, 15 silent, and 17 writes 0x91.
std::vector<uint8_t> psgSong(uint32_t frames) {
    GymWriter b;
    b.psg(0x80).psg(0x10).psg(0x92);
    for (uint32_t f = 0; f < frames; ++f) {
        b.psg(static_cast<uint8_t>(0x90 | (f & 15))).endFrame();
    }
    return b.plain();
}

TEST_F(HostProgram, HelpSaysWhatTheSummaryHolds) {
    const ProgramRun run = host("--help");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("usage: quorv-host MODULE SONG OUT.raw"), std::string::npos);
    EXPECT_NE(run.out.find("lengthMs=L positionMs=P bytes=B ended=E [twin=same|differs]"), std::string::npos);
    EXPECT_EQ(host("").exitCode, 2);
}

TEST_F(HostProgram, StandardOutputTakesThePcmAndTheSummaryMovesToStandardError) {
    const fs::path song = write("song.gym", psgSong(30));
    const ProgramRun toFile = host(std::string(QUORV_MODULE_PATH) + " " + song.string() + " " + (dir_ / "a.raw").string());
    ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
    const std::string pcm = readFile(dir_ / "a.raw");
    // A frame is 44100 / 60 = 735 stereo pairs of 16-bit samples, 4 bytes a pair, hence 2940
    // bytes.
    EXPECT_EQ(pcm.size(), 30u * 2940);
    const ProgramRun toStdout = host(std::string(QUORV_MODULE_PATH) + " " + song.string() + " - --block 1001");
    ASSERT_EQ(toStdout.exitCode, 0) << toStdout.err;
    EXPECT_EQ(toStdout.out, pcm);
    EXPECT_EQ(toStdout.err, toFile.out);
}

TEST_F(HostProgram, SeeksPastTheEndWithATwin) {
    // Each song is sought 5 s past its reported length, with a twin: a song that does not loop
    // has nothing left (its end position, no bytes); a looping one plays on. The twin agrees.
    struct Song {
        std::string name;
        fs::path path;
    };
    // One song of each kind, so both outcomes below are exercised even when there is no corpus
    // directory.
    std::vector<Song> songs = {{"plain", write("plain.gym", psgSong(40))},
                               {"looped", write("looped.gym", GymWriter().psg(0x80).psg(0x10).psg(0x90).endFrame(50).gymx(10))}};
    // The environment variable takes precedence over the path built in at compile time.
    const char* fromEnvironment = std::getenv("QUORV_CORPUS_DIR");
    const fs::path corpus = fromEnvironment != nullptr ? fromEnvironment : QUORV_CORPUS_DIR;
    if (fs::is_directory(corpus)) {
        for (const auto& entry : fs::directory_iterator(corpus)) {
            if (entry.path().extension() == ".gym") {
                songs.push_back({entry.path().filename().string(), entry.path()});
            }
        }
    }
    for (const Song& song : songs) {
        SCOPED_TRACE(song.name);
        const std::string base = std::string(QUORV_MODULE_PATH) + " " + song.path.string() + " " +
                                 (dir_ / "out.raw").string() + " --twin " + (dir_ / "twin.raw").string();
        // Zero pairs: this run is only for the reported length, which the next one needs for its
        // start position.
        ProgramRun run = host(base + " --pairs 0");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // A missing field reads as an empty string, on which stoull throws, so the test fails
        // rather than going on with a length of 0.
        const uint64_t length = std::stoull(fields(run.out)["lengthMs"]);
        run = host(base + " --pairs 44100 --start " + std::to_string(length + 5000));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::map<std::string, std::string> summary = fields(run.out);
        const bool loops = std::stoull(summary["positionMs"]) > length;
        if (loops) {
            // A looping song fills the whole request: 44100 pairs * 4 bytes = 176400.
            EXPECT_EQ(summary["bytes"], "176400");
            EXPECT_EQ(summary["ended"], "0");
        } else {
            EXPECT_EQ(summary["positionMs"], std::to_string(length));
            EXPECT_EQ(summary["bytes"], "0");
            EXPECT_EQ(summary["ended"], "1");
        }
        // Either verdict passes here; the next check requires "same" exactly when the two files
        // are equal byte for byte.
        EXPECT_TRUE(summary["twin"] == "same" || summary["twin"] == "differs");
        EXPECT_EQ(summary["twin"] == "same", readFile(dir_ / "out.raw") == readFile(dir_ / "twin.raw"));
    }
}

}  // namespace
}  // namespace quorv::test
