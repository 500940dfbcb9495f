#include "dos/terminal_at_end.h"

#include "console/terminal_modes.h"
#include "io/output.h"
#include "io/signals.h"

#include <chrono>
#include <termios.h>
#include <unistd.h>

namespace mb {
namespace {

// The cursor at the console's, in the terminal's default colours for the shell's prompt.
void showConsoleCursor(const Console& console, TerminalSession& terminal) {
    showCursorInDefaultColours(terminal, console.state.cursorRow, console.state.cursorColumn);
}

// One key, not echoed, after the typed-ahead keys are thrown away. A signal that ends the
// program ends the wait too.
void waitForOneKey(TerminalSession& terminal) {
    const int fd = terminal.inputFd;
    tcflush(fd, TCIFLUSH);
    for (;;) {
        Signals& signals = terminal.signals;
        const bool ready = signals.waitForInputOrSignal(fd, std::nullopt);
        if (signals.pending() && signals.takePending().terminate)
            return;
        if (ready) {
            char byte;
            [[maybe_unused]] ssize_t got = read(fd, &byte, 1);
            return;
        }
    }
}

} // namespace

void endProgram(Console& console, TerminalSession& terminal, ChannelTable& channels) {
    closeAllFiles(channels);
    showLastScreen(terminal, console); // in place of the small-terminal notice too
    restoreTerminalSettings(terminal);
}

void reportRunError(Console& console, TerminalSession& terminal, ChannelTable& channels,
                    const RunError& error) {
    updateTerminal(terminal, console);
    hideCursor(terminal); // until the program has ended, even when a command had shown it
    // Written as DOS writes: in the colours of the cells it lands in.
    writeThroughDos(terminal, console, runErrorReport(error.number(), error.where()));
    closeAllFiles(channels);
    if (terminal.inputIsTerminal && terminal.outputIsTerminal) {
        writeThroughDos(terminal, console, "\r\nHit any key to return to system");
        enterRawMode(terminal); // no echo, and no line to wait for
        waitForOneKey(terminal);
        writeThroughDos(terminal, console, "\r\n");
    }
    showConsoleCursor(console, terminal);
}

void endAfterSignal(TerminalSession& terminal) {
    // A terminal that takes no output (stopped with Ctrl+S, or no longer read) is given a
    // moment and no more: the settings below go back whatever it does.
    terminal.writesGiveUpAt = std::chrono::steady_clock::now() + lastOutputGrace;
    leaveTerminal(terminal);
}

} // namespace mb
