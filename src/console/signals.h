// Signals become events: each handler only records the signal and writes a byte to a pipe that
// the wait loop watches. Nothing else happens in a handler.
#pragma once

#include <chrono>
#include <optional>

namespace mb {

struct PendingSignals {
    int terminate = 0;   // SIGHUP, SIGTERM, SIGINT or SIGQUIT: the number of the first one
    bool stop = false;   // SIGTSTP
    bool resume = false; // SIGCONT
    bool resize = false; // SIGWINCH
};

void installSignalHandlers();
// The read end of the pipe: readable when a signal has arrived.
int signalWakeFd();
// Is anything recorded? Cheap: one load.
bool signalsPending();
// Takes what was recorded and drains the pipe.
PendingSignals takePendingSignals();
// Forgets the signals that belonged to a command that has just run (its stops and interrupts).
void forgetCommandSignals();
// Sleeps until fd has a byte to read (or its end, or an error), a signal has arrived, or the
// timeout has passed (none: no limit). True when fd is ready.
bool waitForInputOrSignal(int fd, std::optional<std::chrono::milliseconds> timeout);
// Lets SIGTSTP stop the process as it normally would, then takes it back.
void stopProcessNow();

} // namespace mb
