// Interruption: what SIGINT, SIGTERM and SIGHUP do to quorv-render.
//
// The first of them asks the run to stop: interrupted() turns true, renders poll it between
// blocks and remove what they wrote, a batch starts no more songs and passes SIGTERM on to its
// workers, and the program exits with 128 + the signal (130 for SIGINT, 143 for SIGTERM, 129 for
// SIGHUP, which a closed terminal sends, as does the kernel to stopped workers whose parent has
// gone). A second
// one ends the process at once, inside the handler: it removes the files being written (those
// watched with watchFile), sends SIGTERM to the workers being watched (each of which then ends as
// the first signal asks) and exits with the first signal's status. The watch lists are fixed
// arrays of atomic entries, so that the handler reads them safely at any moment.
#pragma once

#include <sys/types.h>

namespace quorv {

void installInterruptHandlers();
bool interrupted();
// 128 + the first signal received, 0 before any.
int interruptStatus();
// True for the exit status of a run that a signal stopped (129, 130 or 143).
bool isInterruptStatus(int status);

// path must stay valid until unwatchFile. A file that does not fit in the list is not watched:
// only a second signal would leave it behind.
void watchFile(const char* path);
void unwatchFile(const char* path);
void watchWorker(pid_t pid);
void unwatchWorker(pid_t pid);
// In a freshly forked worker: the parent's lists are not the worker's.
void forgetWatched();

}  // namespace quorv
