// Signals become events. The signals that the program acts on are blocked from the start and read
// from a signalfd, which every wait polls beside what it waits for: no handler runs for them.
// Only the program's own faults have handlers (app/run_end.h), since nothing else can act on
// them.
#pragma once

#include <chrono>
#include <csignal>
#include <cstddef>
#include <ctime>
#include <optional>
#include <string_view>
#include <sys/types.h>

namespace mb {

struct PendingSignals {
    // A signal that ends the program (SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGALRM and every
    // other one that comes from outside and whose default action ends the process): the number
    // of the first one.
    int terminate = 0;
    bool stop = false;   // SIGTSTP
    bool resume = false; // SIGCONT
    bool resize = false; // SIGWINCH
};

// The signals of a run, as events: the signalfd that reads them and what it has read. One object
// per run (main makes it); waits that must end on a signal take it. A Signals that has not caught
// the signals (catchSignals) has no signalfd: its waits wait for their descriptor alone.
// The signals ignored, bit s - 1 for signal s, from the text of /proc/PID/status: its SigIgn
// line, the hexadecimal digits after blanks (the kernel writes 16 of them); nothing where no line
// has that form.
std::optional<unsigned long long> ignoredSignalsInStatus(std::string_view status);

class Signals {
public:
    Signals() = default;
    ~Signals();
    Signals(const Signals&) = delete;
    Signals& operator=(const Signals&) = delete;

    // Blocks the signals above and SIGCHLD, and opens the signalfd that reads them. SIGPIPE and
    // SIGXFSZ are ignored, so that a write to a closed pipe or past the file size limit fails
    // instead. A signal that ends or stops the program and that it was started with ignored
    // stays ignored and is not read (nohup's SIGHUP, say); SIGCHLD ignored is set to its default.
    // The faults of the program itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) are not these:
    // the end of the run catches them, puts back what it can and dies by them (app/run_end.h);
    // SIGTRAP and SIGSYS keep their default action.
    void catchSignals();
    // The signalfd: readable when a signal has arrived; -1 before catchSignals.
    int wakeFd() const { return signalFd_; }
    // Takes what has arrived at the signalfd into the record, without waiting. Each wait calls
    // it when the signalfd is readable.
    void readSignals();
    // Is anything recorded? Cheap: one load.
    bool pending() const { return anyPending_; }
    // The signal that ends the program, once one has been read from the signalfd (it stays
    // recorded); 0 before. Cheap: every wait reads the signalfd when it is readable.
    int terminationPending();
    // Takes what was recorded.
    PendingSignals takePending();
    // Forgets the signals that belonged to a command that has just run (its stops and
    // interrupts).
    void forgetCommandSignals();
    // A SIGTERM or SIGHUP sent by kill(2) (not by the terminal, which sends its signals to the
    // whole job) that has not been passed on yet, to be passed on to a command that runs: its
    // number once, then 0.
    int takeSignalToPassOn();
    // Sleeps until fd has a byte to read (or its end, or an error), a signal has arrived, or the
    // timeout has passed (none: no limit); does not sleep while anything is recorded. True when
    // fd is ready.
    bool waitForInputOrSignal(int fd, std::optional<std::chrono::nanoseconds> timeout);
    // Sleeps until a signal arrives (SIGCHLD included) and reads it, or until `until`.
    void waitForAnySignal(std::optional<std::chrono::steady_clock::time_point> until = {});
    // Sleeps until fd can take output (or has failed). Without `until`, a signal that ends the
    // program ends the wait, and the other signals are left recorded for the event loop; with
    // it, the wait ends then, whatever has come. False when the wait ended without room.
    bool waitForOutputRoom(int fd, std::optional<std::chrono::steady_clock::time_point> until);
    // One write(2) to a descriptor that may block and whose file status flags are shared (a
    // terminal or pipe that cannot be opened afresh): a timer interrupts it every few
    // milliseconds, so that it returns then, with what it wrote or EINTR, and the caller can look
    // for a signal that ends the program. The shared O_NONBLOCK is left alone.
    ssize_t writeInterruptibly(int fd, const char* bytes, std::size_t size);
    // Lets SIGTSTP stop the process as it normally would; returns once continued.
    void stopUntilContinued();

    // The signals a program started is to have ignored, bit s - 1 for signal s: those this
    // process was started with ignored (as catchSignals found them), but for what it set itself
    // (SIGPIPE, SIGXFSZ, the signals it reads from its signalfd) and the C library's own signals
    // 32 and 33, which a program that started this one (make, dpkg-buildpackage) may leave
    // ignored.
    unsigned long long ignoredForPrograms() const;
    // The program in the process group `group` has the terminal on terminalFd in its foreground
    // (-1: it has none); 0 when no program runs. For the fatal-fault path.
    void noteProgramWithTerminal(pid_t group, int terminalFd);
    // The fatal-fault path, by system calls alone: the terminal taken back from the program that
    // runs, and its whole group ended (SIGKILL) and its leader waited for.
    void endProgramWithTerminalSignalSafe() noexcept;

private:
    void record(int s, int code);
    void forgetStops();
    bool prepareWriteTimer();
    void setWriteTimer(long periodNs);

    int signalFd_ = -1;
    PendingSignals recorded_;
    bool anyPending_ = false;
    int toPassOn_ = 0;
    bool passedOn_ = false;
    // Whether the browser leads its session, as when a terminal window or an ssh connection
    // starts it directly: a hang-up of the terminal then reaches it alone.
    bool leadsSession_ = false;
    // The timer that interrupts a write that may block (writeInterruptibly).
    timer_t writeTimer_{};
    bool haveWriteTimer_ = false;
    // The signals this process was started with ignored, bit s - 1 for signal s, as
    // catchSignals found them; and the ones it reads from its signalfd.
    unsigned long long ignoredAtStart_ = 0;
    unsigned long long caughtMask_ = 0;
    bool caught_ = false;
    // The program that has the terminal's foreground (noteProgramWithTerminal), read by the
    // fatal-fault path: its process group (0: none) and the terminal lent to it (-1: none).
    volatile std::sig_atomic_t programGroup_ = 0;
    volatile std::sig_atomic_t programTerminal_ = -1;
};

} // namespace mb
