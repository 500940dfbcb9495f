#include "console/signals.h"

#include <atomic>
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
    for (int s : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH})
        handle(s);
    std::signal(SIGPIPE, SIG_IGN);
}

int signalWakeFd() {
    return wakePipe[0];
}

bool signalsPending() {
    return anyPending.load(std::memory_order_relaxed);
}

PendingSignals takePendingSignals() {
    PendingSignals p;
    anyPending.store(false, std::memory_order_relaxed);
    char drain[64];
    while (wakePipe[0] >= 0 && read(wakePipe[0], drain, sizeof drain) > 0) {
    }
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
    const int ready = poll(fds, count, timeout ? int(timeout->count()) : -1);
    return ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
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
