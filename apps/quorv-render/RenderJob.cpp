/*
 * Renders one song to its output and, when asked, to one more output per chip or voice. run()
 * lists the outputs, checks their names, opens a separate Playback for each with its own mutes,
 * and only then opens the files; its loop reads a block from each PcmStream and writes it to that
 * track's PcmOutput, and finish() completes them. Track 0 is the mix: its length, position and end
 * of stream drive the reports and the loop. Playback::open() also serves info(), so both apply the
 * same loop, fade and range options.
 */
#include "quorv-render/RenderJob.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "quorv-render/PcmStream.hpp"
#include "quorv-render/SoundNames.hpp"

namespace quorv {

namespace {

constexpr uint64_t kPairsPerSecond = QUORV_RATE;
constexpr auto kReportEvery = std::chrono::milliseconds(50);
// A minute of audio: a step of an exact seek takes about a fifth of a second.
constexpr uint64_t kSeekStepPairs = 60 * kPairsPerSecond;

// One bit per voice: 4 voices give binary 1111. The shift needs fewer than 32 voices.
uint32_t allVoices() { return (1u << quorv_voice_count()) - 1; }

std::string clockOf(uint64_t pairs) { return SongInfo::clock(pairs * 1000 / kPairsPerSecond); }

struct Stem {
    std::string path;
    uint32_t mutedChips;
    uint32_t mutedVoices;
};

// stream keeps a bare pointer to playback's song, so playback is declared first and destroyed
// after it.
struct Track {
    Playback playback;
    std::unique_ptr<PcmStream> stream;
    std::unique_ptr<PcmOutput> output;
    std::string path;
};

// Comparing device and inode also catches links and different spellings of one path; an output
// that does not exist yet is no match.
bool sameFile(const std::string& a, const std::string& b) {
    struct stat first {};
    struct stat second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace

std::string errorLine(const std::string& name, const std::string& reason) {
    return "quorv-render: " + name + ": " + reason;
}

std::string encoderName() {
    return std::string("quorv-render " QUORV_RENDER_VERSION " (libquorv ") + quorv_version() + ")";
}

// Opens the song, applies the options and works out where it starts and how many pairs to render.
// With seek false the start is only computed, which is enough for a caller that needs the length
// but no audio. On failure *error says why.
std::optional<Playback> Playback::open(const SongSource& source, const RenderOptions& options,
                                       uint32_t mutedChips, uint32_t mutedVoices, std::string* error,
                                       std::string* note, bool seek) {
    Playback p;
    p.song = source.open(error);
    quorv_song* song = p.song.get();
    if (song == nullptr) {
        return std::nullopt;
    }
    quorv_set_loops(song, options.loops);
    quorv_set_clamp(song, options.wrap ? 0 : 1);
    quorv_set_chip_mute(song, mutedChips);
    quorv_set_voice_mute(song, mutedVoices);
    quorv_set_fade(song, options.fadeMs);
    quorv_set_fade_delay(song, options.fadeDelayMs);
    // Asked after the loop count is set, since looping without end is what makes it QUORV_ENDLESS.
    const uint64_t length = quorv_length_pairs(song);
    if (length == QUORV_ENDLESS && !options.durationPairs && !options.play && !options.info) {
        *error = "loops without end (--loops 0): give --duration as well";
        return std::nullopt;
    }
    const uint64_t start = options.startPairs.value_or(0);
    if (start > 0) {
        if (length != QUORV_ENDLESS && start >= length) {
            *error = "--start " + clockOf(start) + " is past the song's end (" + clockOf(length) + ")";
            return std::nullopt;
        }
        if (seek) {
            if (!options.fastSeek) {
                // An exact seek synthesises what it skips and goes on from where it is, so a long
                // one goes in steps that a signal can stop.
                for (uint64_t at = kSeekStepPairs; at < start; at += kSeekStepPairs) {
                    // Asked before each one-minute step. A start at 150 s seeks to 60 s and 120 s
                    // here, and the call after the loop goes on to 150 s and records where it
                    // landed; a start within the first minute takes no steps.
                    if (interrupted()) {
                        *error = "interrupted while seeking";
                        return std::nullopt;
                    }
                    quorv_seek_pairs(song, at, QUORV_SEEK_EXACT, nullptr);
                }
            }
            quorv_seek_pairs(song, start, options.fastSeek ? QUORV_SEEK_FAST : QUORV_SEEK_EXACT,
                             &p.reachedPairs);
            *note =
                "starting at " + clockOf(p.reachedPairs) + " (pair " + std::to_string(p.reachedPairs) + ")";
            if (p.reachedPairs != start) {
                *note += ", where the seek landed for " + clockOf(start);
            }
            if (options.fastSeek) {
                *note += ", by the fast seek: the audio is not the whole render's";
            }
        } else {
            p.reachedPairs = start;  // where an exact seek lands; a fast one lands on a frame near it
        }
    }
    // QUORV_ENDLESS is a marker, not a count, so nothing is subtracted from it. Otherwise a 100 s
    // song reached at 30 s leaves 70 s, and the min gives 0 rather than a wrapped value if the
    // seek landed past the end.
    p.totalPairs = length == QUORV_ENDLESS ? length : length - std::min(length, p.reachedPairs);
    if (options.durationPairs) {
        p.totalPairs = std::min(p.totalPairs, *options.durationPairs);
    }
    return p;
}

std::string RenderJob::stemPath(const std::string& output, const char* stem) {
    const size_t slash = output.find_last_of('/');
    const size_t dot = output.find_last_of('.');
    // Without a slash, slash + 1 wraps to 0, so a leading dot is not taken for an extension there
    // either. For a stem named dac, out/a.flac becomes out/a.dac.flac, v1.2/a becomes
    // v1.2/a.dac.wav and .raw becomes .raw.dac.wav.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == slash + 1) {
        return output + "." + stem + ".wav";  // an output without extension is WAV, and so are its stems
    }
    return output.substr(0, dot) + "." + stem + output.substr(dot);
}

std::string unplayedNote(const quorv_song* song) {
    const std::vector<UnplayedChip> chips = UnplayedChip::of(song);
    return chips.empty() ? "" : "not played: " + UnplayedChip::list(chips);
}

OutputTags RenderJob::outputTags(const SongTexts& tags) {
    OutputTags out;
    out.title = tags.title;
    out.album = tags.game;
    out.artist = tags.publisher;  // a GD3 tag's author; GYM rippers put the composers there too
    out.comment = tags.comment;
    out.date = tags.date;
    // The texts no output field holds go into the comment. A GD3 tag's logger is both its emulator
    // and its dumper, so it is said once.
    using Line = std::pair<const char*, const std::string*>;
    const std::vector<Line> lines =
        tags.vgm ? std::vector<Line>{{"System: ", &tags.system}, {"Logged by: ", &tags.dumper}}
                 : std::vector<Line>{{"Emulator: ", &tags.emulator}, {"Dumped by: ", &tags.dumper}};
    for (const auto& [label, text] : lines) {
        if (text->empty()) continue;
        if (!out.comment.empty()) out.comment.push_back('\n');
        out.comment.append(label).append(*text);
    }
    out.encoder = encoderName();
    return out;
}

std::optional<SongInfo> RenderJob::info(const SongSource& source, std::string* error) const {
    std::string note;
    // An exact seek lands where it is asked, so only the fast one needs to be made.
    std::optional<Playback> p = Playback::open(source, options_, 0, 0, error, &note, options_.fastSeek);
    if (!p) {
        return std::nullopt;
    }
    SongInfo info = SongInfo::make(source.name, p->song.get());
    info.rate = options_.rate;
    info.lengthPairs =
        p->totalPairs == QUORV_ENDLESS ? QUORV_ENDLESS : PcmOutput::pairsAt(p->totalPairs, options_.rate);
    return info;
}

RenderJob::Outcome RenderJob::run(const SongSource& source, const std::string& outputPath,
                                  RenderReport& report) {
    // Done before the song is opened, so a skipped one costs no load; standard output is never
    // taken as existing.
    if (options_.noClobber && outputPath != "-" && access(outputPath.c_str(), F_OK) == 0) {
        if (!options_.quiet) report.message(source.name + ": skipped: " + outputPath + " exists");
        return Outcome::Skipped;
    }
    std::string error;
    std::string note;
    std::optional<Playback> mix =
        Playback::open(source, options_, options_.mutedChips, options_.mutedVoices, &error, &note);
    if (!mix) {
        // Playback::open() also fails when a signal stops a long seek, and that is no error to
        // report.
        if (interrupted()) return Outcome::Interrupted;
        report.message(errorLine(source.name, error));
        return Outcome::Failed;
    }
    quorv_song* song = mix->song.get();
    // The mix comes first and keeps that place in tracks, since index 0 is what the code below
    // reads for progress.
    std::vector<Stem> stems = {{outputPath, options_.mutedChips, options_.mutedVoices}};
    if (options_.stems == StemKind::Chips) {
        uint32_t allChips = 0;
        for (uint32_t chip : chipBits()) allChips |= chip;
        for (uint32_t chip : chipBits()) {
            // Chips the song does not use or the options mute get no file. If the chip bits were
            // 1, 2 and 4, the stem of chip 2 would mute 5 and keep the voice mutes from the
            // options.
            if ((quorv_chips(song) & chip) && !(options_.mutedChips & chip)) {
                stems.push_back(
                    {stemPath(outputPath, quorv_chip_name(chip)), allChips & ~chip, options_.mutedVoices});
            }
        }
    } else if (options_.stems == StemKind::Voices) {
        for (int v = 0; v < quorv_voice_count(); ++v) {
            const uint32_t bit = 1u << v;
            if ((quorv_voices_used(song) & bit) && !(options_.mutedVoices & bit) &&
                !(options_.mutedChips & quorv_voice_chip(v))) {
                // All other voices are muted here, so the chip mask can stay 0.
                stems.push_back({stemPath(outputPath, quorv_voice_name(v)), 0, allVoices() & ~bit});
            }
        }
    }
    // Check every output name before anything is opened, so that a bad one leaves no files.
    const OutputFormat format{options_.rate, options_.bits, options_.floatSamples};
    for (const Stem& stem : stems) {
        // Opening an output truncates a regular file, which would destroy the song, so this has to
        // come before any PcmOutput::open().
        if (!source.path.empty() && stem.path != "-" && sameFile(stem.path, source.path)) {
            report.message(
                errorLine(source.name, "will not overwrite the song with its own output " + stem.path));
            return Outcome::Failed;
        }
        PcmOutput::Kind kind{};
        if (!PcmOutput::kindFor(stem.path, format, &kind, &error)) {
            report.message(errorLine(stem.path, error));
            return Outcome::Failed;
        }
    }
    std::vector<Track> tracks;
    for (size_t i = 0; i < stems.size(); ++i) {
        Track track;
        if (i == 0) {
            // The bare song pointer taken from mix is used again below, so tracks[0] has to keep
            // the same song alive.
            track.playback = std::move(*mix);
        } else {
            // Each track has a song of its own because mutes are set per song and rendering moves
            // its position. The mix's note is the one shown.
            std::string ignored;
            std::optional<Playback> p =
                Playback::open(source, options_, stems[i].mutedChips, stems[i].mutedVoices, &error, &ignored);
            if (!p) {
                if (interrupted()) return Outcome::Interrupted;
                report.message(errorLine(source.name, error));
                return Outcome::Failed;
            }
            track.playback = std::move(*p);
        }
        const Playback& p = track.playback;
        const auto limit =
            p.totalPairs == QUORV_ENDLESS ? std::nullopt : std::optional<uint64_t>(p.totalPairs);
        track.stream = std::make_unique<PcmStream>(p.song.get(), limit, options_.blockBytes);
        track.path = stems[i].path;
        tracks.push_back(std::move(track));
    }
    const OutputTags tags = outputTags(SongTexts::of(tracks[0].playback.song.get()));
    // Files are opened once all the songs are, so a song that fails to open or an interrupted seek
    // leaves no output behind.
    for (Track& track : tracks) {
        track.output = PcmOutput::open(track.path, format, tags, &error);
        if (!track.output) {
            report.message(errorLine(track.path, error));
            return Outcome::Failed;  // outputs opened so far are removed as their tracks go
        }
    }
    if (!options_.quiet) {
        for (const std::string& line : {note, unplayedNote(song)}) {
            if (!line.empty()) report.message(source.name + ": " + line);
        }
    }

    const uint64_t total = tracks[0].playback.totalPairs;
    report.started(total == QUORV_ENDLESS ? 0 : total);
    auto lastReport = std::chrono::steady_clock::now();
    std::vector<uint8_t> block(options_.blockBytes);
    for (;;) {
        if (interrupted()) {
            for (Track& track : tracks) track.output->discard();
            report.progressed(tracks[0].stream->bytesRead() / 4);
            return Outcome::Interrupted;
        }
        size_t produced = 0;
        for (size_t i = 0; i < tracks.size(); ++i) {
            const size_t got = tracks[i].stream->read(block.data(), block.size());
            if (i == 0) produced = got;
            if (!tracks[i].output->write(block.data(), got)) {
                report.progressed(tracks[0].stream->bytesRead() / 4);
                report.message(errorLine(tracks[i].path, tracks[i].output->error()));
                return Outcome::Failed;
            }
        }
        // A short read of the mix ends the loop. A song of exactly two blocks takes a third pass
        // that reads 0 bytes, and blockBytes must be above zero, as an empty block never reads
        // short.
        if (produced < block.size()) {
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - lastReport >= kReportEvery) {
            lastReport = now;
            report.progressed(tracks[0].stream->bytesRead() / 4);
        }
    }
    Outcome outcome = Outcome::Done;
    for (Track& track : tracks) {
        // A failed finish() does not stop the loop, so the other outputs are still completed and
        // each failure is named.
        if (!track.output->finish()) {
            report.message(errorLine(track.path, track.output->error()));
            outcome = Outcome::Failed;
        }
    }
    // The render loop skips reports that come too soon, so the last position is sent here, before
    // the caller ends the song.
    report.progressed(tracks[0].stream->bytesRead() / 4);
    return outcome;
}

}  // namespace quorv
