// quorv-host: a test host that loads the module as a media player does and renders one song to a
// raw PCM file (signed 16-bit little-endian stereo, exactly as the module returned it).
//
//   quorv-host MODULE SONG OUT.raw [--block BYTES] [--start MS] [--pairs N] [--memory]
//              [--twin TWIN.raw]
//
// --memory opens the song from memory instead of its path. --twin opens it a second time, the other
// way, while the first is open, and renders the two interleaved, the second in other block sizes,
// writing its PCM to TWIN.raw: both must end at the same byte. (Their PCM is the same unless the
// song uses the state the engines share process-wide: the YM2413 rhythm noise, the YM2612
// prescaler; the summary says which.) --pairs defaults to the length the module reports. OUT.raw
// may be - for standard output. One summary line goes to standard output (to standard error when
// the PCM does), so that runs on two platforms can be compared as well as their PCM:
//
//   lengthMs=L positionMs=P bytes=B ended=E [twin=same|differs]
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ModuleLoader.hpp"
#include "PluginHost.hpp"
#include "PluginInterface.hpp"
#include "common/Fnv1a.hpp"

namespace quorv {
namespace {

struct HostOptions {
    std::string module;
    std::string song;
    std::string output;
    uint32_t blockBytes = 4096;
    bool seek = false;
    uint32_t startMs = 0;
    bool pairsGiven = false;
    uint64_t pairs = 0;
    bool memory = false;
    bool twin = false;
    std::string twinOutput;
    bool help = false;
};

// The twin's block: odd, and not a divisor of a frame, so its calls end at other places.
constexpr uint32_t kTwinBlockBytes = 997;

const char* const kUsage =
    "usage: quorv-host MODULE SONG OUT.raw [--block BYTES] [--start MS] [--pairs N] [--memory]\n"
    "                  [--twin TWIN.raw]\n";

const char* const kHelp =
    "Loads MODULE as a media player does, through its one export, plays SONG and writes its PCM\n"
    "(signed 16-bit little-endian stereo, as the module returned it) to OUT.raw, or to standard\n"
    "output for -.\n"
    "\n"
    "  --block BYTES   render in calls of this many bytes (default 4096; 4 to 67108864)\n"
    "  --start MS      seek there first (setPosition)\n"
    "  --pairs N       stop after N pairs (default: the length the module reports)\n"
    "  --memory        open the song from memory instead of from its path\n"
    "  --twin TWIN.raw open the song a second time, the other way, render both interleaved (the\n"
    "                  second in 997-byte calls) and write the second's PCM to TWIN.raw\n"
    "  -h, --help      this text\n"
    "\n"
    "Prints one line: lengthMs=L positionMs=P bytes=B ended=E [twin=same|differs]: the length the\n"
    "module reported, the position its seek returned (0 without --start), the PCM bytes written,\n"
    "1 if the song ended before N pairs, and whether the twin's PCM equals the first's. Exit\n"
    "status: 0 done, 1 the module broke a promise or a file failed, 2 usage.\n";

bool parseNumber(const char* text, uint64_t max, uint64_t* value) {
    if (text == nullptr || *text < '0' || *text > '9') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long parsed = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || parsed > max) return false;
    *value = parsed;
    return true;
}

bool parseOptions(int argc, char** argv, HostOptions* options, std::string* error) {
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        uint64_t value = 0;
        if (arg == "-h" || arg == "--help") {
            options->help = true;
            return true;
        } else if (arg == "--memory") {
            options->memory = true;
        } else if (arg == "--twin") {
            if (next == nullptr) {
                *error = "--twin needs an output file";
                return false;
            }
            options->twin = true;
            options->twinOutput = next;
            ++i;
        } else if (arg == "--block") {
            if (!parseNumber(next, 1u << 26, &value) || value < 4) {
                *error = "--block needs a byte count from 4 to 67108864";
                return false;
            }
            options->blockBytes = static_cast<uint32_t>(value);
            ++i;
        } else if (arg == "--start") {
            if (!parseNumber(next, UINT32_MAX, &value)) {
                *error = "--start needs milliseconds (0 to 4294967295)";
                return false;
            }
            options->seek = true;
            options->startMs = static_cast<uint32_t>(value);
            ++i;
        } else if (arg == "--pairs") {
            if (!parseNumber(next, uint64_t{1} << 40, &value)) {
                *error = "--pairs needs a pair count";
                return false;
            }
            options->pairsGiven = true;
            options->pairs = value;
            ++i;
        } else if (arg.size() > 1 && arg[0] == '-') {  // a lone - is standard output
            *error = "unknown option " + arg;
            return false;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 3) {
        *error = "expected MODULE SONG OUT.raw";
        return false;
    }
    options->module = positional[0];
    options->song = positional[1];
    options->output = positional[2];
    return true;
}

bool readWhole(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = std::strerror(errno);
        return false;
    }
    bytes->clear();
    uint8_t chunk[65536];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) *error = "read error";
    return !failed;
}

int fail(const std::string& subject, const std::string& reason) {
    std::fprintf(stderr, "quorv-host: %s: %s\n", subject.c_str(), reason.c_str());
    return 1;
}

// A raw PCM output file (or standard output for -), written exactly as the module returned the
// bytes.
class PcmFile {
public:
    explicit PcmFile(std::string path) : path_(std::move(path)) {}
    ~PcmFile() {
        if (file_ != nullptr && file_ != stdout) std::fclose(file_);
    }
    PcmFile(const PcmFile&) = delete;
    PcmFile& operator=(const PcmFile&) = delete;

    bool open() {
        file_ = path_ == "-" ? stdout : std::fopen(path_.c_str(), "wb");
        return file_ != nullptr;
    }
    bool failed() const { return file_ == nullptr; }
    bool write(const std::vector<uint8_t>& bytes, std::string* problem) {
        hash_.addBytes(bytes.data(), bytes.size());
        if (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size()) return true;
        *problem = "cannot write " + path_ + ": " + std::strerror(errno);
        return false;
    }
    // Closes the file (if open; standard output is flushed); a failing close is reported when
    // nothing failed before it.
    bool close(bool ok, std::string* problem) {
        if (file_ == nullptr) return true;
        bool closed = file_ == stdout ? std::fflush(file_) == 0 : std::fclose(file_) == 0;
        file_ = nullptr;
        if (!closed && ok) *problem = "cannot write " + path_ + ": " + std::strerror(errno);
        return closed;
    }
    uint64_t hash() const { return hash_.value(); }

private:
    std::string path_;
    std::FILE* file_ = nullptr;
    Fnv1a hash_;  // to tell whether two outputs are the same
};

// A song the host has open: its handle and how it pulls PCM.
struct OpenSong {
    HostHandle handle = nullptr;
    HostSoundInfo info{};
    uint32_t positionMs = 0;
};

int run(int argc, char** argv) {
    HostOptions options;
    std::string error;
    if (!parseOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "quorv-host: %s\n%s", error.c_str(), kUsage);
        return 2;
    }
    if (options.help) {
        std::printf("%s\n%s", kUsage, kHelp);
        return 0;
    }
    if (options.twin && options.twinOutput == "-" && options.output == "-") {
        std::fprintf(stderr, "quorv-host: OUT.raw and TWIN.raw cannot both be standard output\n%s", kUsage);
        return 2;
    }

    std::unique_ptr<ModuleLoader> library = ModuleLoader::load(options.module, &error);
    if (!library) return fail(options.module, "cannot load: " + error);
    auto getModule = reinterpret_cast<HostGetModule>(library->symbol(kHostExportName));
    if (getModule == nullptr) return fail(options.module, std::string("no export named ") + kHostExportName);
    const HostModuleRecord* record = getModule();
    if (record == nullptr) return fail(options.module, "the export returned no record");
    if (getModule() != record) return fail(options.module, "the export returned a different record on a second call");
    PluginHost host(*record);
    std::string problem = host.checkRecord();
    if (!problem.empty()) return fail(options.module, problem);

    std::vector<uint8_t> songBytes;
    if ((options.memory || options.twin) && !readWhole(options.song, &songBytes, &error)) {
        return fail(options.song, "cannot read: " + error);
    }
    auto openSong = [&](bool fromMemory, OpenSong& song) {
        song.handle = fromMemory ? host.openMemory(songBytes, song.info, &problem)
                                 : host.openPath(options.song, song.info, &problem);
        return song.handle != nullptr && problem.empty();
    };
    OpenSong primary;
    OpenSong twin;
    bool opened = openSong(options.memory, primary) && (!options.twin || openSong(!options.memory, twin));
    auto closeAll = [&] {
        if (twin.handle != nullptr) host.close(twin.handle);
        if (primary.handle != nullptr) host.close(primary.handle);
    };
    if (!opened) {
        closeAll();
        return fail(options.song, problem.empty() ? "the module cannot open it" : problem);
    }
    if (options.twin && twin.info.lengthMs != primary.info.lengthMs) {
        closeAll();
        return fail(options.song, "opened from a path and from memory, it reports two lengths");
    }
    if (options.seek) {
        primary.positionMs = host.setPosition(primary.handle, options.startMs);
        if (options.twin && host.setPosition(twin.handle, options.startMs) != primary.positionMs) {
            closeAll();
            return fail(options.song, "the two opens seek to different positions");
        }
    }

    PcmFile out(options.output);
    PcmFile twinOut(options.twin ? options.twinOutput : std::string());
    if (!out.open() || (options.twin && !twinOut.open())) {
        closeAll();
        return fail(out.failed() ? options.output : options.twinOutput, "cannot write: " + std::string(std::strerror(errno)));
    }
    uint64_t pairs = options.pairsGiven ? options.pairs : uint64_t{primary.info.lengthMs} * 44100 / 1000;
    uint64_t wanted = pairs * 4;
    uint64_t written = 0;
    uint64_t twinWritten = 0;
    PcmPull pull(*record, primary.handle, options.blockBytes);
    PcmPull twinPull(*record, twin.handle, kTwinBlockBytes);
    twinPull.setProbeShortCalls(true);
    std::vector<uint8_t> pcm;
    bool ok = true;
    while (ok && written < wanted && !pull.ended()) {
        ok = pull.pull(wanted - written, pcm, &problem) && out.write(pcm, &problem);
        written += pcm.size();
        pcm.clear();
        // The twin follows the primary to the same point, in its own block size.
        while (ok && options.twin && twinWritten < written && !twinPull.ended()) {
            ok = twinPull.pull(written - twinWritten, pcm, &problem) && twinOut.write(pcm, &problem);
            twinWritten += pcm.size();
            pcm.clear();
        }
    }
    if (ok && options.twin) {
        // Both end at the same byte: once the primary has ended, the twin has nothing more to give.
        if (pull.ended() && !twinPull.ended()) {
            ok = twinPull.pull(kTwinBlockBytes, pcm, &problem) && twinOut.write(pcm, &problem);
            twinWritten += pcm.size();
        }
        if (ok && twinWritten != written) {
            ok = false;
            problem = "the second open ended after " + std::to_string(twinWritten) + " bytes, the first after " +
                      std::to_string(written);
        }
    }
    closeAll();
    ok = out.close(ok, &problem) && ok;
    ok = twinOut.close(ok, &problem) && ok;
    if (!ok) return fail(options.song, problem);
    const std::string twinField = !options.twin ? "" : out.hash() == twinOut.hash() ? " twin=same" : " twin=differs";
    std::fprintf(options.output == "-" || options.twinOutput == "-" ? stderr : stdout,
                 "lengthMs=%u positionMs=%u bytes=%llu ended=%d%s\n", primary.info.lengthMs, primary.positionMs,
                 static_cast<unsigned long long>(written), pull.ended() ? 1 : 0, twinField.c_str());
    return 0;
}

}  // namespace
}  // namespace quorv

int main(int argc, char** argv) { return quorv::run(argc, argv); }
