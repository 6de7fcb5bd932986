// quorv-tool: looks after collections of GYM songs through the library's C API: finds the loops
// of songs recorded past them and writes them looped and trimmed, sets their texts, packs and
// unpacks them. See --help and quorv-tool(1).
#include <poll.h>
#include <quorv/quorv.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "quorv-tool/SongCommands.hpp"
#include "quorv-tool/ToolOptions.hpp"

namespace {

using quorv::SongOutcome;
using quorv::ToolOptions;

// stat follows symbolic links, so a link to a folder counts as one. A missing path, or one that
// cannot be examined, gives false.
bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "a/b.gym" gives "b.gym"; a path without a slash comes back whole.
std::string nameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Where each song is written ("" for none): itself, OUT, or OUT/its name for several songs.
bool planTargets(const ToolOptions& options, std::vector<std::string>* targets, std::string* error) {
    const bool several = options.songs.size() > 1;
    if (!options.output.empty() && several && !isFolder(options.output)) {
        *error = "--write needs an existing folder for several songs";
        return false;
    }
    // Clashes are found before any song is processed: with the folder "out", "a/x.gym" and
    // "b/x.gym" would both go to "out/x.gym". Naming a song twice with --in-place is refused for
    // the same reason.
    std::set<std::string> taken;
    for (const std::string& song : options.songs) {
        std::string target;
        if (options.inPlace) {
            target = song;
        } else if (!options.output.empty()) {
            // A single song also goes inside OUT when OUT is an existing folder; otherwise OUT is
            // the file itself.
            target =
                several || isFolder(options.output) ? options.output + "/" + nameOf(song) : options.output;
        }
        if (!target.empty() && !taken.insert(target).second) {
            *error = "two songs would be written to " + target;
            return false;
        }
        // Pushed even when empty, so that targets[i] always belongs to songs[i].
        targets->push_back(target);
    }
    return true;
}

// Standard output is flushed before the errors are written, so a song's report comes ahead of its
// errors when both streams go to the same place.
void emit(const SongOutcome& outcome) {
    std::fputs(outcome.report.c_str(), stdout);
    std::fflush(stdout);
    std::fputs(outcome.errors.c_str(), stderr);
}

// A worker's outcome as it travels down its pipe: the status byte, the report, a zero byte, the
// errors.
std::string encode(const SongOutcome& outcome) {
    // The report must not contain a zero byte, because decode() splits at the first one.
    return std::string(1, static_cast<char>('0' + outcome.status)) + outcome.report + '\0' + outcome.errors;
}

// For the bytes "0ok", newline, zero, the split is at 4 and the report is the 3 bytes from
// position 1. Without a zero byte the worker did not deliver its report, which counts as a failed
// song.
SongOutcome decode(const std::string& bytes, const std::string& song) {
    SongOutcome outcome;
    const size_t split = bytes.find('\0');
    if (bytes.empty() || split == std::string::npos) {
        outcome.errors = song + ": the worker ended without a result\n";
        outcome.status = 1;
        return outcome;
    }
    outcome.status = bytes[0] == '0' ? 0 : 1;
    outcome.report = bytes.substr(1, split - 1);
    outcome.errors = bytes.substr(split + 1);
    return outcome;
}

// Each song in a worker process, up to `jobs` at once; outcomes are printed in the songs' order.
int runWorkers(const ToolOptions& options, const std::vector<std::string>& targets) {
    // One entry for each song, at the song's index. done means that no more bytes will come,
    // whether the worker ended or could not be started.
    struct Worker {
        pid_t pid = -1;
        int pipe = -1;
        std::string bytes;
        bool done = false;
    };
    const size_t count = options.songs.size();
    std::vector<Worker> workers(count);
    // printed never passes next, and next never passes count; running counts the workers whose
    // pipe is still open.
    size_t next = 0, printed = 0, running = 0;
    int status = 0;
    while (printed < count) {
        while (next < count && running < options.jobs) {
            int fds[2];
            if (::pipe(fds) != 0) {
                // Done with no bytes: decode() turns this into a failed song, and the other songs
                // go on.
                workers[next].done = true;
                workers[next].bytes.clear();
                ++next;
                continue;
            }
            // fork copies stdio's buffer, so it is emptied first; otherwise the same waiting text
            // would exist in both processes.
            std::fflush(stdout);
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(fds[0]);
                const std::string out =
                    encode(quorv::runSongCommand(options, options.songs[next], targets[next]));
                size_t at = 0;
                // A pipe may take only part of the data, so the rest is offered again. The child
                // then leaves by _exit, which skips the exit handlers and stdio buffers it shares
                // with the parent.
                while (at < out.size()) {
                    const ssize_t n = ::write(fds[1], out.data() + at, out.size() - at);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) break;
                    at += static_cast<size_t>(n);
                }
                ::_exit(0);
            }
            ::close(fds[1]);
            // The write end is closed in the parent first, before another fork can copy it: while
            // any copy stayed open, read would not report the end of this worker's data.
            if (pid < 0) {
                ::close(fds[0]);
                workers[next].done = true;
            } else {
                workers[next].pid = pid;
                workers[next].pipe = fds[0];
                ++running;
            }
            ++next;
        }
        // Read what the running workers send until one ends.
        std::vector<pollfd> polls;
        // Finished workers are left out of polls, so owners[k] gives the worker that polls[k]
        // belongs to.
        std::vector<size_t> owners;
        for (size_t i = 0; i < next; ++i) {
            if (!workers[i].done && workers[i].pipe >= 0) {
                polls.push_back({workers[i].pipe, POLLIN, 0});
                owners.push_back(i);
            }
        }
        // All open pipes are read, not just the one whose song is printed next, because a worker
        // facing a full pipe would stop and wait. An interrupted poll simply leads to another
        // round.
        if (!polls.empty() && ::poll(polls.data(), polls.size(), -1) > 0) {
            for (size_t k = 0; k < polls.size(); ++k) {
                if (polls[k].revents == 0) continue;
                Worker& w = workers[owners[k]];
                char buffer[4096];
                const ssize_t n = ::read(w.pipe, buffer, sizeof buffer);
                if (n > 0) {
                    w.bytes.append(buffer, static_cast<size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    ::close(w.pipe);
                    w.pipe = -1;
                    int wait = 0;
                    // Collects the ended child so that it does not stay behind as a zombie. Its
                    // exit status is not used; decode() judges by the bytes.
                    while (::waitpid(w.pid, &wait, 0) < 0 && errno == EINTR) {
                    }
                    w.done = true;
                    --running;
                }
            }
        }
        // If the second song ends before the first, its outcome waits here until the first has
        // been printed.
        while (printed < next && workers[printed].done) {
            const SongOutcome outcome = decode(workers[printed].bytes, options.songs[printed]);
            emit(outcome);
            status = std::max(status, outcome.status);
            ++printed;
        }
    }
    return status;
}

}  // namespace

// Returns 2 for a bad command line or clashing targets, 1 if any song or the output failed, and 0
// otherwise.
int main(int argc, char** argv) {
    // A file size limit makes a write fail (EFBIG) instead of ending the program mid-file.
    ::signal(SIGXFSZ, SIG_IGN);
    std::string error;
    const auto options = quorv::parseToolOptions(argc, argv, &error);
    if (!options) {
        std::fprintf(stderr, "quorv-tool: %s\n%s", error.c_str(), quorv::toolUsage());
        return 2;
    }
    if (options->help) {
        std::fputs(quorv::toolUsage(), stdout);
        return 0;
    }
    if (options->version) {
        std::printf("quorv-tool %s (libquorv %s)\n", QUORV_TOOL_VERSION, quorv_version());
        return 0;
    }
    std::vector<std::string> targets;
    if (!planTargets(*options, &targets, &error)) {
        std::fprintf(stderr, "quorv-tool: %s\n", error.c_str());
        return 2;
    }
    int status = 0;
    if (options->jobs > 1 && options->songs.size() > 1) {
        status = runWorkers(*options, targets);
    } else {
        for (size_t i = 0; i < options->songs.size(); ++i) {
            const SongOutcome outcome = quorv::runSongCommand(*options, options->songs[i], targets[i]);
            emit(outcome);
            status = std::max(status, outcome.status);
        }
    }
    // Buffered text may fail to reach a full disk only at this flush; ferror also catches an
    // earlier failed write.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "quorv-tool: cannot write to standard output\n");
        status = 1;
    }
    return status;
}
