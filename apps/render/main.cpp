// quorv-render: renders GYM songs to audio files through the player's C++ interface, prints
// their facts, and plays the embedded demo tune when given no song. See --help.
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "render/BenchmarkMode.hpp"
#include "render/EmbeddedDemo.hpp"
#include "render/RenderJob.hpp"
#include "render/RenderOptions.hpp"

namespace {

// "music/song.gym" -> "song".
std::string baseName(const std::string& path) {
    // Only a dot after the first character starts an extension: "a/.gym" keeps ".gym" and
    // "b.tar.gym" gives "b.tar". The slash is cut first so that a dot in a folder name doesn't
    // count.
    const size_t slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos && dot > 0) {
        name.resize(dot);
    }
    return name.empty() ? "song" : name;
}

// -o is returned as it stands, "-" included. RenderOptions::parse has already refused -o with -d
// and, when rendering, -o with several songs, so the order of the tests hides nothing.
std::string outputFor(const quorv::RenderOptions& options, const std::string& name) {
    if (!options.output.empty()) {
        return options.output;
    }
    const std::string file = name + ".wav";
    if (options.directory.empty()) {
        return file;
    }
    return options.directory.back() == '/' ? options.directory + file : options.directory + "/" + file;
}

// Text goes out song by song, while JSON objects are gathered so that the output is one array. A
// song for which the job gives no info is left out, and the status becomes 1.
int printInfo(quorv::RenderJob& job, const std::vector<quorv::SongSource>& sources, bool json) {
    int status = 0;
    std::vector<std::string> objects;
    for (const quorv::SongSource& source : sources) {
        const auto info = job.info(source);
        if (!info) {
            status = 1;
            continue;
        }
        if (json) {
            objects.push_back(info->json());
        } else {
            std::fputs(info->text().c_str(), stdout);
        }
    }
    if (json) {
        std::string out = "[";
        for (size_t i = 0; i < objects.size(); ++i) {
            out += (i == 0 ? "\n  " : ",\n  ") + objects[i];
        }
        out += objects.empty() ? "]\n" : "\n]\n";
        std::fputs(out.c_str(), stdout);
    }
    // Output may still sit in the stdio buffer; flushing here lets a full disk show up in the exit
    // status.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        quorv::reportError("standard output", "cannot write");
        status = 1;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const quorv::RenderOptions::Result parsed = quorv::RenderOptions::parse(args);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "quorv-render: %s\nTry 'quorv-render --help'.\n", parsed.error.c_str());
        return 2;
    }
    const quorv::RenderOptions& options = parsed.options;
    if (options.help) {
        std::fputs(quorv::RenderOptions::helpText(), stdout);
        return 0;
    }

    std::vector<quorv::SongSource> sources;
    if (options.songs.empty()) {
        sources.push_back({"demo", "", quorv::embeddedDemoSong()});
    }
    for (const std::string& song : options.songs) {
        sources.push_back({song, song, {}});
    }

    // Tested before --info, so --benchmark wins when both are given.
    if (options.benchmark) {
        return quorv::runBenchmark(sources, options);
    }
    quorv::RenderJob job(options);
    if (options.info) {
        return printInfo(job, sources, options.json);
    }
    int status = 0;
    std::set<std::string> taken;
    for (const quorv::SongSource& source : sources) {
        const std::string output = outputFor(options, baseName(source.name));
        // Songs from different folders can share a name: "a/x.gym" and "b/x.gym" both lead to
        // x.wav, and the second is skipped so that it doesn't replace the first. The name is taken
        // before the render runs, so it stays taken even if that render fails.
        if (output != "-" && !taken.insert(output).second) {
            quorv::reportError(source.name, "an earlier song of this batch already renders to " + output);
            status = 1;
            continue;
        }
        if (!job.run(source, output)) {
            status = 1;
        }
    }
    return status;
}
