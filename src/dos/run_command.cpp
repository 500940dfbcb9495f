/*
 * Lends the terminal to a command and takes it back, and does the same around a stop of the
 * process. Before the command the screen is brought up to date, the colours reset and the cursor
 * placed. Afterwards the cursor is hidden and, if the command used the terminal, its size and
 * cursor position are read anew. Signals are acted on last.
 */
#include "dos/run_command.h"

#include "dos/break_check.h"
#include "dos/interpreter.h"
#include "dos/machine.h"
#include "dos/program_end.h"
#include "dos/run_error.h"
#include "dos/signals.h"

#include <algorithm>
#include <string>

namespace mb {

namespace {
constexpr std::size_t longestCommand = 124;
}

void takeCursorFromTerminal(Machine& machine) {
    int row = 0, column = 0;
    std::string typed;
    bool answered = askCursorPosition(machine.terminal, row, column, typed);
    // Keys typed while the answer was awaited are kept even when none came.
    keepTypedBytes(machine.keyboard, typed);
    if (answered)
        takeDisplayCursor(machine.console, row, column);
}

void runCommand(Machine& machine, std::string_view command, CallSite at) {
    if (command.size() > longestCommand)
        raiseRunError(5, at);
    Console& console = machine.console;
    updateTerminal(machine.terminal, console);
    writeToTerminal(machine.terminal, "\x1b[0m");
    showCursorAt(machine.terminal, console.state.cursorRow,
                 std::min(console.state.cursorColumn, screenColumns));
    breakCheckRestore(machine);

    bool terminalUsed = executeCommand(command, at);

    breakCheckOff(machine);
    hideCursor(machine.terminal);
    forgetCommandSignals();
    // A command that wrote nothing left the terminal as it was, the cursor where it stood.
    if (terminalUsed) {
        // The command may have overwritten the screen, so the record of what was last drawn no
        // longer holds.
        forgetPicture(machine.terminal);
        if (machine.terminal.outputIsTerminal)
            readTerminalSize(machine.terminal);
        takeCursorFromTerminal(machine);
    }
    actOnSignals(machine);
}

void actOnSignals(Machine& machine) {
    if (!signalsPending())
        return;
    PendingSignals p = takePendingSignals();
    if (p.terminate)
        endAfterSignal(machine, p.terminate);
    if (p.stop) {
        // Hand the terminal back before stopping, as the shell expects.
        writeToTerminal(machine.terminal, "\x1b[0m");
        showCursorAt(machine.terminal, std::min(machine.terminal.rows, screenRows), 1);
        breakCheckRestore(machine);
        stopProcessNow();
        // The process goes on from here once continued; setting this takes the terminal back and
        // repaints even if no resume was recorded.
        p.resume = true;
    }
    if (p.resume) {
        breakCheckOff(machine);
        hideCursor(machine.terminal);
    }
    if (p.resume || p.resize) {
        readTerminalSize(machine.terminal);
        repaintTerminal(machine.terminal, machine.console);
    }
}

} // namespace mb
