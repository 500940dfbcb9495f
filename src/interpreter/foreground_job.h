// A program run as a shell runs a foreground job: in a process group of its own, which has the
// terminal's foreground while the program runs and gives it back when it ends or is stopped from
// the terminal, and ended as a whole group.
#pragma once

#include <chrono>
#include <sys/types.h>

namespace mb {

class Signals;

// How long a program has to end after a SIGTERM or SIGHUP passed on to it, before its whole
// process group is killed (SIGKILL).
inline constexpr std::chrono::seconds endGrace{2};

class ForegroundJob {
public:
    // The program `leader` leads a process group of its own and, where terminalFd is not -1, has
    // been given the foreground of that terminal (this process had it). The run's signals are
    // waited on, and told of the program for the fatal-fault path.
    ForegroundJob(Signals& signals, pid_t leader, int terminalFd);
    // The terminal taken back, when it was lent.
    ~ForegroundJob();
    ForegroundJob(const ForegroundJob&) = delete;
    ForegroundJob& operator=(const ForegroundJob&) = delete;

    // Waits for the program to end. A SIGTERM or SIGHUP sent to this process by kill (a
    // supervisor ending it) is passed on to the program's group, once, when passSignalsOn; those
    // of the terminal went to the program as well already. A group that has not ended endGrace
    // after that is killed. The run ends once the program has (the signal stays recorded).
    // Stopped from the terminal (Ctrl+Z, or a read or write of the terminal from the background),
    // the program's stop is this process's too: the terminal is taken back and this process
    // stops, so that the shell gets the terminal; continued, it gives the terminal back and
    // continues the program's group. A stop sent by kill is the sender's to undo. Returns the
    // program's wait status (waitpid's), or -1 when it could not be waited for.
    int wait(bool passSignalsOn);

private:
    void takeTerminalBack();
    void stopWithTheProgram();
    void note() const;

    Signals& signals_;
    pid_t leader_;
    int terminal_;
    bool lent_;
};

} // namespace mb
