// mapbrowser: a full-screen browser of the ZORVEL map files in the current directory, or in the
// directory named on its command line.
#include "app/command_arguments.h"
#include "app/event_loop.h"
#include "app/run_end.h"
#include "app/version.h"
#include "base/end_of_run_exception.h"
#include "base/run_error.h"
#include "browser/screens.h"
#include "console/terminal_modes.h"
#include "io/signals.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// After a bad argument, as GNU programs do: the usage's first line and where the rest is.
const char shortUsage[] = "Usage: mapbrowser [--] [DIRECTORY]\n"
                          "Try 'mapbrowser --help' for more information.\n";

const char usage[] =
    "Usage: mapbrowser [--] [DIRECTORY]\n"
    "       mapbrowser -h | --help | --version\n"
    "\n"
    "A full-screen browser of the ZORVEL map files (*.map) in the current directory.\n"
    "Start it in the game's directory, or name that directory: the browser then works\n"
    "there as if started in it (the game runs there, its files are put back there) and\n"
    "the shell's directory is left alone. It needs a terminal of at least 80 x 24.\n"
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
    "             found in the current directory or on PATH: a program of that name, or\n"
    "             ZORVEL.COM, .EXE or .BAT, which run in DOSBox with the current\n"
    "             directory as drive C:\n"
    "  DOSBOX     the DOSBox to run DOS programs in (a program name or path); without it\n"
    "             the first of dosbox, dosbox-x and dosbox-staging on PATH\n"
    "  ESCDELAY   milliseconds to wait after ESC before taking it as the Esc key (50)\n"
    "  MAPBROWSER_DOS_VIEW\n"
    "             where DOS games are shown: \"terminal\", in the terminal by the DOS\n"
    "             view (mapbrowser-dosview, Xvfb), also with a display; \"window\",\n"
    "             DOSBox's own way (its window, or its coarse drawing in the terminal\n"
    "             without a display); unset, in the terminal when there is no display\n"
    "  NO_COLOR   draw without colours\n";

// Descriptors 0, 1 and 2 made to exist, the null device in place of a closed one, before
// anything else is opened: what the program opens (the signalfd, the list file) must not
// become its standard input or output, and a closed standard input is then an empty one.
void openStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor: fd itself, as those below it are open.
        const int null = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

// The state of one run, made by main and handed down: the signals, the terminal and the screen
// shown on it, the keyboard, the channels, the snapshot of the current directory, the command
// interpreter (with the record of what its commands change in the directory) and the browser's
// own state.
struct Session {
    explicit Session(mb::DirectoryChanges& changes) : interpreter(signals, changes) {}

    mb::Signals signals;
    mb::TerminalSession terminal{signals};
    mb::Console console;
    mb::KeyboardState keyboard;
    mb::ChannelTable channels;
    mb::DirectorySnapshot directory;
    mb::CommandInterpreter interpreter;
    mb::BrowserState state;
};

// The run from start to end. Every end comes back here and goes to endRun (app/run_end.h): the
// directory put back, the terminal restored, the status returned to main.
mb::EndStatus runMapBrowser(Session& session) {
    using namespace mb;
    Console& console = session.console;
    TerminalSession& terminal = session.terminal;
    KeyboardState& keyboard = session.keyboard;
    EventLoop events(console, terminal, keyboard);
    Services services{console,          terminal,          keyboard,           events,
                      session.channels, session.directory, session.interpreter};
    const RunParts parts{console, terminal, session.channels, session.interpreter.changes()};
    try {
        session.signals.catchSignals();
        openTerminal(terminal);
        prepareRunEnd(terminal);
        initKeyboard(keyboard, terminal.inputFd, terminal.inputIsTerminal);
        keyboard.decoder.utf8Input = terminal.options.utf8;
        keyboard.decoder.terminalKeys = terminal.keys;
        enterRawMode(terminal);
        hideCursor(terminal);
        // The first thing drawn clears the screen, so where the terminal's cursor stands now
        // does not matter: the console starts at row 24, column 1, without asking the terminal.
        takeDisplayCursor(console, 24, 1);
        runBrowser(session.state, services);
        return endRun(parts, {RunEnd::Kind::quit});
    } catch (const EndOfRun& end) {
        if (end.signal() == 0)
            return endRun(parts, {RunEnd::Kind::inputEnded});
        return endRun(parts, {RunEnd::Kind::signal, end.signal()});
    } catch (const RunError& error) {
        return endRun(parts, {RunEnd::Kind::runError, 0, &error});
    } catch (const std::exception& fault) {
        return endRun(parts, {RunEnd::Kind::fault, 0, nullptr, fault.what()});
    } catch (...) {
        return endRun(parts, {RunEnd::Kind::fault});
    }
}

} // namespace

int main(int argc, char** argv) {
    openStandardDescriptors();
    const mb::CommandArguments arguments = mb::parseCommandArguments(argc, argv);
    switch (arguments.request) {
    case mb::CommandRequest::Help:
        std::fputs(usage, stdout);
        return 0;
    case mb::CommandRequest::Version:
        if (*mb::programGitDescription == '\0')
            std::printf("mapbrowser %s\n", mb::programVersion);
        else
            std::printf("mapbrowser %s (git %s)\n", mb::programVersion, mb::programGitDescription);
        return 0;
    case mb::CommandRequest::Bad:
        std::fputs(arguments.problem.c_str(), stderr);
        std::fputs(shortUsage, stderr);
        return 2;
    case mb::CommandRequest::Browse:
        break;
    }
    // Before anything else opens a file, and before the terminal is touched.
    if (!arguments.directory.empty()) {
        const std::string problem = mb::enterDirectory(arguments.directory);
        if (!problem.empty()) {
            std::fputs(problem.c_str(), stderr);
            return 2;
        }
    }

    // Kept until the process ends: the fatal signals' handler reads its terminal.
    const auto session = std::make_unique<Session>(mb::directoryChangesOfRun());
    const mb::EndStatus status = runMapBrowser(*session);
    if (status.deathSignal != 0)
        mb::dieBySignal(status.deathSignal);
    return status.exitStatus;
}
