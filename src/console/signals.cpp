#include "console/signals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace mb {
namespace {

int wakePipe[2] = {-1, -1};
volatile std::sig_atomic_t terminateSignal = 0;
volatile std::sig_atomic_t stopSignal = 0;
volatile std::sig_atomic_t resumeSignal = 0;
volatile std::sig_atomic_t resizeSignal = 0;
std::atomic<bool> anyPending{false};

// Sent by the terminal for a key typed while it had its own settings, that is for a command:
// the browser keeps the terminal in raw mode, where these keys are bytes. The terminal may send
// one a moment after the settings have changed back, once the command has ended, so such a
// signal is never the browser's, whenever it comes. Sent by kill, it counts.
bool fromTerminalsKey(int signal, const siginfo_t* info) {
    return info != nullptr && info->si_code == SI_KERNEL &&
           (signal == SIGINT || signal == SIGQUIT || signal == SIGTSTP);
}

extern "C" void recordSignal(int signal, siginfo_t* info, void*) {
    if (fromTerminalsKey(signal, info))
        return;
    int savedErrno = errno;
    switch (signal) {
    case SIGTSTP:
        stopSignal = 1;
        break;
    case SIGCONT:
        resumeSignal = 1;
        break;
    case SIGWINCH:
        resizeSignal = 1;
        break;
    default:
        if (!terminateSignal)
            terminateSignal = signal;
        break;
    }
    anyPending.store(true, std::memory_order_relaxed);
    char byte = 1;
    [[maybe_unused]] ssize_t n = write(wakePipe[1], &byte, 1);
    errno = savedErrno;
}

void drainWakePipe() {
    char drain[64];
    while (wakePipe[0] >= 0 && read(wakePipe[0], drain, sizeof drain) > 0) {
    }
}

void handle(int signal) {
    struct sigaction action {};
    action.sa_sigaction = recordSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_SIGINFO;
    sigaction(signal, &action, nullptr);
}

} // namespace

void installSignalHandlers() {
    if (wakePipe[0] < 0 && pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        wakePipe[0] = wakePipe[1] = -1;
    }
    for (int s : {SIGTSTP, SIGCONT, SIGWINCH})
        handle(s);
    // Every signal that comes from outside and whose default action ends the process: the run
    // ends as for SIGTERM, with the directory put back.
    for (int s : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                  SIGXCPU, SIGIO})
        handle(s);
#ifdef SIGPWR
    handle(SIGPWR);
#endif
#ifdef SIGSTKFLT
    handle(SIGSTKFLT);
#endif
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        handle(s);
    // A write fails instead: to a closed pipe with EPIPE, past the file size limit with EFBIG.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

int signalWakeFd() {
    return wakePipe[0];
}

bool signalsPending() {
    return anyPending.load(std::memory_order_relaxed);
}

int terminationPending() {
    return terminateSignal;
}

PendingSignals takePendingSignals() {
    PendingSignals p;
    anyPending.store(false, std::memory_order_relaxed);
    drainWakePipe();
    p.terminate = terminateSignal;
    p.stop = stopSignal;
    p.resume = resumeSignal;
    p.resize = resizeSignal;
    stopSignal = 0;
    resumeSignal = 0;
    resizeSignal = 0;
    // A termination stays recorded: the program is ending.
    return p;
}

void forgetCommandSignals() {
    stopSignal = 0;
    resumeSignal = 0;
}

bool waitForInputOrSignal(int fd, std::optional<std::chrono::milliseconds> timeout) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakePipe[0], POLLIN, 0}};
    const int count = wakePipe[0] >= 0 ? 2 : 1;
    // What a wait for output took out of the pipe is still recorded: look, but do not sleep.
    const int wait = signalsPending() ? 0 : (timeout ? int(timeout->count()) : -1);
    const int ready = poll(fds, count, wait);
    return ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

bool waitForOutputRoom(int fd, std::optional<std::chrono::steady_clock::time_point> until) {
    using namespace std::chrono;
    for (;;) {
        if (!until && terminateSignal)
            return false;
        int wait = -1;
        if (until) {
            const auto left = ceil<milliseconds>(*until - steady_clock::now());
            if (left.count() <= 0)
                return false;
            wait = int(left.count());
        }
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wakePipe[0], POLLIN, 0}};
        const int count = !until && wakePipe[0] >= 0 ? 2 : 1;
        const int ready = poll(fds, count, wait);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready > 0 && fds[0].revents != 0)
            return true; // room, or a failure that the write will tell
        // A signal: a termination is seen above; any other stays recorded for the event loop,
        // whose wait does not sleep while one is.
        if (count == 2 && (fds[1].revents & POLLIN) != 0)
            drainWakePipe();
    }
}

void stopProcessNow() {
    std::signal(SIGTSTP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGTSTP);
    // Continued: take SIGTSTP back.
    handle(SIGTSTP);
}

} // namespace mb
