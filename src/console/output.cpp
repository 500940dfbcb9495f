/*
 * Gives an output an open file description of its own, so that O_NONBLOCK does not reach others
 * sharing the given one, and writes by turns with waiting for room.
 */
#include "console/output.h"

#include "base/write_all.h"
#include "console/signals.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace mb {
namespace {

int openForOutput(const char* path) {
    int fd;
    do {
        fd = open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

int openOwnOutput(int fd) {
    struct stat given {};
    if (fstat(fd, &given) != 0)
        return -1;
    const bool terminal = isatty(fd) == 1;
    // A regular file is refused: opened anew, its offset would start at 0, over what is already
    // written.
    if (!terminal && !S_ISFIFO(given.st_mode))
        return -1;
    const std::string name = "/proc/self/fd/" + std::to_string(fd);
    int own = openForOutput(name.c_str());
    // /dev/tty is the controlling terminal, which tcgetsid accepts alone.
    if (own < 0 && terminal && tcgetsid(fd) != -1)
        own = openForOutput("/dev/tty");
    return own;
}

std::size_t writeOutput(int fd, std::string_view bytes,
                        std::optional<std::chrono::steady_clock::time_point> until) {
    std::size_t done = 0;
    for (;;) {
        done += writeAll(fd, bytes.substr(done));
        // The size is compared first, since errno tells nothing after a complete write.
        if (done == bytes.size() || (errno != EAGAIN && errno != EWOULDBLOCK))
            return done;
        if (!waitForOutputRoom(fd, until)) {
            // Set anew, as the wait may have changed errno.
            errno = EAGAIN;
            return done;
        }
    }
}

} // namespace mb
