#include "io/signals.h"

#include "base/posix_io.h"
#include "io/terminal_foreground.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <optional>
#include <poll.h>
#include <string_view>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mb {
namespace {

// Every signal that comes from outside and whose default action ends the process: the run ends
// as for SIGTERM, with the directory put back. The real-time ones are added in caughtSignals.
constexpr int endingSignals[] = {
    SIGHUP,    SIGTERM,   SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2,
    SIGALRM,   SIGVTALRM, SIGPROF, SIGXCPU, SIGIO,
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

constexpr unsigned long long bitOf(int s) {
    return 1ULL << (s - 1);
}

// The signals read from the signalfd. One that ends the program or stops it and that it was
// started with ignored stays ignored, as a shell keeps it (SIGHUP under nohup, SIGINT and SIGQUIT
// for a job in the background of a shell without job control); SIGCONT, SIGWINCH and SIGCHLD
// are the browser's own to know of, whatever it was started with.
sigset_t caughtSignals(unsigned long long ignored) {
    sigset_t set;
    sigemptyset(&set);
    auto add = [&](int s) {
        if ((ignored & bitOf(s)) == 0)
            sigaddset(&set, s);
    };
    for (int s : endingSignals)
        add(s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        add(s);
    add(SIGTSTP);
    for (int s : {SIGCONT, SIGWINCH, SIGCHLD})
        sigaddset(&set, s);
    return set;
}

// The signals ignored, bit s - 1 for signal s: the SigIgn line of /proc/self/status, or each one
// asked for where that cannot be read. A mask of bits rather than a sigset_t, which cannot hold
// the C library's own signals 32 and 33. The file is read with read(2): the C library's streams
// and scanf would bring some 200 KB of its code into the resident pages at every start.
unsigned long long lookUpIgnoredSignals() {
    constexpr std::size_t statusLimit = 1 << 16;
    if (const auto status = readWholeFile("/proc/self/status", statusLimit))
        if (const auto mask = ignoredSignalsInStatus(*status))
            return *mask;
    unsigned long long mask = 0;
    for (int s = 1; s < 64; ++s) {
        struct sigaction now {};
        if (sigaction(s, nullptr, &now) == 0 && now.sa_handler == SIG_IGN)
            mask |= bitOf(s);
    }
    return mask;
}

unsigned long long maskOf(const sigset_t& set) {
    unsigned long long mask = 0;
    for (int s = 1; s < 64; ++s)
        if (sigismember(&set, s) == 1)
            mask |= bitOf(s);
    return mask;
}

// The signal of the timer that interrupts a write that may block (writeInterruptibly), and how
// often it does.
constexpr int writeTimerSignal = SIGALRM;
constexpr long writeTimerPeriodNs = 20'000'000;
// A SIGALRM that came from outside during such a write: set by the timer's handler, so it must
// be in static storage, the one place a handler can reach.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
volatile std::sig_atomic_t alarmFromOutside = 0;

// Sent by the terminal for a key typed while it had its own settings, that is for a command:
// the browser keeps the terminal in raw mode, where these keys are bytes. The terminal may send
// one a moment after the settings have changed back, once the command has ended, so such a
// signal is never the browser's, whenever it comes. Sent by kill, it counts.
bool fromTerminalsKey(const signalfd_siginfo& info) {
    const int s = int(info.ssi_signo);
    return info.ssi_code == SI_KERNEL && (s == SIGINT || s == SIGQUIT || s == SIGTSTP);
}

bool counts(const signalfd_siginfo& info) {
    if (fromTerminalsKey(info))
        return false;
    // The write timer's, come after its write, does not count either.
    return !(int(info.ssi_signo) == writeTimerSignal && info.ssi_code == SI_TIMER);
}

extern "C" void onWriteTimer(int, siginfo_t* info, void*) {
    if (info == nullptr || info->si_code != SI_TIMER)
        alarmFromOutside = 1;
}

bool readable(const pollfd& p) {
    return (p.revents & POLLIN) != 0;
}

} // namespace

Signals::~Signals() {
    if (haveWriteTimer_)
        timer_delete(writeTimer_);
    if (signalFd_ >= 0)
        close(signalFd_);
}

void Signals::record(int s, int code) {
    switch (s) {
    case SIGCHLD:
        return; // only wakes the wait for a command
    case SIGTSTP:
        recorded_.stop = true;
        break;
    case SIGCONT:
        recorded_.resume = true;
        break;
    case SIGWINCH:
        recorded_.resize = true;
        break;
    default:
        if (!recorded_.terminate)
            recorded_.terminate = s;
        // What a supervisor sends to end a program, by kill(2): a command running gets it too.
        // A hang-up of the terminal comes from the kernel: to the session's leader alone, so
        // when that is the browser the command gets it from the browser; when it is another (a
        // shell), the kernel sends it to the whole foreground job when that leader goes, the
        // command included, and it is not sent twice.
        const bool fromKernel = code == SI_KERNEL;
        const bool passOn =
            s == SIGTERM ? !fromKernel : s == SIGHUP && (!fromKernel || leadsSession_);
        if (passOn && !passedOn_ && toPassOn_ == 0)
            toPassOn_ = s;
        break;
    }
    anyPending_ = true;
}

bool Signals::prepareWriteTimer() {
    if (haveWriteTimer_)
        return true;
    struct sigaction action {};
    action.sa_sigaction = onWriteTimer;
    action.sa_flags = SA_SIGINFO; // and no SA_RESTART: the write returns
    sigemptyset(&action.sa_mask);
    // Blocked but for the writes, also where it is not read from the signalfd (ignored at start).
    sigset_t timerSignal;
    sigemptyset(&timerSignal);
    sigaddset(&timerSignal, writeTimerSignal);
    sigprocmask(SIG_BLOCK, &timerSignal, nullptr);
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = writeTimerSignal;
    haveWriteTimer_ = sigaction(writeTimerSignal, &action, nullptr) == 0 &&
                      timer_create(CLOCK_MONOTONIC, &event, &writeTimer_) == 0;
    return haveWriteTimer_;
}

std::optional<unsigned long long> ignoredSignalsInStatus(std::string_view status) {
    constexpr std::string_view key = "SigIgn:";
    auto hexDigit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    for (std::size_t at = 0; at < status.size();) {
        const std::size_t end = std::min(status.find('\n', at), status.size());
        std::string_view line = status.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with(key))
            continue;
        line.remove_prefix(key.size());
        while (!line.empty() &&
               (line.front() == ' ' || (line.front() >= '\t' && line.front() <= '\r')))
            line.remove_prefix(1);
        unsigned long long mask = 0;
        bool any = false, over = false;
        for (; !line.empty() && hexDigit(line.front()) >= 0; line.remove_prefix(1)) {
            over = over || mask >> 60 != 0;
            mask = mask << 4 | unsigned(hexDigit(line.front()));
            any = true;
        }
        if (any)
            return over ? ~0ULL : mask;
    }
    return std::nullopt;
}

void Signals::setWriteTimer(long periodNs) {
    itimerspec period{};
    period.it_value.tv_nsec = periodNs;
    period.it_interval.tv_nsec = periodNs;
    timer_settime(writeTimer_, 0, &period, nullptr);
}

void Signals::catchSignals() {
    // The same two system calls as getsid(0) and getpid(), through syscall(2), whose code lies
    // beside the mmap and signalfd that the start runs anyway: the C library's own wrappers of
    // these two lie in a part of its code that nothing else before the first page runs, and
    // would make up to 64 KiB more of it resident.
    leadsSession_ = ::syscall(SYS_getsid, 0) == ::syscall(SYS_getpid);
    ignoredAtStart_ = lookUpIgnoredSignals();
    const sigset_t set = caughtSignals(ignoredAtStart_);
    caughtMask_ = maskOf(set);
    caught_ = true;
    // What stays ignored is not left blocked either (by whoever started this process).
    sigset_t keptIgnored;
    sigemptyset(&keptIgnored);
    for (int s = 1; s < 64; ++s)
        if ((ignoredAtStart_ & ~caughtMask_ & bitOf(s)) != 0)
            sigaddset(&keptIgnored, s);
    sigprocmask(SIG_UNBLOCK, &keptIgnored, nullptr);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    if (signalFd_ < 0)
        signalFd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    // Ignored, SIGCHLD would take the game's status away before it is waited for.
    std::signal(SIGCHLD, SIG_DFL);
    // A write fails instead: to a closed pipe with EPIPE, past the file size limit with EFBIG.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

unsigned long long Signals::ignoredForPrograms() const {
    // What this process set itself is not the program's: SIGPIPE and SIGXFSZ ignored, the
    // signals read from the signalfd; nor the C library's own signals 32 and 33.
    const unsigned long long own =
        bitOf(SIGPIPE) | bitOf(SIGXFSZ) | bitOf(32) | bitOf(33) | (caught_ ? caughtMask_ : 0);
    return (caught_ ? ignoredAtStart_ : lookUpIgnoredSignals()) & ~own;
}

void Signals::noteProgramWithTerminal(pid_t group, int terminalFd) {
    programTerminal_ = -1;
    programGroup_ = group;
    programTerminal_ = terminalFd;
}

void Signals::endProgramWithTerminalSignalSafe() noexcept {
    const pid_t group = programGroup_;
    if (group <= 0)
        return;
    if (programTerminal_ >= 0)
        setForegroundGroup(programTerminal_, getpgrp());
    killpg(group, SIGKILL);
    // Its end waited for, so that nothing of it changes the directory after it is put back; for
    // a fifth of a second at most (a process in an uninterruptible wait ends only after it).
    constexpr int tries = 20;
    const timespec tick{0, 10'000'000};
    for (int i = 0; i < tries && waitpid(group, nullptr, WNOHANG) == 0; ++i)
        nanosleep(&tick, nullptr);
    programGroup_ = 0;
    programTerminal_ = -1;
}

void Signals::readSignals() {
    if (alarmFromOutside) {
        alarmFromOutside = 0;
        // An outside SIGALRM that came during a write; one ignored at start stays so.
        if ((ignoredAtStart_ & bitOf(SIGALRM)) == 0)
            record(SIGALRM, SI_USER);
    }
    signalfd_siginfo infos[16];
    for (;;) {
        const ssize_t n = readRetrying(signalFd_, infos, sizeof infos);
        if (n <= 0)
            return;
        for (std::size_t i = 0; i < std::size_t(n) / sizeof infos[0]; ++i)
            if (counts(infos[i]))
                record(int(infos[i].ssi_signo), int(infos[i].ssi_code));
        if (std::size_t(n) < sizeof infos)
            return;
    }
}

int Signals::terminationPending() {
    if (alarmFromOutside)
        readSignals();
    return recorded_.terminate;
}

PendingSignals Signals::takePending() {
    PendingSignals p = recorded_;
    anyPending_ = false;
    // A termination stays recorded: the program is ending.
    recorded_ = PendingSignals{};
    recorded_.terminate = p.terminate;
    return p;
}

void Signals::forgetStops() {
    recorded_.stop = false;
    recorded_.resume = false;
    anyPending_ = recorded_.terminate || recorded_.resize;
}

void Signals::forgetCommandSignals() {
    readSignals();
    forgetStops();
}

int Signals::takeSignalToPassOn() {
    const int s = toPassOn_;
    if (s != 0) {
        toPassOn_ = 0;
        passedOn_ = true;
    }
    return s;
}

bool Signals::waitForInputOrSignal(int fd, std::optional<std::chrono::nanoseconds> timeout) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {signalFd_, POLLIN, 0}};
    const nfds_t count = signalFd_ >= 0 ? 2 : 1;
    // What another wait read from the signalfd is still recorded: look, but do not sleep.
    timespec wait{};
    if (!pending() && timeout) {
        const auto ns = std::max(timeout->count(), decltype(timeout->count())(0));
        wait.tv_sec = time_t(ns / 1000000000);
        wait.tv_nsec = long(ns % 1000000000);
    }
    const bool sleepForever = !pending() && !timeout;
    const int ready = ppoll(fds, count, sleepForever ? nullptr : &wait, nullptr);
    if (ready > 0 && count == 2 && readable(fds[1]))
        readSignals();
    return ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void Signals::waitForAnySignal(std::optional<std::chrono::steady_clock::time_point> until) {
    using namespace std::chrono;
    int wait = -1;
    if (until)
        wait = int(std::max(ceil<milliseconds>(*until - steady_clock::now()).count(),
                            decltype(milliseconds().count())(0)));
    pollfd p{signalFd_, POLLIN, 0};
    if (poll(&p, 1, wait) > 0)
        readSignals();
}

bool Signals::waitForOutputRoom(int fd,
                                std::optional<std::chrono::steady_clock::time_point> until) {
    using namespace std::chrono;
    for (;;) {
        if (alarmFromOutside)
            readSignals();
        if (!until && recorded_.terminate)
            return false;
        int wait = -1;
        if (until) {
            const auto left = ceil<milliseconds>(*until - steady_clock::now());
            if (left.count() <= 0)
                return false;
            wait = int(left.count());
        }
        pollfd fds[2] = {{fd, POLLOUT, 0}, {signalFd_, POLLIN, 0}};
        const int count = !until && signalFd_ >= 0 ? 2 : 1;
        const int ready = poll(fds, nfds_t(count), wait);
        if (ready < 0 && errno != EINTR)
            return false;
        // A signal: a termination ends the wait; any other stays recorded for the event loop,
        // whose wait does not sleep while one is.
        if (ready > 0 && count == 2 && readable(fds[1])) {
            readSignals();
            if (recorded_.terminate)
                return false;
        }
        if (ready > 0 && fds[0].revents != 0)
            return true; // room, or a failure that the write will tell
    }
}

ssize_t Signals::writeInterruptibly(int fd, const char* bytes, std::size_t size) {
    if (!prepareWriteTimer())
        return write(fd, bytes, size);
    sigset_t timerSignal;
    sigemptyset(&timerSignal);
    sigaddset(&timerSignal, writeTimerSignal);
    setWriteTimer(writeTimerPeriodNs);
    sigprocmask(SIG_UNBLOCK, &timerSignal, nullptr);
    const ssize_t n = write(fd, bytes, size);
    const int error = errno;
    sigprocmask(SIG_BLOCK, &timerSignal, nullptr);
    setWriteTimer(0);
    errno = error;
    return n;
}

void Signals::stopUntilContinued() {
    // SIGTSTP is blocked: raised, it waits; unblocked, its default action stops the process
    // before sigprocmask returns, and returns once continued.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    // The SIGCONT that continued it is this stop's own.
    readSignals();
    forgetStops();
}

} // namespace mb
