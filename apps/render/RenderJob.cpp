/*
 * Renders a song to one or more outputs, or gathers its facts. run() settles the mute masks and
 * paths, checks every name, opens and seeks one song per output, and only then opens the outputs.
 * A single loop passes one shared block through each track in turn, and the first track, the mix,
 * supplies the progress and decides when to stop. An output counts as done only after its finish()
 * succeeds.
 */
#include "render/RenderJob.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <vector>

#include "render/PcmOutput.hpp"
#include "render/PcmStream.hpp"
#include "render/ProgressBar.hpp"

namespace quorv {

namespace {

constexpr uint64_t kFramePairs = 735;
constexpr uint32_t kFadeFrames = 599;  // frames a fade plays before the song ends
constexpr size_t kHeaderBytes = 428;

struct Stem {
    uint32_t chip;
    const char* name;
};
constexpr Stem kStems[] = {{kChipFm, "fm"}, {kChipPsg, "psg"}, {kChipOpll, "opll"}};
constexpr uint32_t kAllChips = kChipFm | kChipPsg | kChipOpll;

// How many pairs the song will play with this loop limit, for the progress bar only.
uint64_t expectedPairs(const SongFacts& facts, uint32_t loops) {
    // A song that does not loop plays its frames once, whatever the loop limit.
    if (!facts.loops) {
        return uint64_t{facts.frameCount} * kFramePairs;
    }
    if (loops == 0) {
        // With no loop limit the song has no end to estimate, and 0 makes the bar show only the
        // time.
        return 0;
    }
    // With 1000 frames, a loop from frame 400 and two loops, this is 1000 + 600 + 599 = 2199
    // frames, or 1616265 pairs.
    const uint64_t section = facts.frameCount - facts.loopFrame;
    return (facts.frameCount + (loops - 1) * section + kFadeFrames) * kFramePairs;
}

// The stream keeps a raw pointer taken from the song, so song is declared first and destroyed
// last. Moving a Track moves only the owning pointers, which leaves that pointer valid.
struct Track {
    std::unique_ptr<Song> song;
    std::unique_ptr<PcmStream> stream;
    std::unique_ptr<PcmOutput> output;
    std::string path;
};

}  // namespace

void reportError(const std::string& name, const std::string& reason) {
    std::fprintf(stderr, "quorv-render: %s: %s\n", name.c_str(), reason.c_str());
}

// An empty path selects the bytes in memory. If stat fails, the error is left for openFile to
// report.
std::unique_ptr<Song> SongSource::open(std::string* error) const {
    OpenError openError = OpenError::None;
    int systemError = 0;
    struct stat st {};
    if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        // Reading a directory as a file fails with misleading reasons; say what it is.
        *error = describeOpenError(OpenError::CannotOpen, EISDIR);
        return nullptr;
    }
    std::unique_ptr<Song> song = path.empty() ? Song::openMemory(memory.data(), memory.size(), &openError)
                                              : Song::openFile(path, &openError, &systemError);
    if (!song) {
        *error = describeOpenError(openError, systemError);
    }
    return song;
}

// Returns fewer bytes for a short source, and none when the file cannot be read.
std::vector<uint8_t> SongSource::head() const {
    if (path.empty()) {
        return {memory.begin(), memory.begin() + static_cast<std::ptrdiff_t>(std::min(memory.size(), kHeaderBytes))};
    }
    std::vector<uint8_t> bytes(kHeaderBytes);
    std::ifstream file(path, std::ios::binary);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(file.gcount()));
    return bytes;
}

std::string RenderJob::stemPath(const std::string& output, const char* chip) {
    const size_t slash = output.find_last_of('/');
    size_t dot = output.find_last_of('.');
    // A dot in a directory name or at the start of the file name is no extension: "out.d/song"
    // becomes "out.d/song.fm.wav". Without a slash, slash + 1 wraps to 0, so a leading dot is
    // caught there too.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1) {
        return output + "." + chip + ".wav";  // an output without extension is WAV, and so are its stems
    }
    return output.substr(0, dot) + "." + chip + output.substr(dot);
}

std::optional<SongInfo> RenderJob::info(const SongSource& source) {
    std::string error;
    std::unique_ptr<Song> song = source.open(&error);
    if (!song) {
        reportError(source.name, error);
        return std::nullopt;
    }
    const std::vector<uint8_t> head = source.head();
    return SongInfo::make(source.name, song->facts(), head.data(), head.size());
}

bool RenderJob::run(const SongSource& source, const std::string& outputPath) {
    std::vector<Track> tracks;
    // mutes and paths run in parallel, with the mix at index 0.
    std::vector<uint32_t> mutes = {options_.muted};
    std::vector<std::string> paths = {outputPath};
    if (options_.stems) {
        for (const Stem& stem : kStems) {
            if (!(options_.muted & stem.chip)) {
                // A stem mutes every chip but its own. If the user muted PSG, the FM stem mutes
                // PSG and OPLL, and no PSG stem is made.
                mutes.push_back(kAllChips & ~stem.chip);
                paths.push_back(stemPath(outputPath, stem.name));
            }
        }
    }
    // Check every output name before anything is opened, so that a bad one leaves no files.
    for (const std::string& path : paths) {
        PcmOutput::Kind kind{};
        std::string error;
        if (!PcmOutput::kindFor(path, &kind, &error)) {
            reportError(path, error);
            return false;
        }
    }
    uint32_t reachedMs = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        Track track;
        std::string error;
        track.song = source.open(&error);
        if (!track.song) {
            reportError(source.name, error);
            return false;
        }
        track.song->setLoopLimit(options_.loops);
        track.song->setMuted(mutes[i]);
        track.song->setClamp(options_.clamp);
        if (options_.startMs) {
            reachedMs = track.song->seekMs(*options_.startMs);
        }
        track.stream = std::make_unique<PcmStream>(*track.song, options_.durationPairs, options_.blockBytes);
        track.path = paths[i];
        tracks.push_back(std::move(track));
    }
    // Outputs are opened only after every song has opened and sought, so a bad source touches no
    // output file.
    for (Track& track : tracks) {
        std::string error;
        track.output = PcmOutput::open(track.path, &error);
        if (!track.output) {
            reportError(track.path, error);
            return false;  // outputs opened so far are removed as their tracks go
        }
    }
    if (options_.startMs && !options_.quiet) {
        std::fprintf(stderr, "%s: starting at %s (the seek reached %u ms)\n", source.name.c_str(),
                     SongInfo::clock(reachedMs).c_str(), reachedMs);
    }

    const SongFacts& facts = tracks[0].song->facts();
    uint64_t total = expectedPairs(facts, options_.loops);
    // Widened before multiplying, as milliseconds times 44100 soon exceeds 32 bits; 1500 ms is
    // 66150 pairs.
    const uint64_t skipped = uint64_t{reachedMs} * 44100 / 1000;
    total = total > skipped ? total - skipped : 0;
    // A requested duration also serves as the total when the song's own length is unknown.
    if (options_.durationPairs && (total == 0 || *options_.durationPairs < total)) {
        total = *options_.durationPairs;
    }
    ProgressBar progress(source.name, total, !options_.quiet && isatty(STDERR_FILENO));

    std::vector<uint8_t> block(options_.blockBytes);
    // Every track reads the same block size, which is also the largestRead its stream was built
    // with, so the outputs advance together. A song filling its last block exactly takes one more
    // round that reads 0 bytes.
    for (;;) {
        size_t produced = 0;
        for (size_t i = 0; i < tracks.size(); ++i) {
            const size_t got = tracks[i].stream->read(block.data(), block.size());
            if (i == 0) produced = got;
            if (!tracks[i].output->write(block.data(), got)) {
                // Ends the progress line first, so that the error starts on a line of its own.
                progress.finish(tracks[0].stream->bytesRead() / 4);
                reportError(tracks[i].path, tracks[i].output->error());
                return false;
            }
        }
        progress.update(tracks[0].stream->bytesRead() / 4);
        if (produced < block.size()) {
            break;
        }
    }
    progress.finish(tracks[0].stream->bytesRead() / 4);
    bool ok = true;
    // Goes on after a failure, so the remaining outputs are still flushed and closed; one failure
    // is enough to return false.
    for (Track& track : tracks) {
        if (!track.output->finish()) {
            reportError(track.path, track.output->error());
            ok = false;
        }
    }
    return ok;
}

}  // namespace quorv
