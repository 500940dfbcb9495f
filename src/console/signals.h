// Signals become events: each handler only records the signal and writes a byte to a pipe that
// the wait loop watches. Nothing else happens in a handler.
#pragma once

#include <chrono>
#include <optional>

namespace mb {

struct PendingSignals {
    // A signal that ends the program (SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGALRM and every
    // other one that comes from outside and whose default action ends the process): the number
    // of the first one.
    int terminate = 0;
    bool stop = false;   // SIGTSTP
    bool resume = false; // SIGCONT
    bool resize = false; // SIGWINCH
};

// Catches the signals above. SIGPIPE and SIGXFSZ are ignored, so that a write to a closed pipe
// or past the file size limit fails instead. The faults of the program itself (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT) are not these: the end of the run catches them, puts back what it can
// and dies by them (app/run_end.h); SIGTRAP and SIGSYS keep their default action.
void installSignalHandlers();
// The read end of the pipe: readable when a signal has arrived.
int signalWakeFd();
// Is anything recorded? Cheap: one load.
bool signalsPending();
// The signal that ends the program, once one has come (it stays recorded); 0 before.
int terminationPending();
// Takes what was recorded and drains the pipe.
PendingSignals takePendingSignals();
// Forgets the signals that belonged to a command that has just run (its stops and interrupts).
void forgetCommandSignals();
// Sleeps until fd has a byte to read (or its end, or an error), a signal has arrived, or the
// timeout has passed (none: no limit); does not sleep while anything is recorded. True when fd
// is ready.
bool waitForInputOrSignal(int fd, std::optional<std::chrono::milliseconds> timeout);
// Sleeps until fd can take output (or has failed). Without `until`, a signal that ends the
// program ends the wait, and the other signals are left recorded for the event loop; with it,
// the wait ends then, whatever has come. False when the wait ended without room.
bool waitForOutputRoom(int fd, std::optional<std::chrono::steady_clock::time_point> until);
// Lets SIGTSTP stop the process as it normally would, then takes it back.
void stopProcessNow();

} // namespace mb
