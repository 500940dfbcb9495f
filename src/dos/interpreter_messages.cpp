/*
 * Writes interpreter messages to a descriptor that setScreenOutput can replace, counting each one
 * so that a caller can detect output by comparing counts.
 */
#include "base/texts.h"
#include "console/output.h"
#include "dos/builtin_commands.h"

#include <unistd.h>

namespace mb {

namespace {
std::size_t messageCount = 0;
int screenFd = STDOUT_FILENO;
} // namespace

void setScreenOutput(int fd) {
    screenFd = fd;
}

std::size_t messagesWritten() {
    return messageCount;
}

void writeMessage(std::string_view message) {
    ++messageCount;
    std::string line(message);
    line += "\r\n";
    writeOutput(screenFd, line);
}

} // namespace mb
