/*
 * Takes the process from a finished run, a run-time error or a signal to std::exit. All three
 * paths close the channels and place the cursor, and call breakCheckRestore as the last step
 * before the exit, after whatever they still write. Only the error path waits for a key; it and
 * the signal path also undo the directory change.
 */
#include "dos/program_end.h"

#include "browser/directory_restore.h"
#include "dos/break_check.h"
#include "dos/machine.h"
#include "dos/signals.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace mb {
namespace {

void showConsoleCursor(Machine& machine) {
    const ScreenState& st = machine.console.state;
    // A cursor column past the last is shown in the last.
    showCursorAt(machine.terminal, st.cursorRow, std::min(st.cursorColumn, screenColumns));
}

// One key, not echoed, after the typed-ahead keys are thrown away. A signal that ends the
// program ends the wait too.
void waitForOneKey(Machine& machine) {
    int fd = machine.terminal.inputFd;
    tcflush(fd, TCIFLUSH);
    for (;;) {
        // A negative wake descriptor is left out by the count of 1; the timeout of -1 waits
        // without limit.
        pollfd fds[2] = {{fd, POLLIN, 0}, {signalWakeFd(), POLLIN, 0}};
        int n = poll(fds, signalWakeFd() >= 0 ? 2 : 1, -1);
        // EINTR goes on to the signal check below; any other failure gives up the wait.
        if (n < 0 && errno != EINTR)
            return;
        if (signalsPending() && takePendingSignals().terminate)
            return;
        // A hang-up or an error counts as a key: poll would report it again at once, and the loop
        // would spin.
        if (n > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            char byte;
            [[maybe_unused]] ssize_t got = read(fd, &byte, 1);
            return;
        }
    }
}

} // namespace

void endProgram(Machine& machine, int status) {
    closeAllFiles(machine.channels);
    updateTerminal(machine.terminal, machine.console);
    showConsoleCursor(machine);
    breakCheckRestore(machine);
    std::exit(status);
}

void endAfterRunError(Machine& machine, const RunError& error) {
    updateTerminal(machine.terminal, machine.console);
    showConsoleCursor(machine);
    writeToTerminal(machine.terminal, runErrorReport(error.number(), error.where()));
    closeAllFiles(machine.channels);
    if (machine.terminal.inputIsTerminal && machine.terminal.outputIsTerminal) {
        writeToTerminal(machine.terminal, "\r\nHit any key to return to system");
        breakCheckOff(machine); // no echo, and no line to wait for
        waitForOneKey(machine);
        writeToTerminal(machine.terminal, "\r\n");
    }
    undoDirectoryChange();
    breakCheckRestore(machine);
    std::exit(error.number());
}

void endAfterSignal(Machine& machine, int signal) {
    closeAllFiles(machine.channels);
    undoDirectoryChange();
    // Leave the prompt on a fresh line below the browser's screen.
    int bottom = std::min(machine.terminal.rows, screenRows);
    showCursorAt(machine.terminal, bottom, 1);
    writeToTerminal(machine.terminal, "\r\n");
    breakCheckRestore(machine);
    // SIGTERM, number 15, gives status 143.
    std::exit(128 + signal);
}

} // namespace mb
