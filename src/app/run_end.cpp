#include "app/run_end.h"

#include "browser/directory_restore.h"
#include "console/terminal_modes.h"
#include "dos/terminal_at_end.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace mb {
namespace {

constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t fatalStackSize = 64 * 1024;

// What the fatal signals' handler reads. A handler reaches nothing but static storage, so these
// are global, and they are the only mutable ones of the program besides the signal state's.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
// The terminal: set once, before any command runs.
const TerminalSession* fatalTerminal = nullptr;
// The one record of what the commands changed in the directory, the normal end's too: plain data
// in fixed storage, which the handler reads by system calls alone.
DirectoryChanges runChanges;
// The handler's own stack, so that a stack overflow is covered too.
alignas(16) char fatalStack[fatalStackSize];
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

// The same steps as endRun's, each by system calls alone. SA_RESETHAND has already put the
// default action back, so a fault inside this ends the process as the first would have.
extern "C" void onFatalSignal(int signal) {
    // 0. A program that runs: the terminal taken back from it, its group ended, so that it
    // neither changes the directory once it is put back nor outlives the browser.
    if (fatalTerminal != nullptr)
        fatalTerminal->signals.endProgramWithTerminalSignalSafe();
    // 1. The directory.
    undoDirectoryChangeSignalSafe(runChanges);
    // 2. The terminal.
    if (fatalTerminal != nullptr)
        leaveTerminalSignalSafe(*fatalTerminal);
    // 3. The status: a death by this signal, core dump and all.
    dieBySignal(signal);
}

void installFatalHandlers() {
    stack_t stack{};
    stack.ss_sp = fatalStack;
    stack.ss_size = sizeof fatalStack;
    sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigfillset(&action.sa_mask); // nothing else runs in the middle of it
    action.sa_flags = SA_ONSTACK | SA_RESETHAND;
    for (int s : fatalSignals)
        sigaction(s, &action, nullptr);
}

// After an internal fault, below the restored terminal: what it was, for whoever reports it.
void reportFault(const char* what) {
    std::fprintf(stderr, "mapbrowser: internal error: %s\n",
                 what != nullptr ? what : "unknown exception");
}

} // namespace

DirectoryChanges& directoryChangesOfRun() {
    return runChanges;
}

void prepareRunEnd(const TerminalSession& terminal) {
    prepareDirectoryRestore(runChanges);
    fatalTerminal = &terminal;
    installFatalHandlers();
}

EndStatus endRun(RunParts parts, const RunEnd& end) {
    using Kind = RunEnd::Kind;
    closeAllFiles(parts.channels);

    // 1. The directory put back; the quit's own commands have done it.
    if (end.kind != Kind::quit)
        undoDirectoryChange(parts.changes);

    // 2. The terminal restored.
    switch (end.kind) {
    case Kind::quit:
    case Kind::inputEnded:
        endProgram(parts.console, parts.terminal, parts.channels);
        break;
    case Kind::signal:
    case Kind::fault:
        endAfterSignal(parts.terminal);
        break;
    case Kind::runError:
        reportRunError(parts.console, parts.terminal, parts.channels, *end.error);
        restoreTerminalSettings(parts.terminal);
        if (!end.error->detail().empty())
            std::fprintf(stderr, "mapbrowser: %s\n", end.error->detail().c_str());
        break;
    }

    // 3. The status returned.
    switch (end.kind) {
    case Kind::quit:
    case Kind::inputEnded:
        return {};
    case Kind::signal:
        return {128 + end.signal, 0};
    case Kind::runError:
        return {end.error->number(), 0};
    case Kind::fault:
        reportFault(end.what);
        return {0, SIGABRT}; // as an exception that nothing catches ends
    }
    return {};
}

void dieBySignal(int signal) noexcept {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal); // a signal whose default action does not end the process
}

} // namespace mb
