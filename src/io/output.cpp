#include "io/output.h"

#include "base/posix_io.h"
#include "io/signals.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace mb {
namespace {

int openForOutput(const char* path) {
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
            errno = EAGAIN;
            return done;
        }
    }
    return done;
}

} // namespace

std::size_t writeOutput(Signals& signals, OutputDescriptor to, std::string_view bytes,
                        std::optional<std::chrono::steady_clock::time_point> until) {
    if (to.shared != SharedOutput::none)
        return writeShared(signals, to, bytes, until);
    const int fd = to.fd;
    std::size_t done = 0;
    for (;;) {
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
