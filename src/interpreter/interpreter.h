// The command interpreter: COMSPEC's program when the environment names one, else the built-in
// REN, DEL, DIR /B and the starting of programs found as DOS finds them, DOS programs in DOSBox.
#pragma once

#include "base/call_site.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "interpreter/builtin_commands.h"
#include "interpreter/directory_changes.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace mb {

class DirectorySnapshot;

// What a command wrote to the terminal.
struct CommandOutput {
    // Output that the interpreter does not follow line by line went to the terminal: a program
    // had it (one started, one run in DOSBox, or COMSPEC's interpreter), or a listing was shown
    // on the screen. Where it left the cursor is not known.
    bool unfollowed = false;
    // The built-in interpreter's messages, in order; each was written as its text and CR LF.
    std::vector<std::string> messages;
    // One of them is this program's own notice (no DOSBox to run a DOS program, a directory
    // DOSBox cannot mount): it is to stay until a key is pressed.
    bool holdsNotice = false;

    bool terminalUsed() const { return unfollowed || !messages.empty(); }
};

// The screen the built-in interpreter's messages are written on, through the console as DOS
// writes them (writeThroughDos), while the terminal is the command's screen. Without one
// (nullptr) they are written to the screen's descriptor as they are.
struct MessageScreen {
    TerminalSession& terminal;
    Console& console;
};

// The command interpreter of one run. It refers to the run's signals, which it waits on while a
// program runs, and to the record of what its commands change in the directory, which the end
// of the run reads.
class CommandInterpreter {
public:
    CommandInterpreter(Signals& signals, DirectoryChanges& changes) : state_(signals, changes) {}

    // Carries out one command in the current directory, whose snapshot the built-in interpreter
    // uses and keeps up to date, and waits for it; its own outcome is not reported. Messages,
    // followed by CR LF, and the listing of a DIR without a redirection go to the screen
    // (written with writeOutput: a terminal that takes no output holds them only until a signal
    // ends the program); a program gets standard output as it is. beforeTerminalUse is run once
    // just before the command first uses the terminal: its first message, a listing on the
    // screen, a program started (COMSPEC's interpreter included). A command that uses no
    // terminal never runs it. What it throws ends the command there. Raises error 5 when the
    // interpreter (COMSPEC's program) cannot be started, error 7 when the system lacks the
    // memory. While the command runs SIGINT and SIGQUIT from the terminal are the command's
    // alone, and a SIGTERM or SIGHUP sent to this process is passed on to it.
    CommandOutput execute(std::string_view command, DirectorySnapshot& directory,
                          OutputDescriptor screen = {},
                          std::function<void()> beforeTerminalUse = {},
                          CallSite at = CallSite::current());

    // Where the messages are written through the console from now on; nullptr: nowhere.
    void showMessagesOn(MessageScreen* screen) { state_.messageScreen = screen; }

    DirectoryChanges& changes() { return state_.changes; }

private:
    InterpreterState state_;
};

// Whether commands go to COMSPEC's program, whose doings the program cannot follow, rather than to
// the built-in interpreter, which keeps a record of what it changed (dos/directory_changes.h).
bool commandsGoToComspec();

// A program that a command word names, and where it was found.
struct FoundProgram {
    std::string directory; // "." for the current directory, else the directory of PATH as written;
                           // "" for a word that is a path
    std::string entry;     // the file's name in that directory, as the host spells it
    bool dos = false;      // a .COM, .EXE or .BAT file, to be run in DOSBox
    std::string path() const;
};

// The program named by a word, as DOS finds it: the current directory first, then each directory
// of PATH in order. In each directory a host executable named as the word in any letter case,
// else the regular file WORD.COM, WORD.EXE or WORD.BAT in any letter case, in that order (a word
// that ends in one of these extensions names only that file). Only names the DOS file system could
// hold count for the DOS programs. A word with a "/" is a host path and names only that file.
// The current directory is looked at through its snapshot, when given.
std::optional<FoundProgram> findProgram(std::string_view word,
                                        DirectorySnapshot* directory = nullptr);

} // namespace mb
