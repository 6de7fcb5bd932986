#include "quorv-render/BatchRunner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>

#include "quorv-render/RenderJob.hpp"

namespace quorv {

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
// A worker's status for a song skipped by --no-clobber: done, but not rendered.
constexpr int kExitSkipped = 3;

int exitCodeOf(RenderJob::Outcome outcome) {
    switch (outcome) {
        case RenderJob::Outcome::Done:
        case RenderJob::Outcome::Skipped: return kExitDone;
        case RenderJob::Outcome::Failed: return kExitFailed;
        case RenderJob::Outcome::Interrupted:
            return interruptStatus() != 0 ? interruptStatus() : 128 + SIGTERM;
    }
    return kExitFailed;
}

ProgressBoard::End endOf(int code) {
    if (isInterruptStatus(code)) return ProgressBoard::End::Interrupted;
    return code == kExitDone ? ProgressBoard::End::Finished : ProgressBoard::End::Failed;
}

// A worker's report: one line per event on the pipe to the parent.
class PipeReport : public RenderReport {
public:
    explicit PipeReport(int fd) : fd_(fd) {}
    void started(uint64_t totalPairs) override { send("S " + std::to_string(totalPairs)); }
    void progressed(uint64_t pairs) override { send("P " + std::to_string(pairs)); }
    void message(const std::string& line) override {
        std::string flat = line;
        for (char& c : flat) {
            if (c == '\n') c = ' ';
        }
        send("M " + flat);
    }

private:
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

struct Worker {
    size_t index;
    int fd;
    std::string pending;
};

void dispatch(const std::string& line, ProgressBoard& board, const BatchItem& item, size_t index) {
    if (line.size() < 2) return;
    const std::string rest = line.substr(2);
    switch (line[0]) {
        case 'S':
            board.begin(index, item.source.name, item.output, std::strtoull(rest.c_str(), nullptr, 10));
            break;
        case 'P': board.update(index, std::strtoull(rest.c_str(), nullptr, 10)); break;
        case 'M': board.message(rest); break;
        default: break;
    }
}

// The songs rendered so far, said in the batch's order once a signal has stopped the batch.
class Tally {
public:
    void finished(size_t index, const std::string& name) { finished_[index] = name; }
    std::string interruptedLine(size_t count) const {
        std::string line = "quorv-render: interrupted: ";
        if (finished_.empty()) return line + "no song was finished";
        line += "finished " + std::to_string(finished_.size()) + " of " + std::to_string(count) + " songs: ";
        for (const auto& [index, name] : finished_)
            line += (index == finished_.begin()->first ? "" : ", ") + name;
        return line;
    }

private:
    std::map<size_t, std::string> finished_;
};

int runInProcess(const std::vector<BatchItem>& items, const RenderOptions& options, ProgressBoard& board) {
    RenderJob job(options);
    Tally tally;
    int status = kExitDone;
    for (size_t i = 0; i < items.size() && !interrupted(); ++i) {
        BoardReport report(board, i, items[i].source.name, items[i].output);
        const RenderJob::Outcome outcome = job.run(items[i].source, items[i].output, report);
        const int code = exitCodeOf(outcome);
        board.end(i, endOf(code));
        if (outcome == RenderJob::Outcome::Done) tally.finished(i, items[i].source.name);
        if (isInterruptStatus(code)) break;
        if (code != kExitDone) status = code;
    }
    if (interrupted()) {
        board.message(tally.interruptedLine(items.size()));
        return interruptStatus();
    }
    return status;
}

}  // namespace

int runBatch(const std::vector<BatchItem>& items, const RenderOptions& options, ProgressBoard& board) {
    if (options.jobs <= 1 || items.size() <= 1) {
        return runInProcess(items, options, board);
    }
    std::map<pid_t, Worker> workers;
    Tally tally;
    size_t next = 0;
    int status = kExitDone;
    int stoppedBy = 0;     // the status of a worker that a signal stopped
    bool starting = true;  // false once a signal has come or no worker can be started
    bool told = false;     // the workers have been passed the parent's signal
    // Once nothing more starts, the batch ends with its last worker.
    while (!workers.empty() || (starting && next < items.size())) {
        if (interrupted() || stoppedBy != 0) starting = false;
        if (interrupted() && !told) {
            told = true;
            for (const auto& [pid, worker] : workers) ::kill(pid, SIGTERM);
        }
        while (starting && next < items.size() && workers.size() < options.jobs) {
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
                status = kExitFailed;
                starting = false;
                break;
            }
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
                // A worker whose parent is gone renders on to its end (or to a signal) and removes
                // what it leaves unfinished, instead of dying of SIGPIPE on its next report.
                ::signal(SIGPIPE, SIG_IGN);
                forgetWatched();
                ::close(fds[0]);
                for (const auto& [other, worker] : workers) ::close(worker.fd);
                PipeReport report(fds[1]);
                RenderJob job(options);
                const RenderJob::Outcome outcome = job.run(items[next].source, items[next].output, report);
                ::_exit(outcome == RenderJob::Outcome::Skipped ? kExitSkipped : exitCodeOf(outcome));
            }
            watchWorker(pid);
            ::close(fds[1]);
            workers[pid] = {next, fds[0], {}};
            ++next;
        }
        if (workers.empty()) continue;
        std::vector<pollfd> polled;
        std::vector<pid_t> owners;
        for (const auto& [pid, worker] : workers) {
            polled.push_back({worker.fd, POLLIN, 0});
            owners.push_back(pid);
        }
        if (::poll(polled.data(), polled.size(), 100) < 0 && errno != EINTR) {
            // The pipes cannot be watched: the workers are stopped and the batch fails.
            for (const auto& [pid, worker] : workers) {
                ::kill(pid, SIGTERM);
                while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                }
                unwatchWorker(pid);
                ::close(worker.fd);
            }
            board.message("quorv-render: cannot follow the workers (poll failed)");
            return kExitFailed;
        }
        for (size_t i = 0; i < polled.size(); ++i) {
            if (polled[i].revents == 0) continue;
            Worker& worker = workers[owners[i]];
            char buffer[4096];
            const ssize_t got = ::read(worker.fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got > 0) {
                worker.pending.append(buffer, static_cast<size_t>(got));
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
            unwatchWorker(owners[i]);
            const int code = WIFEXITED(wait) ? WEXITSTATUS(wait) : kExitFailed;
            if (!WIFEXITED(wait)) {
                board.message(errorLine(items[worker.index].source.name, "the worker rendering it died"));
            }
            board.end(worker.index, endOf(code == kExitSkipped ? kExitDone : code));
            if (isInterruptStatus(code)) {
                if (stoppedBy == 0) stoppedBy = code;
            } else if (code == kExitDone) {
                tally.finished(worker.index, items[worker.index].source.name);
            } else if (code != kExitSkipped) {
                status = kExitFailed;
            }
            workers.erase(owners[i]);
        }
    }
    if (interrupted() || stoppedBy != 0) {
        board.message(tally.interruptedLine(items.size()));
        return interrupted() ? interruptStatus() : stoppedBy;
    }
    return status;
}

}  // namespace quorv
