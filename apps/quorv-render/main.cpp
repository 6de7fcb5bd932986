// quorv-render: renders GYM, VGM and VGZ songs to audio files through the library's C API, plays
// them, prints their facts, and renders the embedded demo tune when given no song. See --help and
// quorv-render(1).
#include <quorv/quorv.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "quorv-render/BatchRunner.hpp"
#include "quorv-render/BenchmarkMode.hpp"
#include "quorv-render/EmbeddedDemo.hpp"
#include "quorv-render/OutputNames.hpp"
#include "quorv-render/RenderJob.hpp"
#include "quorv-render/RenderOptions.hpp"
#include "quorv-render/SoundOutput.hpp"

namespace {

using quorv::errorLine;

void printError(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// Text goes out as each song is read, while JSON objects are gathered first because the array's
// commas and closing bracket depend on how many there are. A song that cannot be read gets its
// error line and sets the status to 1, and the songs after it are still printed.
int printInfo(const quorv::RenderOptions& options, const std::vector<quorv::SongSource>& sources) {
    quorv::RenderJob job(options);
    int status = 0;
    std::vector<std::string> objects;
    for (const quorv::SongSource& source : sources) {
        std::string error;
        const auto info = job.info(source, &error);
        if (!info) {
            printError(errorLine(source.name, error));
            status = 1;
            continue;
        }
        if (options.json) {
            objects.push_back(info->json());
        } else {
            std::fputs(info->text().c_str(), stdout);
        }
    }
    if (options.json) {
        std::string out = "[";
        // Two objects A and B give "[", then A and B on indented lines with a comma between, then
        // "]". With no objects the result is "[]", which is still valid JSON when no song could be
        // read.
        for (size_t i = 0; i < objects.size(); ++i) {
            out += (i == 0 ? "\n  " : ",\n  ") + objects[i];
        }
        out += objects.empty() ? "]\n" : "\n]\n";
        std::fputs(out.c_str(), stdout);
    }
    // Output is buffered, so a full disk may show only at the flush; ferror also catches a write
    // that failed earlier.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        printError(errorLine("standard output", "cannot write"));
        status = 1;
    }
    return status;
}

// The outputs of a batch; a song whose output cannot be named, or collides with an earlier
// song's, gets its error line and sets *status.
void planOutputs(const quorv::RenderOptions& options, const std::vector<quorv::SongSource>& sources,
                 std::vector<quorv::BatchItem>* items, int* status) {
    std::set<std::string> taken;
    for (size_t i = 0; i < sources.size(); ++i) {
        const quorv::SongSource& source = sources[i];
        std::string file = source.baseName() + ".wav";
        // Only a template needs the song's texts. Without one the song is not opened here, and an
        // unreadable song goes on into the batch.
        if (!options.nameTemplate.empty()) {
            std::string error;
            quorv::SongHandle song = source.open(&error);
            if (!song) {
                printError(errorLine(source.name, error));
                *status = 1;
                continue;
            }
            // The index and the total count all the songs given, so a song skipped above does not
            // shift the place of those after it.
            file = quorv::fillNameTemplate(options.nameTemplate, quorv::SongTexts::of(song.get()),
                                           source.baseName(), i, sources.size());
        }
        const std::string output =
            options.output.empty() ? quorv::joinPath(options.directory, file) : options.output;
        // The insert reports false for a name already in the set: two songs with the base name
        // "intro" and no template both ask for intro.wav, and the first keeps it. Standard output
        // is exempt and never enters the set.
        if (output != "-" && !taken.insert(output).second) {
            printError(errorLine(source.name, "an earlier song of this batch already renders to " + output));
            *status = 1;
            continue;
        }
        items->push_back({source, output});
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const quorv::RenderOptions::Result parsed = quorv::RenderOptions::parse(args);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "quorv-render: %s\nTry 'quorv-render --help'.\n", parsed.error.c_str());
        // Status 2 marks a wrong command line; failures further down return 1.
        return 2;
    }
    const quorv::RenderOptions& options = parsed.options;
    if (options.help) {
        std::fputs(quorv::RenderOptions::helpText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("quorv-render %s\nlibquorv %s\n", QUORV_RENDER_VERSION, quorv_version());
        return 0;
    }
    quorv::installInterruptHandlers();

    // Declared outside the loop so that the bytes read outlive it.
    std::vector<uint8_t> standardInput;
    std::vector<quorv::SongSource> sources;
    if (options.songs.empty()) {
        sources.push_back({"demo", "", quorv::embeddedDemoSong()});
    }
    for (const std::string& song : options.songs) {
        if (song == "-") {
            std::string error;
            if (!quorv::SongSource::readStandardInput(&standardInput, &error)) {
                printError(errorLine("standard input", error));
                return 1;
            }
            sources.push_back({"-", "", standardInput});
        } else {
            sources.push_back({song, song, {}});
        }
    }

    // The first of benchmark, info and play that is set wins, and each returns here, before the
    // checks on the output below.
    if (options.benchmark) {
        return quorv::runBenchmark(sources, options);
    }
    if (options.info) {
        return printInfo(options, sources);
    }
    if (options.play) {
        return quorv::playSongs(sources, options);
    }
    if (options.output == "-" && ::isatty(STDOUT_FILENO)) {
        printError(
            "quorv-render: will not write audio to a terminal: redirect standard output or use -o FILE");
        return 1;
    }
    if (!options.directory.empty()) {
        std::error_code failure;
        // create_directories also returns false when the directory is there already, so only the
        // error code tells a real failure from that.
        if (options.makeDirectory && !std::filesystem::create_directories(options.directory, failure) &&
            failure) {
            printError(errorLine(options.directory, "cannot create the directory: " + failure.message()));
            return 1;
        }
        if (!std::filesystem::is_directory(options.directory, failure)) {
            printError(errorLine(options.directory, "no such directory (--mkdir creates it)"));
            return 1;
        }
    }
    int status = 0;
    std::vector<quorv::BatchItem> items;
    planOutputs(options, sources, &items, &status);
    using Mode = quorv::ProgressBoard::Mode;
    // Quiet wins over the rest; otherwise a terminal and a redirected standard error get different
    // modes.
    const Mode mode = options.quiet ? Mode::Silent : ::isatty(STDERR_FILENO) ? Mode::Lines : Mode::Summaries;
    quorv::ProgressBoard board(mode, items.size());
    const int rendered = quorv::runBatch(items, options, board);
    // The batch's own status comes first. If one song of three has a colliding name, the other two
    // still render, and a batch status of 0 then gives way to the 1 set while planning.
    return rendered != 0 ? rendered : status;
}
