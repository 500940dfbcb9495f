// The pieces of the built-in command interpreter: the file commands, the starting of programs
// and the messages. Used by the interpreter only.
#pragma once

#include "interpreter/dosbox_setup.h"
#include "io/output.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mb {

class DirectorySnapshot;
class DirectoryChanges;
class Signals;
struct MessageScreen;

// What the built-in interpreter of a run holds, from one command to the next and while one is
// carried out. The interpreter (interpreter.h) owns it.
struct InterpreterState {
    InterpreterState(Signals& runSignals, DirectoryChanges& runChanges)
        : signals(runSignals), changes(runChanges) {}

    Signals& signals;          // waited on while a program runs; passed on to it
    DirectoryChanges& changes; // what the commands of this run changed in the directory
    // The screen of the command being carried out: where its messages go, and a listing without
    // a redirection; and what is done before the command first uses the terminal.
    OutputDescriptor screen;
    std::function<void()> beforeTerminalUse;
    // Where the messages are written through the console, when the terminal is the screen.
    MessageScreen* messageScreen = nullptr;
    std::vector<std::string> messages; // the command's messages, in order
    bool noticeWritten = false;        // one of them is a notice (writeNotice)
    // The stack a started program's clone runs on until its exec.
    std::unique_ptr<char[]> execStack;
    // What "dosbox -version" said of the emulator last started, and which file that was (its
    // path, device, inode, size and change time): asked again only of another file.
    struct KnownEmulator {
        std::string path;
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t changedNs = 0;
        DosboxVersion version;
    };
    std::optional<KnownEmulator> knownEmulator;

    // How fd is written: as the screen when it is the screen's descriptor.
    OutputDescriptor descriptorFor(int fd) const {
        return fd == screen.fd ? screen : OutputDescriptor{fd};
    }
};

// The command is about to use the terminal (a message, a listing on the screen, a program
// started): the first call runs what beforeTerminalUse holds.
void useTerminal(InterpreterState& state);
// Writes a message and CR LF to the screen, as the interpreter's messages appear.
void writeMessage(InterpreterState& state, std::string_view message);
// A message of this program's own, not one of DOS's: written as writeMessage does, it stays on
// the screen until a key is pressed (CommandOutput::holdsNotice).
void writeNotice(InterpreterState& state, std::string_view message);

// What kept a listing from being given whole; both 0 when it was.
struct Listing {
    int readError = 0;  // the directory could not be read whole: nothing was listed, and DIR
                        // has said why
    int writeError = 0; // the listing could not be written whole to its output
};

// REN old new; DEL name; DIR [/B] [pattern], in the directory of the snapshot. Arguments without
// the command word; the listing goes to outputFd.
void renameCommand(InterpreterState& state, const std::vector<std::string>& arguments,
                   DirectorySnapshot& directory);
void deleteCommand(InterpreterState& state, const std::vector<std::string>& arguments,
                   DirectorySnapshot& directory);
Listing directoryCommand(InterpreterState& state, const std::vector<std::string>& arguments,
                         int outputFd, DirectorySnapshot& directory);

// Calls visit with each directory of PATH in order, leaving out empty entries, until it returns
// true; returns whether it did.
bool forEachPathDirectory(const std::function<bool(const std::string& directory)>& visit);

// Starts a program directly (no search of PATH) with argv as given, its standard output on
// outputFd unless that is -1, and waits until it ends; a file of commands without "#!" is run by
// /bin/sh, as execvp runs one. The program is run as a shell runs a foreground job (see
// ForegroundJob): a process group of its own with the terminal's foreground, what the
// terminal's keys send (SIGINT, SIGQUIT, SIGTSTP) its own, a SIGTERM or SIGHUP sent to this
// process by kill passed on to its group and the group killed endGrace later. It gets an empty
// signal mask and the dispositions this process was started with (Signals::ignoredForPrograms);
// it is killed if this process dies without ending it.
// Its standard error goes to errorFd unless that is -1. On a terminal, the terminal's title is
// saved before and restored after, and the modes a full-screen program may leave on are turned
// off. Returns 0, or the error number that kept it from starting; endStatus, when given, gets
// the program's wait status (waitpid's), or -1 when it did not start or could not be waited for.
int runProgram(InterpreterState& state, const std::string& path,
               const std::vector<std::string>& argv, int outputFd, int errorFd = -1,
               int* endStatus = nullptr);

// Starts a program as runProgram does, with standard output to a pipe and standard error to
// /dev/null, and returns what it writes, at most limit bytes, until it ends or the deadline
// passes; then its group is ended (SIGKILL). It never has the terminal's foreground. Empty when it
// cannot be started.
std::string programAnswer(InterpreterState& state, const std::string& path,
                          const std::vector<std::string>& argv, std::size_t limit,
                          std::chrono::milliseconds deadline);

struct FoundProgram;
// Runs a DOS program in DOSBox with the command tail given, DOSBox's own output on outputFd, and
// waits until DOSBox has ended, as runProgram does. Writes the interpreter's message instead when
// there is no DOSBox, or when the directories or the tail cannot be handed to it unchanged.
void runDosProgram(InterpreterState& state, const FoundProgram& program, std::string_view tail,
                   int outputFd);

} // namespace mb
