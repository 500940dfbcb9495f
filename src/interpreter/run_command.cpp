#include "interpreter/run_command.h"

#include "base/end_of_run_exception.h"
#include "base/run_error.h"
#include "console/program_terminal.h"
#include "console/terminal_modes.h"
#include "interpreter/directory_changes.h"
#include "interpreter/interpreter.h"
#include "io/signals.h"

#include <cstdlib>
#include <string>

namespace mb {

void takeCursorFromTerminal(Console& console, TerminalSession& terminal, KeyboardState& keyboard) {
    int row = 0, column = 0;
    std::string typed;
    bool answered = askCursorPosition(terminal, row, column, typed);
    takeInputBytes(keyboard, terminal, typed);
    if (answered)
        takeDisplayCursor(console, row, column);
}

namespace {

constexpr std::size_t longestCommand = 124;

// What a program may have left set (a scroll region, origin or insert mode, another character
// set, the kitty keyboard protocol) is undone before the browser draws again; the cursor stays
// where the console takes it to be.
void resetProgramModes(TerminalSession& terminal, const Console& console) {
    const char* term = std::getenv("TERM");
    writeToTerminal(terminal,
                    modesResetSequence(term != nullptr ? term : "", console.state.cursorRow,
                                       console.state.cursorColumn));
    terminal.picture.attribute = resetAttribute;
}

// Where the command left the terminal's cursor becomes the console's. The built-in interpreter's
// own lines are followed as the terminal shows them; only after output that is not followed (a
// program had the terminal) is the terminal asked.
void takeCursorAfter(const CommandOutput& output, CommandTerminal on) {
    if (!output.unfollowed) {
        if (!on.terminal.inputIsTerminal || !on.terminal.outputIsTerminal)
            return; // a terminal that cannot be asked leaves the console's cursor as it is
        int row = on.console.state.cursorRow, column = on.console.state.cursorColumn;
        if (cursorAfterLines(on.terminal, output.messages, row, column)) {
            takeDisplayCursor(on.console, row, column);
            return;
        }
    }
    takeCursorFromTerminal(on.console, on.terminal, on.keyboard);
}

} // namespace

void runCommand(CommandTerminal on, std::string_view command, CallSite at) {
    if (command.size() > longestCommand)
        raiseRunError(ErrorNumber::illegalFunctionCall, at);
    updateTerminal(on.terminal, on.console);
    // A signal that ends the program, come while the terminal was written (it may have been
    // taking no output), ends it before the command starts, or before it uses the terminal.
    Signals& signals = on.terminal.signals;
    if (const int signal = signals.terminationPending())
        throw EndOfRun::bySignal(signal);
    // The terminal is handed over only to a command that uses it: REN, DEL and a redirected DIR
    // that succeed leave it in raw mode, the cursor hidden.
    bool handedOver = false;
    auto handOver = [&] {
        handTerminalOver(on.terminal, on.console.state.cursorRow, on.console.state.cursorColumn);
        handedOver = true;
        if (const int signal = signals.terminationPending())
            throw EndOfRun::bySignal(signal);
    };

    MessageScreen screen{on.terminal, on.console};
    on.interpreter.showMessagesOn(&screen);
    CommandOutput output;
    try {
        output =
            on.interpreter.execute(command, on.directory, screenOutput(on.terminal), handOver, at);
    } catch (...) {
        on.interpreter.showMessagesOn(nullptr);
        throw;
    }
    on.interpreter.showMessagesOn(nullptr);

    if (handedOver) {
        takeTerminalBack(on.terminal);
        signals.forgetCommandSignals();
    }
    // A command that wrote nothing left the terminal as it was, the cursor where it stood; its
    // messages alone were written through the console, which knows where they left it.
    const bool onlyMessagesOnScreen = !output.unfollowed && on.terminal.outputIsTerminal;
    if (output.terminalUsed() && !onlyMessagesOnScreen) {
        forgetPicture(on.terminal);
        if (on.terminal.outputIsTerminal)
            readTerminalSize(on.terminal);
        takeCursorAfter(output, on);
        if (output.unfollowed && on.terminal.outputIsTerminal)
            resetProgramModes(on.terminal, on.console);
    }
    on.events.actOnSignals();
    if (output.holdsNotice) {
        // The program's own notice stays until a key is pressed; the key does nothing more.
        updateTerminal(on.terminal, on.console);
        waitForKey(on.keyboard, on.events);
    }
}

void openCommandOutput(ChannelTable& channels, const DirectoryChanges& changes,
                       const DirectorySnapshot& directory, std::string_view name, int channel,
                       CallSite at) {
    // The identity is all the check needs: on a local file system the kernel's record of the
    // file just written gives it (through FUSE, without asking again for its length and times).
    openForInput(channels, name, channel, at,
                 directory.isLocal() ? StatusWanted::withoutLengthAndTimes : StatusWanted::whole);
    if (commandsGoToComspec())
        return;
    const FileChannel& opened = channels.open.at(channel);
    if (!changes.isCreatedFile(name, FileIdentity{opened.device, opened.inode})) {
        closeFile(channels, channel);
        raiseRunError(ErrorNumber::fileNotFound, at);
    }
}

} // namespace mb
