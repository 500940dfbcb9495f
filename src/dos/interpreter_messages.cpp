#include "base/texts.h"
#include "base/write_all.h"
#include "dos/builtin_commands.h"

#include <unistd.h>

namespace mb {

namespace {
std::size_t messageCount = 0;
}

std::size_t messagesWritten() {
    return messageCount;
}

void writeMessage(std::string_view message) {
    ++messageCount;
    std::string line(message);
    line += "\r\n";
    writeAll(STDOUT_FILENO, line);
}

} // namespace mb
