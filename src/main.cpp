// mapbrowser: a full-screen browser of the ZORVEL map files in the current directory.
#include "browser/screens.h"
#include "dos/break_check.h"
#include "dos/machine.h"
#include "dos/program_end.h"
#include "dos/run_command.h"
#include "dos/run_error.h"
#include "dos/signals.h"

#include <cstdio>
#include <cstring>

namespace {

const char usage[] =
    "Usage: mapbrowser [--help | --version]\n"
    "\n"
    "A full-screen browser of the ZORVEL map files (*.map) in the current directory.\n"
    "Start it without arguments in the game's directory; it needs a terminal of at least\n"
    "80 x 24.\n"
    "\n"
    "Keys:\n"
    "  arrow keys            move the highlight over the names\n"
    "  Page Up / Page Down   previous / next page\n"
    "  Home / End            first / last page\n"
    "  P                     play the highlighted map\n"
    "  M                     play it without enemies\n"
    "  F1                    help\n"
    "  Esc                   quit\n"
    "\n"
    "Files: while it runs, the list of maps is kept in dirlist.kvq and the game's file\n"
    "newboard.map is moved aside as newboard.kvq; both are put back on quitting.\n"
    "\n"
    "Environment:\n"
    "  COMSPEC    a command interpreter to run the commands through (given \"/C\" and the\n"
    "             command); without it the built-in one is used and the game, ZORVEL, is\n"
    "             found in the current directory or on PATH\n"
    "  ESCDELAY   milliseconds to wait after ESC before taking it as the Esc key (50)\n"
    "  NO_COLOR   draw without colours\n";

} // namespace

// With any argument the program ends before the terminal is touched: status 0 after --help or
// --version standing alone, else the usage on standard error and status 2. "--help x" has an argc
// of 3 and so is refused as well.
int main(int argc, char** argv) {
    if (argc > 1) {
        if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
            std::printf("mapbrowser %s\n", MAPBROWSER_VERSION);
            return 0;
        }
        std::fputs(usage, stderr);
        return 2;
    }

    // Declared outside the try block because the handler below still needs the machine after a run
    // error.
    static mb::Machine machine;
    static mb::BrowserState state;
    try {
        // The handlers are in place before the terminal is opened, so a signal that comes during
        // openTerminal already meets them.
        mb::installSignalHandlers();
        mb::openTerminal(machine.terminal);
        mb::initKeyboard(machine.keyboard);
        // Read from the options of the opened terminal, so it must follow openTerminal; it also
        // follows initKeyboard, so that nothing done there can replace it.
        machine.keyboard.decoder.utf8Input = machine.terminal.options.utf8;
        mb::breakCheckOff(machine);
        mb::hideCursor(machine.terminal);
        // The first thing drawn clears the screen, so where the terminal's cursor stands now
        // does not matter: the console starts at row 24, column 1, without asking the terminal.
        mb::takeDisplayCursor(machine.console, 24, 1);
        mb::runBrowser(state, machine);
        mb::endProgram(machine, 0);
    } catch (const mb::RunError& error) {
        // A run error from any step above arrives here, one from openTerminal included, so the
        // machine may be only partly set up.
        mb::endAfterRunError(machine, error);
    }
}
