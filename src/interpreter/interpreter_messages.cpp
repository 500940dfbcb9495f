#include "base/texts.h"
#include "console/output.h"
#include "interpreter/builtin_commands.h"

#include <unistd.h>
#include <utility>

namespace mb {

namespace {
std::vector<std::string> written;
int screenFd = STDOUT_FILENO;
} // namespace

void setScreenOutput(int fd) {
    screenFd = fd;
}

std::vector<std::string> takeMessages() {
    return std::exchange(written, {});
}

void writeMessage(std::string_view message) {
    written.emplace_back(message);
    std::string line(message);
    line += "\r\n";
    writeOutput(screenFd, line);
}

} // namespace mb
