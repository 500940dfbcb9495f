/*
 * Loops over write(2) with a count of the bytes accepted so far, so each retry resumes at the
 * first unwritten byte.
 */
#include "base/write_all.h"

#include <cerrno>
#include <unistd.h>

namespace mb {

std::size_t writeAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written > 0)
            done += std::size_t(written);
        else if (written < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return done;
}

} // namespace mb
