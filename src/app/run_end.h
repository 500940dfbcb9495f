// The one end of the run. Every end comes here: the quit, the end of redirected input, a signal
// that ends the program, a terminal that went away, a run-time error, an internal fault (an
// exception that nothing else catches) and a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT). Each takes the same steps in the same order: the directory put back, the terminal
// restored, the status returned. A fatal signal takes them in its handler, by system calls alone.
#pragma once

#include "base/run_error.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "dos/channels.h"
#include "interpreter/directory_changes.h"

namespace mb {

// What the end touches: the screen, its terminal, the channels, the record of what the commands
// changed in the directory.
struct RunParts {
    Console& console;
    TerminalSession& terminal;
    ChannelTable& channels;
    DirectoryChanges& changes;
};

struct RunEnd {
    enum class Kind {
        quit,       // the browser's quit: its own commands put the directory back
        inputEnded, // redirected standard input has no more bytes
        signal,     // a signal that ends the program, or a hang-up
        runError,   // a run-time error: its report and key prompt
        fault,      // an exception that nothing else caught
    };
    Kind kind = Kind::quit;
    int signal = 0;                  // signal: its number
    const RunError* error = nullptr; // runError
    const char* what = nullptr;      // fault: what the exception said, if anything
};

// How the process ends: with an exit status, or killed by a signal with its default action.
struct EndStatus {
    int exitStatus = 0;
    int deathSignal = 0;
};

// The record of the directory changes of the run (main's alone to hand on): in static storage,
// since the fatal signals' handler reads it. The normal end reads the same record.
DirectoryChanges& directoryChangesOfRun();

// Once the terminal is open and before the first command: records what the fatal signals' path
// reads (the terminal's descriptors and settings; the record of the directory changes notes how
// the directory is to be undone) and installs its handlers, which run on an alternate stack so
// that a stack overflow is covered too. The terminal must outlive the run.
void prepareRunEnd(const TerminalSession& terminal);

// The steps of the end for everything but a fatal signal.
EndStatus endRun(RunParts parts, const RunEnd& end);

// For main alone: the default action of the signal, taken now (the core dump and the status of a
// death by it). Async-signal-safe.
[[noreturn]] void dieBySignal(int signal) noexcept;

} // namespace mb
