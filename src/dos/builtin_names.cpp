#include "dos/builtin_commands.h"
#include "dos/texts.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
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

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return upperLetter(x) == upperLetter(y);
           });
}

std::string upperCased(std::string_view text) {
    return upperCase(text);
}

} // namespace mb
