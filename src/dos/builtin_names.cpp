/*
 * Writes messages to standard output and counts them in one counter for the whole process.
 */
#include "dos/builtin_commands.h"
#include "dos/texts.h"

#include <cerrno>
#include <unistd.h>

namespace mb {

namespace {
std::size_t messageCount = 0;
}

std::size_t messagesWritten() {
    return messageCount;
}

void writeMessage(std::string_view message) {
    // Counted before the write, so a message that fails to go out still counts.
    ++messageCount;
    std::string line(message);
    line += "\r\n";
    // A write may take only part of the line; done marks where to resume.
    std::size_t done = 0;
    while (done < line.size()) {
        ssize_t n = ::write(STDOUT_FILENO, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += std::size_t(n);
    }
}

} // namespace mb
