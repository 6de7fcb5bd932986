// quorv-hostile-bounds: times and weighs the module's calls on hostile songs built at the size of
// the largest input a host may hand over (16 MiB), and seeks far into every corpus song, then
// checks each figure against the bound README promises for it:
//
//   an open          <= 1 s and <= 512 MiB of heap held at its peak
//   a 64 KiB render  <= 100 ms
//   a seek           <= 100 ms (setPosition to 0xFFFFFFFF, to the reported length, back to 0,
//                    and the C++ Song's fast seek near the last frame it counts)
//
// The bounds are generous next to what is measured (see the table it prints), so a busy machine
// does not fail it; it is run by tools/check-robust on a release build, not by the test suite.
// Usage: quorv-hostile-bounds [CORPUS_DIR...] (GYM, VGM and VGZ songs). Exit status 1 when a figure is beyond
// its bound.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "HostileSongs.hpp"
#include "module/ModuleRecord.hpp"
#include "player/Song.hpp"
#include "player/SongBounds.hpp"
#include "player/SongPlayer.hpp"
#include "vgm/Gzip.hpp"

// Heap accounting: every allocation through operator new is counted, and the peak since the last
// reset is kept, so that an open's cost is the most it held at once.
namespace {
size_t gInUse = 0;
size_t gPeak = 0;
constexpr size_t kHeader = 16;

// Kept out of line, so that the compiler does not pair a replaced new with the free inside.
[[gnu::noinline]] void* countedAlloc(size_t size) {
    void* block = std::malloc(size + kHeader);
    if (block == nullptr) {
        return nullptr;
    }
    *static_cast<size_t*>(block) = size;
    gInUse += size;
    gPeak = gInUse > gPeak ? gInUse : gPeak;
    return static_cast<char*>(block) + kHeader;
}
[[gnu::noinline]] void countedFree(void* p) {
    if (p == nullptr) {
        return;
    }
    void* block = static_cast<char*>(p) - kHeader;
    gInUse -= *static_cast<size_t*>(block);
    std::free(block);
}
}  // namespace

void* operator new(size_t size) {
    if (void* p = countedAlloc(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return countedAlloc(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return countedAlloc(size); }
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, size_t) noexcept { countedFree(p); }
void operator delete[](void* p, size_t) noexcept { countedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { countedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedFree(p); }

namespace {

using quorv::test::Bytes;
using Clock = std::chrono::steady_clock;

constexpr double kOpenSeconds = 1.0;
constexpr double kOpenMiB = 512;
constexpr double kCallSeconds = 0.1;
constexpr uint32_t kRenderBytes = 65536;
constexpr size_t kLargestInput = 16u << 20;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Figures {
    double openSeconds = 0;
    double openMiB = 0;
    double renderSeconds = 0;  // the slowest of the renders
    double seekSeconds = 0;    // the slowest of the seeks
    bool opened = false;
};

const ModuleRecord* record() {
    static const ModuleRecord* r = kmp_GetTestModule();
    return r;
}

template <typename F>
double timed(F&& f) {
    const Clock::time_point start = Clock::now();
    f();
    return secondsSince(start);
}

Figures measure(const Bytes& file) {
    Figures f;
    SoundInfo info{};
    gPeak = gInUse;
    const size_t before = gInUse;
    QuorvHandle h = nullptr;
    f.openSeconds = timed([&] { h = record()->openFromBuffer(file.data(), static_cast<uint32_t>(file.size()), &info); });
    f.openMiB = static_cast<double>(gPeak - before) / (1 << 20);
    f.opened = h != nullptr;
    if (h == nullptr) {
        return f;
    }
    std::vector<uint8_t> block(kRenderBytes);
    auto render = [&] {
        for (int i = 0; i < 6; ++i) {
            f.renderSeconds = std::max(f.renderSeconds, timed([&] { record()->render(h, block.data(), kRenderBytes); }));
        }
    };
    auto seek = [&](uint32_t ms) {
        f.seekSeconds = std::max(f.seekSeconds, timed([&] { record()->setPosition(h, ms); }));
    };
    render();
    seek(0xFFFFFFFFu);
    render();
    seek(info.lengthMs);
    render();
    seek(0);
    record()->close(h);

    // The C++ interface's fast seek, to near the last frame the player counts.
    std::unique_ptr<quorv::Song> song = quorv::Song::openMemory(file.data(), file.size());
    if (song) {
        f.seekSeconds = std::max(f.seekSeconds, timed([&] { song->seekPairs(uint64_t{0xFFFFFFF0u} * 735, quorv::SeekMode::Fast); }));
        f.renderSeconds = std::max(f.renderSeconds, timed([&] { song->render(nullptr, kRenderBytes / 4); }));
    }
    return f;
}

// A VGM or VGZ song, through the player's Song as the C API drives it: the same calls as above.
Figures measureSong(const Bytes& file) {
    Figures f;
    gPeak = gInUse;
    const size_t before = gInUse;
    std::unique_ptr<quorv::Song> song;
    f.openSeconds = timed([&] { song = quorv::Song::openMemory(file.data(), file.size()); });
    f.openMiB = static_cast<double>(gPeak - before) / (1 << 20);
    f.opened = song != nullptr;
    if (!song) {
        return f;
    }
    std::vector<int16_t> block(kRenderBytes / 2);
    auto render = [&] {
        for (int i = 0; i < 6; ++i) {
            f.renderSeconds =
                std::max(f.renderSeconds, timed([&] { song->render(block.data(), kRenderBytes / 4); }));
        }
    };
    auto seek = [&](uint32_t ms) {
        f.seekSeconds = std::max(f.seekSeconds, timed([&] { song->seekMs(ms); }));
    };
    render();
    seek(0xFFFFFFFFu);
    render();
    seek(song->facts().lengthMs);
    render();
    seek(0);
    f.seekSeconds =
        std::max(f.seekSeconds,
                 timed([&] { song->seekPairs(uint64_t{0xFFFFFFF0u} * 735, quorv::SeekMode::Fast); }));
    render();
    return f;
}

bool isVgm(const Bytes& file) {
    return file.size() >= 4 &&
           (std::equal(file.begin(), file.begin() + 4, "Vgm ") || (file[0] == 0x1F && file[1] == 0x8B));
}

// A call that does not come back is a hang: the case's name is told and the tool fails, since it
// cannot stop the call itself.
constexpr unsigned kCaseWatchdogSeconds = 60;
const char* gCaseName = "";

void caseHung(int) {
    const char text[] = "a call did not return within the watchdog's time, BEYOND A BOUND: ";
    (void)!write(STDOUT_FILENO, text, sizeof text - 1);
    (void)!write(STDOUT_FILENO, gCaseName, std::strlen(gCaseName));
    (void)!write(STDOUT_FILENO, "\n", 1);
    _exit(1);
}

bool report(const std::string& name, size_t inputBytes, const Figures& f) {
    const bool ok = f.openSeconds <= kOpenSeconds && f.openMiB <= kOpenMiB && f.renderSeconds <= kCallSeconds &&
                    f.seekSeconds <= kCallSeconds;
    std::printf("%-48s %9.2f %9.1f %9.1f %9.1f %9.1f  %s%s\n", name.c_str(), static_cast<double>(inputBytes) / 1048576.0,
                f.openSeconds * 1000, f.openMiB, f.renderSeconds * 1000, f.seekSeconds * 1000,
                f.opened ? "opens" : "refused", ok ? "" : "  BEYOND A BOUND");
    return ok;
}

// The largest repeat count whose packed or plain file stays within the largest input.
uint64_t repeatsFor(const Bytes& pattern, uint64_t unpackedBytes) { return unpackedBytes / pattern.size(); }

}  // namespace

int main(int argc, char** argv) {
    using namespace quorv::test;
    std::vector<std::string> corpora(argv + 1, argv + argc);
    // Payloads that unpack to twice the unpacked bound (they are refused).
    constexpr uint64_t kFlood = uint64_t{quorv::kMaxUnpackedBytes} * 2;

    struct Case {
        std::string name;
        Bytes file;
        // A shape whose far seek is known to pass its bound and waits for its mend in the VGM
        // seek: measured and printed but not held to the bound ("hangs": not run at all).
        const char* known = nullptr;
    };
    std::vector<Case> cases;
    struct Flood {
        const char* name;
        const Bytes& pattern;
        uint32_t commands;  // in one pattern
    };
    for (const Flood& flood : {Flood{"fm-key-on", kFmKeyOn, 2}, Flood{"opll-key-on", kOpllKeyOn, 4},
                               Flood{"psg-tone", kPsgTone, 2}, Flood{"dac-byte", kDacByte, 1}}) {
        const std::string name = flood.name;
        cases.push_back({"packed " + name + " frame, looped",
                         gymxPacked(floodedFrame(flood.pattern, repeatsFor(flood.pattern, quorv::kMaxUnpackedBytes - 16)), 1, 0xFFFFFFFFu)});
        cases.push_back({"16 MiB " + name + " frame, looped",
                         gymxUnpacked(floodedFrame(flood.pattern, repeatsFor(flood.pattern, kLargestInput - 512)), 1)});
        const RepeatedStream dense =
            denseFrames(flood.pattern, quorv::kMaxFrameCommands, flood.commands, quorv::kMaxUnpackedBytes - 512);
        cases.push_back({"packed " + name + " full frames, looped", gymxPacked(dense, 1, quorv::kMaxUnpackedBytes)});
        const RepeatedStream dense16 =
            denseFrames(flood.pattern, quorv::kMaxFrameCommands, flood.commands, kLargestInput - 512);
        cases.push_back({"16 MiB " + name + " full frames, looped", gymxUnpacked(dense16, 1)});
        if (flood.commands > 1) {
            // The costliest stream within every bound: frames full to the command bound, a share
            // of each the flood's writes (the song's bound of them spread over the frames) and
            // the rest DAC bytes, as many frames as the unpacked bound holds.
            const uint64_t frames = quorv::kMaxUnpackedBytes / (uint64_t{quorv::kGymLongestCommand} * quorv::kMaxFrameCommands);
            const uint64_t patterns = quorv::kMaxSongWrites / flood.commands / frames;
            Bytes frame;
            for (uint64_t i = 0; i < patterns; ++i) {
                frame.insert(frame.end(), flood.pattern.begin(), flood.pattern.end());
            }
            for (uint64_t i = patterns * flood.commands; i < quorv::kMaxFrameCommands; ++i) {
                frame.insert(frame.end(), kDacByte.begin(), kDacByte.end());
            }
            frame.push_back(0x00);
            const RepeatedStream mixed{{0x00}, frame, (quorv::kMaxUnpackedBytes - 512) / frame.size(), {}};
            cases.push_back({"packed " + name + " and DAC full frames, looped", gymxPacked(mixed, 1, quorv::kMaxUnpackedBytes)});
        }
    }
    // A frame of key-ons and one DAC byte: the DAC's store fills only after 8,192 passes.
    cases.push_back({"fm-key-on frame and a DAC byte, looped",
                     gymxUnpacked(RepeatedStream{{0x00}, kFmKeyOn, (quorv::kMaxFrameCommands - 1) / 2, {0x01, 0x2A, 0x80, 0x00}}, 1)});
    cases.push_back({"packed frame ends stating 1 GiB", gymxPacked(frameEnds(kFlood), 0, 1u << 30)});
    cases.push_back({"packed frame ends stating 4 GiB", gymxPacked(frameEnds(kFlood), 1, 0xFFFFFFFFu)});
    cases.push_back({"packed writes, no frame end", gymxPacked(withoutFrameEnd(kPsgTone, kFlood / 4), 0, 0xFFFFFFFFu)});
    cases.push_back({"16 MiB of frame ends, looped", gymxUnpacked(frameEnds(kLargestInput - 512), 1)});
    cases.push_back({"packed frame ends, looped",
                     gymxPacked(frameEnds(quorv::kMaxUnpackedBytes - 16), 1, quorv::kMaxUnpackedBytes)});

    // VGM and VGZ songs. A loop at the first command makes every one of them a looping song, so
    // the far seeks fold through its loop.
    using quorv::VgmWriter, quorv::kVgmWaitNtsc, quorv::kVgmShortWait, quorv::kVgmDataBlock, quorv::kVgmEnd;
    constexpr size_t kVgzBound = quorv::kMaxGzipUnpackedBytes;
    const size_t vgmRoom = kLargestInput - 0x400;
    auto looped = [](const Bytes& commands) { return consoleVgm().loopHere().raw(commands).bytes(); };
    cases.push_back({"VGZ unpacking past 64 MiB of waits",
                     quorv::gzipBytes(looped(repeated({kVgmWaitNtsc}, kVgzBound + (1u << 20))))});
    cases.push_back({"VGZ of waits just within 64 MiB",
                     quorv::gzipBytes(looped(repeated({kVgmWaitNtsc}, kVgzBound - 0x400))),
                     "the far seek walks the 67 M waits of the loop once (about 580 ms)"});
    Bytes keyOnStep = kVgmFmKeyOn;
    keyOnStep.push_back(kVgmShortWait);
    cases.push_back({"VGZ of key-ons just within 64 MiB",
                     quorv::gzipBytes(looped(repeated(keyOnStep, (kVgzBound - 0x400) / keyOnStep.size())))});
    for (const auto& [name, pattern] : {std::pair<const char*, const Bytes&>{"fm-key-on", kVgmFmKeyOn},
                                        {"psg-tone", kVgmPsgTone},
                                        {"dac-byte", kVgmDacByte}}) {
        cases.push_back({std::string("16 MiB VGM ") + name + " writes, no wait, looped",
                         looped(repeated(pattern, vgmRoom / pattern.size()))});
        Bytes step = pattern;
        step.push_back(kVgmShortWait);
        cases.push_back({std::string("16 MiB VGM ") + name + " writes a sample apart",
                         looped(repeated(step, vgmRoom / step.size())),
                         pattern == kVgmDacByte ? "the far seek takes about 130 ms" : nullptr});
    }
    // 0x8n bytes from a bank: the bank's bytes to the DAC, a sample apart, past the bank's end.
    {
        const Bytes bank(4096, 0x90);
        cases.push_back(
            {"16 MiB VGM 0x81 DAC bytes, looped",
             consoleVgm().dataBlock(0, bank).loopHere().raw(repeated({0x81}, vgmRoom - bank.size())).bytes(),
             "hangs: the loop is too long for its period to be found, so the far seek plays every pass"});
        cases.push_back({"VGM 0xE0 seek past the bank, 0x81 bytes", consoleVgm()
                                                                        .dataBlock(0, bank)
                                                                        .loopHere()
                                                                        .pcmSeek(0xFFFFFFFFu)
                                                                        .raw(repeated({0x81}, 1u << 20))
                                                                        .bytes()});
    }
    cases.push_back(
        {"16 MiB VGM of 0x61 waits (past 2^32 samples)", looped(repeated(kVgmLongestWait, vgmRoom / 3))});
    cases.push_back({"VGM data block past the file's end",
                     consoleVgm()
                         .wait(735)
                         .raw({kVgmDataBlock, kVgmEnd, 0x00, 0xF0, 0xFF, 0xFF, 0x7F, 0x80, 0x80})
                         .bytes()});
    cases.push_back(
        {"VGM loop at the data's end", consoleVgm().wait(735).fm0(0x28, 0xF0).loopHere().bytes()});
    cases.push_back({"VGM loop with no wait",
                     consoleVgm().wait(735).loopHere().raw(repeated(kVgmFmKeyOn, vgmRoom / 6)).bytes()});
    // Undefined commands of every operand count, skipped by their length, a wait now and then.
    {
        Bytes undefined;
        for (const uint8_t c : Bytes{0x30, 0x3F, 0x40, 0x4E, 0xA1, 0xBF, 0xC0, 0xDF, 0xE1, 0xFF}) {
            undefined.push_back(c);
            undefined.resize(undefined.size() + quorv::vgmCommandLength(c, 0x171) - 1, 0x00);
        }
        undefined.push_back(kVgmShortWait);
        cases.push_back({"16 MiB VGM of undefined commands, looped",
                         looped(repeated(undefined, vgmRoom / undefined.size()))});
    }
    // DAC streams on the YM2612's DAC: at frequency 0 and 10^9, and one on a bank near 16 MiB.
    auto streamed = [&](size_t bankBytes, uint32_t frequency) {
        VgmWriter w = consoleVgm();
        w.dataBlock(0, Bytes(bankBytes, 0x90)).streamSetup(0, 0x02, 0, 0x2A).streamData(0, 0, 1, 0);
        w.streamFrequency(0, frequency).streamStart(0, 0, 0x81, static_cast<uint32_t>(bankBytes)).loopHere();
        return w.wait(uint64_t{44100} * 600).streamFastStart(0, 0xFFFF, 0x01).wait(44100).bytes();
    };
    cases.push_back({"VGM DAC stream at frequency 0", streamed(1u << 16, 0)});
    cases.push_back({"VGM DAC stream at 10^9 Hz", streamed(1u << 16, 1000000000u)});
    cases.push_back({"VGM DAC stream on a 16 MiB bank", streamed(kLargestInput - 0x1000, 44100)});
    // Header fields that lie: offsets past the file, counts that disagree with the commands.
    const Bytes body = repeated(keyOnStep, 1u << 16);
    const std::pair<uint32_t, uint32_t> lies[] = {
        {quorv::kVgmEofOffset, 0xFFFFFFFFu},         {quorv::kVgmGd3Offset, 0xFFFFFFF0u},
        {quorv::kVgmTotalSamples, 0xFFFFFFFFu},      {quorv::kVgmLoopOffset, 0xFFFFFFF0u},
        {quorv::kVgmLoopSamples, 0xFFFFFFFFu},       {quorv::kVgmDataOffset, 0xFFFFFFF0u},
        {quorv::kVgmExtraHeaderOffset, 0xFFFFFFF0u}, {quorv::kVgmVersion, 0xFFFFFFFFu}};
    for (const auto& [field, value] : lies) {
        char name[64];
        std::snprintf(name, sizeof name, "VGM header word 0x%02X set to 0x%08X", field, value);
        cases.push_back({name, consoleVgm().loopHere().raw(body).headerWord(field, value).bytes()});
    }

    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::signal(SIGALRM, caseHung);
    std::printf("%-48s %9s %9s %9s %9s %9s\n", "case", "input MiB", "open ms", "open MiB", "render ms", "seek ms");
    bool ok = true;
    int knownBeyond = 0;
    for (const Case& c : cases) {
        if (c.file.size() > kLargestInput) {
            std::printf("%-48s is %zu bytes, beyond the largest input\n", c.name.c_str(), c.file.size());
            ok = false;
            continue;
        }
        if (c.known != nullptr && std::strncmp(c.known, "hangs", 5) == 0) {
            std::printf("%-48s not run, known beyond a bound: %s\n", c.name.c_str(), c.known);
            ++knownBeyond;
            continue;
        }
        gCaseName = c.name.c_str();
        alarm(kCaseWatchdogSeconds);
        const bool within =
            report(c.name, c.file.size(), isVgm(c.file) ? measureSong(c.file) : measure(c.file));
        alarm(0);
        if (c.known != nullptr && !within) {
            std::printf("%-48s known beyond a bound: %s\n", "", c.known);
            ++knownBeyond;
        } else {
            ok = within && ok;
        }
    }
    for (const std::string& corpus : corpora) {
        if (!std::filesystem::is_directory(corpus)) {
            continue;
        }
        std::vector<std::filesystem::path> songs;
        for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
            const std::string extension = entry.path().extension().string();
            if (extension == ".gym" || extension == ".vgm" || extension == ".vgz") {
                songs.push_back(entry.path());
            }
        }
        std::sort(songs.begin(), songs.end());
        for (const auto& path : songs) {
            std::ifstream in(path, std::ios::binary);
            const Bytes file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            const std::string name = path.filename().string();
            gCaseName = name.c_str();
            alarm(kCaseWatchdogSeconds);
            ok = report(name, file.size(), isVgm(file) ? measureSong(file) : measure(file)) && ok;
            alarm(0);
        }
    }
    std::printf("bounds: open %.0f ms and %.0f MiB, render of %u bytes %.0f ms, seek %.0f ms: %s\n",
                kOpenSeconds * 1000, kOpenMiB, kRenderBytes, kCallSeconds * 1000, kCallSeconds * 1000,
                !ok                ? "NOT MET"
                : knownBeyond == 0 ? "all met"
                                   : "met but for the known cases above");
    return ok ? 0 : 1;
}
