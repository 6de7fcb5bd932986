/*
 * Renders a list of songs, either one after another in this process or with one forked worker for
 * each song. The parent's loop tops up the workers, waits up to 100 ms on their pipes, cuts what
 * arrives into lines for the progress board, and collects a worker when its pipe reaches its end.
 * In the worker a PipeReport turns the job's events into those lines, while the outcome travels
 * separately, as the exit code.
 */
#include "render/BatchRunner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>

#include "render/RenderJob.hpp"

namespace quorv {

namespace {

// Workers exit with these same values, so the parent reads an outcome straight from the wait
// status. 130 is the shell's 128 + 2 for SIGINT.
constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitInterrupted = 130;

int exitCodeOf(RenderJob::Outcome outcome) {
    switch (outcome) {
        case RenderJob::Outcome::Done:
        case RenderJob::Outcome::Skipped: return kExitDone;
        case RenderJob::Outcome::Failed: return kExitFailed;
        case RenderJob::Outcome::Interrupted: return kExitInterrupted;
    }
    return kExitFailed;
}

// A worker's report: one line per event on the pipe to the parent.
class PipeReport : public RenderReport {
public:
    explicit PipeReport(int fd) : fd_(fd) {}
    void started(uint64_t totalPairs) override { send("S " + std::to_string(totalPairs)); }
    void progressed(uint64_t pairs) override { send("P " + std::to_string(pairs)); }
    void finished(uint64_t pairs) override { send("F " + std::to_string(pairs)); }
    void message(const std::string& line) override {
        // A line break inside the text would end the record early, and the rest would be read as a
        // record of its own.
        std::string flat = line;
        for (char& c : flat) {
            if (c == '\n') c = ' ';
        }
        send("M " + flat);
    }

private:
    // The pipe may take just part of a line, so the loop goes on from the first unwritten byte.
    void send(std::string line) {
        line += '\n';
        const char* at = line.data();
        size_t left = line.size();
        while (left > 0) {
            const ssize_t written = ::write(fd_, at, left);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return;  // the parent is gone; the render goes on to its end
            at += written;
            left -= static_cast<size_t>(written);
        }
    }
    int fd_;
};

// The parent's view of one child: the song's place in the batch, the read end of its pipe, which
// the parent closes at end of file, and the bytes after the last line break, kept until their line
// is complete.
struct Worker {
    size_t index;
    int fd;
    std::string pending;
};

void dispatch(const std::string& line, ProgressBoard& board, const BatchItem& item, size_t index) {
    // The first two characters are the kind and a space: "P 88200" updates the song to 88200
    // pairs. Shorter lines and unknown kinds are dropped.
    if (line.size() < 2) return;
    const std::string rest = line.substr(2);
    switch (line[0]) {
        case 'S': board.begin(index, item.source.name, std::strtoull(rest.c_str(), nullptr, 10)); break;
        case 'P': board.update(index, std::strtoull(rest.c_str(), nullptr, 10)); break;
        case 'F':
            board.update(index, std::strtoull(rest.c_str(), nullptr, 10));
            board.end(index);
            break;
        case 'M': board.message(rest); break;
        default: break;
    }
}

int runInProcess(const std::vector<BatchItem>& items, const RenderOptions& options, ProgressBoard& board) {
    RenderJob job(options);
    int status = kExitDone;
    for (size_t i = 0; i < items.size() && !interrupted(); ++i) {
        BoardReport report(board, i, items[i].source.name);
        const int code = exitCodeOf(job.run(items[i].source, items[i].output, report));
        // An interruption ends the batch at once, while a failed song is remembered and the next
        // one still runs.
        if (code == kExitInterrupted) return code;
        if (code != kExitDone) status = code;
    }
    return interrupted() ? kExitInterrupted : status;
}

}  // namespace

int runBatch(const std::vector<BatchItem>& items, const RenderOptions& options, ProgressBoard& board) {
    if (options.jobs <= 1 || items.size() <= 1) {
        return runInProcess(items, options, board);
    }
    std::map<pid_t, Worker> workers;
    size_t next = 0;
    int status = kExitDone;
    bool stopping = false;
    while (next < items.size() || !workers.empty()) {
        // stopping latches, so SIGTERM goes out from here at most once.
        if (interrupted() && !stopping) {
            stopping = true;
            for (const auto& [pid, worker] : workers) ::kill(pid, SIGTERM);
        }
        while (!stopping && next < items.size() && workers.size() < options.jobs) {
            // Songs that cannot be played are found here, so that their lines come in the batch's
            // order; a worker's own lines (output errors) come when they happen.
            std::string error;
            std::string note;
            if (!Playback::open(items[next].source, options, 0, 0, &error, &note, false)) {
                board.message(errorLine(items[next].source.name, error));
                status = kExitFailed;
                ++next;
                continue;
            }
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0) {
                board.message(errorLine(items[next].source.name, "cannot start a worker (pipe failed)"));
                return kExitFailed;
            }
            // fork copies unwritten stdio buffers; text left in them could come out a second time
            // from the child.
            std::fflush(stdout);
            std::fflush(stderr);
            const pid_t pid = ::fork();
            if (pid < 0) {
                ::close(fds[0]);
                ::close(fds[1]);
                board.message(errorLine(items[next].source.name, "cannot start a worker (fork failed)"));
                status = kExitFailed;
                ++next;
                continue;
            }
            if (pid == 0) {
                ::close(fds[0]);
                // These read ends came along with the fork. Kept open here, they would stop
                // another worker's writes from failing once the parent has gone.
                for (const auto& [other, worker] : workers) ::close(worker.fd);
                PipeReport report(fds[1]);
                RenderJob job(options);
                const int code = exitCodeOf(job.run(items[next].source, items[next].output, report));
                ::_exit(code);
            }
            ::close(fds[1]);
            // The parent's copy of the write end is closed by now; were it still open, read would
            // not report end of file after the worker exits.
            workers[pid] = {next, fds[0], {}};
            ++next;
        }
        std::vector<pollfd> polled;
        std::vector<pid_t> owners;
        for (const auto& [pid, worker] : workers) {
            polled.push_back({worker.fd, POLLIN, 0});
            owners.push_back(pid);
        }
        // The timeout brings the loop back to its interruption check when no worker writes. A poll
        // broken off by a signal leaves revents at zero, so the loop below passes over the
        // entries.
        if (::poll(polled.data(), polled.size(), 100) < 0 && errno != EINTR) {
            return kExitFailed;
        }
        for (size_t i = 0; i < polled.size(); ++i) {
            // A hang-up counts too, as poll reports it unasked; once the pipe is drained, read
            // returns 0.
            if (polled[i].revents == 0) continue;
            Worker& worker = workers[owners[i]];
            char buffer[4096];
            const ssize_t got = ::read(worker.fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got > 0) {
                worker.pending.append(buffer, static_cast<size_t>(got));
                // With "P 100\nP 2" in pending, the first line is dispatched and "P 2" waits for
                // the next read.
                for (size_t end; (end = worker.pending.find('\n')) != std::string::npos;) {
                    dispatch(worker.pending.substr(0, end), board, items[worker.index], worker.index);
                    worker.pending.erase(0, end + 1);
                }
                continue;
            }
            // The worker closed its end: it has ended or is about to.
            ::close(worker.fd);
            int wait = 0;
            while (::waitpid(owners[i], &wait, 0) < 0 && errno == EINTR) {
            }
            // A worker killed by a signal has no exit code and counts as failed.
            const int code = WIFEXITED(wait) ? WEXITSTATUS(wait) : kExitFailed;
            if (!WIFEXITED(wait)) {
                board.message(errorLine(items[worker.index].source.name, "the worker rendering it died"));
            }
            // Needed for a worker that ended without an F line; after an F line the board gets a
            // second end for the same song.
            board.end(worker.index);
            if (code == kExitInterrupted) {
                stopping = true;
            } else if (code != kExitDone) {
                status = kExitFailed;
            }
            // This comes last because worker refers to the entry being erased.
            workers.erase(owners[i]);
        }
    }
    return stopping || interrupted() ? kExitInterrupted : status;
}

}  // namespace quorv
