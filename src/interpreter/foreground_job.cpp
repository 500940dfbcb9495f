#include "interpreter/foreground_job.h"

#include "io/signals.h"
#include "io/terminal_foreground.h"

#include <cerrno>
#include <csignal>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace mb {

ForegroundJob::ForegroundJob(Signals& signals, pid_t leader, int terminalFd)
    : signals_(signals), leader_(leader), terminal_(terminalFd), lent_(terminalFd >= 0) {
    note();
}

ForegroundJob::~ForegroundJob() {
    const bool hadTerminal = lent_;
    takeTerminalBack();
    // A helper the program left blocked in a read of the terminal would still take the next
    // bytes typed: the system looks at the foreground only as a read starts. SIGTTIN makes such
    // a read start again, outside the foreground now, where it fails (or stops its reader).
    if (hadTerminal)
        ::killpg(leader_, SIGTTIN);
    signals_.noteProgramWithTerminal(0, -1);
}

void ForegroundJob::note() const {
    signals_.noteProgramWithTerminal(leader_, lent_ ? terminal_ : -1);
}

void ForegroundJob::takeTerminalBack() {
    if (!lent_)
        return;
    // Whatever group the program left in the foreground, even one of its own making.
    setForegroundGroup(terminal_, ::getpgrp());
    lent_ = false;
    note();
}

void ForegroundJob::stopWithTheProgram() {
    takeTerminalBack();
    // Returns once continued; at once where nothing could continue this process (a process
    // group with no parent in the session, which the system does not stop for SIGTSTP).
    signals_.stopUntilContinued();
    // Continued in the foreground (fg) the program gets the terminal again; in the background
    // (bg) the terminal is the shell's, and the program stops again when it uses it.
    if (terminal_ >= 0 && ::tcgetpgrp(terminal_) == ::getpgrp())
        lent_ = setForegroundGroup(terminal_, leader_);
    note();
    ::killpg(leader_, SIGCONT);
}

int ForegroundJob::wait(bool passSignalsOn) {
    using std::chrono::steady_clock;
    // Without the signalfd (signals not caught) waitpid itself waits.
    const int options = WUNTRACED | (signals_.wakeFd() >= 0 ? WNOHANG : 0);
    std::optional<steady_clock::time_point> killAt;
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(leader_, &status, options);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (r == 0) {
            if (const int signal = signals_.takeSignalToPassOn(); signal != 0 && passSignalsOn) {
                ::killpg(leader_, signal);
                killAt = steady_clock::now() + endGrace;
            }
            if (killAt && steady_clock::now() >= *killAt) {
                ::killpg(leader_, SIGKILL);
                killAt.reset();
            }
            // Woken by SIGCHLD (an end or a stop), by any other signal, or at the deadline.
            signals_.waitForAnySignal(killAt);
            continue;
        }
        if (WIFSTOPPED(status)) {
            const int stop = WSTOPSIG(status);
            if (stop == SIGTSTP || stop == SIGTTIN || stop == SIGTTOU)
                stopWithTheProgram();
            continue;
        }
        return status;
    }
}

} // namespace mb
