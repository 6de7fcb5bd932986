/*
 * Records the first stop signal in firstSignal for the program to poll, and cleans up inside the
 * handler when another arrives. Normal code fills the watch lists through put and clears them
 * through take, one compare-and-swap per slot, since the handler may run between any two steps. A
 * null path or a pid of 0 marks a free slot.
 */
#include "quorv-render/Interruption.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

namespace quorv {

namespace {

// A song's outputs: the mix and a stem for each voice at most.
constexpr size_t kWatchedFiles = 64;
// -j takes at most 1024 workers.
constexpr size_t kWatchedWorkers = 1024;

volatile std::sig_atomic_t firstSignal = 0;
std::atomic<const char*> watchedFiles[kWatchedFiles];
std::atomic<pid_t> watchedWorkers[kWatchedWorkers];

static_assert(std::atomic<const char*>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "the signal handler reads the watch lists");

// The second signal ends in _exit, so no destructors run; kill, unlink and _exit may all be called
// from a signal handler.
extern "C" void onInterrupt(int signal) {
    if (firstSignal == 0) {
        firstSignal = signal;
        return;
    }
    for (auto& worker : watchedWorkers) {
        const pid_t pid = worker.load();
        if (pid > 0) ::kill(pid, SIGTERM);
    }
    for (auto& file : watchedFiles) {
        const char* path = file.load();
        if (path != nullptr) ::unlink(path);
    }
    ::_exit(128 + firstSignal);
}

template <typename T, size_t N>
void put(std::atomic<T> (&list)[N], T value) {
    for (auto& entry : list) {
        T empty{};
        if (entry.compare_exchange_strong(empty, value)) return;
    }
}

// Compares the pointer itself, not the path's text, so unwatchFile needs the very pointer given to
// watchFile. A value that is not listed is ignored.
template <typename T, size_t N>
void take(std::atomic<T> (&list)[N], T value) {
    for (auto& entry : list) {
        T found = value;
        if (entry.compare_exchange_strong(found, T{})) return;
    }
}

}  // namespace

void installInterruptHandlers() {
    // sa_flags stays 0, without SA_RESTART, so a blocking call such as write can return with
    // EINTR.
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
}

bool interrupted() { return firstSignal != 0; }

int interruptStatus() { return firstSignal == 0 ? 0 : 128 + firstSignal; }

bool isInterruptStatus(int status) {
    return status == 128 + SIGINT || status == 128 + SIGTERM || status == 128 + SIGHUP;
}

void watchFile(const char* path) { put(watchedFiles, path); }
void unwatchFile(const char* path) { take(watchedFiles, path); }
void watchWorker(pid_t pid) { put(watchedWorkers, pid); }
void unwatchWorker(pid_t pid) { take(watchedWorkers, pid); }

void forgetWatched() {
    for (auto& file : watchedFiles) file.store(nullptr);
    for (auto& worker : watchedWorkers) worker.store(0);
}

}  // namespace quorv
