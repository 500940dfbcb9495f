/*
 * Keeps one command's message output in file-wide state: the screen, the message list, the notice
 * flag and a callback due before the first terminal use. executeCommand sets the screen, empties
 * the leftovers, runs the command and then takes the results.
 */
#include "base/texts.h"
#include "console/output.h"
#include "interpreter/builtin_commands.h"
#include "interpreter/interpreter.h"

#include <unistd.h>
#include <utility>

namespace mb {

namespace {
std::vector<std::string> written;
int screenFd = STDOUT_FILENO;
MessageScreen* messageScreen = nullptr;
bool noticeWritten = false;
std::function<void()> beforeTerminalUse;
} // namespace

void setScreenOutput(int fd, std::function<void()> beforeUse) {
    screenFd = fd;
    beforeTerminalUse = std::move(beforeUse);
}

void useTerminal() {
    // Emptied before the call, so it runs once at most, even when it throws.
    if (auto before = std::exchange(beforeTerminalUse, {}))
        before();
}

void showMessagesOn(MessageScreen* screen) {
    messageScreen = screen;
}

bool takeNoticeWritten() {
    return std::exchange(noticeWritten, false);
}

void writeNotice(std::string_view message) {
    writeMessage(message);
    noticeWritten = true;
}

std::vector<std::string> takeMessages() {
    return std::exchange(written, {});
}

void writeMessage(std::string_view message) {
    // Comes before the message is recorded: if the callback throws, the text is neither listed nor
    // shown.
    useTerminal();
    written.emplace_back(message);
    std::string line(message);
    line += "\r\n";
    if (messageScreen != nullptr && messageScreen->terminal.outputFd == screenFd) {
        // As DOS writes: in the colours of the cells, the cursor shown after the message.
        writeThroughDosShowingCursor(messageScreen->terminal, messageScreen->console, line);
        return;
    }
    writeOutput(screenFd, line);
}

} // namespace mb
