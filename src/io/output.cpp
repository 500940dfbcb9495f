/*
 * Opens and writes output to terminals, pipes and sockets that may stop taking bytes.
 * openOwnOutput tries to get a non-blocking descriptor of the process's own; failing that, its
 * SharedOutput value, handed on in an OutputDescriptor, picks how both writers send the bytes.
 * writeOutput alternates between writing and Signals::waitForOutputRoom, going on from the first
 * unwritten byte. writeOutputSignalSafe does without Signals: it uses system calls, a deadline and
 * a SIGALRM timer.
 */
#include "io/output.h"

#include "base/posix_io.h"
#include "io/signals.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <termios.h>
#include <unistd.h>

namespace mb {
namespace {

int openForOutput(const char* path) {
    // O_NONBLOCK also keeps the open itself from waiting for a pipe's reader; O_NOCTTY keeps the
    // terminal from becoming the controlling one.
    return openRetrying(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

} // namespace

int openOwnOutput(int fd, bool isTerminal, SharedOutput& shared) {
    shared = SharedOutput::none;
    struct stat given {};
    if (fstat(fd, &given) != 0)
        return -1;
    if (S_ISSOCK(given.st_mode)) {
        shared = SharedOutput::socket;
        return -1;
    }
    const bool terminal = isTerminal;
    // Anything else, such as a regular file, stays with SharedOutput::none and is written through
    // fd as given.
    if (!terminal && !S_ISFIFO(given.st_mode))
        return -1;
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    int own = openForOutput(name.c_str());
    // /dev/tty is the controlling terminal, which tcgetsid accepts alone.
    if (own < 0 && terminal && tcgetsid(fd) != -1)
        own = openForOutput("/dev/tty");
    if (own < 0) {
        shared = SharedOutput::mayBlock;
    }
    return own;
}

namespace {

ssize_t writeSharedOnce(Signals& signals, OutputDescriptor to, std::string_view bytes) {
    if (to.shared == SharedOutput::socket)
        return send(to.fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    return signals.writeInterruptibly(to.fd, bytes.data(), bytes.size());
}

// As writeOutput, for the shared standard output.
std::size_t writeShared(Signals& signals, OutputDescriptor to, std::string_view bytes,
                        std::optional<std::chrono::steady_clock::time_point> until) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = writeSharedOnce(signals, to, bytes.substr(done));
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            return done;
        // Interrupted, or no room: a signal that ends the program, or the end of `until`,
        // ends the wait.
        if (!signals.waitForOutputRoom(to.fd, until)) {
            // The wait may have changed errno, and callers read EAGAIN as a wait that ended first.
            errno = EAGAIN;
            return done;
        }
    }
    return done;
}

long long monotonicNs() noexcept {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1'000'000'000LL + now.tv_nsec;
}

// How often the signal-safe write to a descriptor that may block is interrupted.
constexpr long interruptPeriodUs = 20'000;

// Empty, but needed: an ignored signal would not interrupt write, while a handled one makes it
// return.
extern "C" void onInterruptTimer(int) {}

// A timer that interrupts every write that may block, from a signal handler: SIGALRM's action
// taken (without SA_RESTART) and SIGALRM let through, for as long as the object lives.
class InterruptingTimer {
public:
    InterruptingTimer() noexcept {
        struct sigaction action {};
        action.sa_handler = onInterruptTimer;
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, nullptr);
        itimerval period{};
        period.it_value.tv_usec = interruptPeriodUs;
        // It repeats because a tick that lands just before write is entered interrupts nothing;
        // the next, 20 ms later, does.
        period.it_interval.tv_usec = interruptPeriodUs;
        setitimer(ITIMER_REAL, &period, nullptr);
        sigemptyset(&alarm_);
        sigaddset(&alarm_, SIGALRM);
        // Let through last: with the default action still in place, a SIGALRM would end the
        // process.
        sigprocmask(SIG_UNBLOCK, &alarm_, nullptr);
    }
    ~InterruptingTimer() {
        // Blocked before the timer is stopped, so a tick between the two calls stays pending.
        sigprocmask(SIG_BLOCK, &alarm_, nullptr);
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
    }
    InterruptingTimer(const InterruptingTimer&) = delete;
    InterruptingTimer& operator=(const InterruptingTimer&) = delete;

private:
    sigset_t alarm_{};
};

void writeBoundedSignalSafe(OutputDescriptor to, std::string_view bytes) noexcept {
    const long long end = monotonicNs() + std::chrono::nanoseconds(lastOutputGrace).count();
    while (!bytes.empty()) {
        const ssize_t n = to.shared == SharedOutput::socket
                              ? send(to.fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                              : write(to.fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(std::size_t(n));
            continue;
        }
        if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK))
            return;
        const long long left = end - monotonicNs();
        if (left <= 0)
            return;
        // After EINTR the write is simply tried again, as a blocking write does its own waiting;
        // poll serves descriptors that returned for lack of room.
        if (errno != EINTR) {
            pollfd room{to.fd, POLLOUT, 0};
            // Rounded up: with 400,000 ns left the division gives 0, and poll(0) would spin, so it
            // waits 1 ms.
            poll(&room, 1, int(left / 1'000'000) + 1);
        }
    }
}

} // namespace

void writeOutputSignalSafe(OutputDescriptor to, std::string_view bytes) noexcept {
    // A handler may run between a failed call and the check of its errno, so the value is put back
    // at the end.
    const int error = errno;
    std::optional<InterruptingTimer> interrupting;
    if (to.shared == SharedOutput::mayBlock)
        interrupting.emplace();
    writeBoundedSignalSafe(to, bytes);
    errno = error;
}

std::size_t writeOutput(Signals& signals, OutputDescriptor to, std::string_view bytes,
                        std::optional<std::chrono::steady_clock::time_point> until) {
    if (to.shared != SharedOutput::none)
        return writeShared(signals, to, bytes, until);
    const int fd = to.fd;
    std::size_t done = 0;
    for (;;) {
        // If 60 of 100 bytes go out before EAGAIN, done is 60 and the next round starts at byte
        // 60.
        done += writeAll(fd, bytes.substr(done));
        if (done == bytes.size() || (errno != EAGAIN && errno != EWOULDBLOCK))
            return done;
        if (!signals.waitForOutputRoom(fd, until)) {
            errno = EAGAIN;
            return done;
        }
    }
}

} // namespace mb
