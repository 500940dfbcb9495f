/*
 * Shows the interpreter's messages on the screen and keeps each in state.messages, going through
 * the DOS console when the message screen's terminal is the one written to, and otherwise straight
 * to the descriptor.
 */
#include "base/texts.h"
#include "interpreter/builtin_commands.h"
#include "interpreter/interpreter.h"
#include "io/output.h"

#include <unistd.h>
#include <utility>

namespace mb {

void useTerminal(InterpreterState& state) {
    // Emptied before the call, so the callback runs once even if it comes back here or throws.
    if (auto before = std::exchange(state.beforeTerminalUse, {}))
        before();
}

void writeNotice(InterpreterState& state, std::string_view message) {
    writeMessage(state, message);
    state.noticeWritten = true;
}

void writeMessage(InterpreterState& state, std::string_view message) {
    useTerminal(state);
    state.messages.emplace_back(message);
    std::string line(message);
    line += "\r\n";
    const MessageScreen* screen = state.messageScreen;
    if (screen != nullptr && screen->terminal.outputFd == state.screen.fd) {
        // As DOS writes: in the colours of the cells, the cursor shown after the message.
        writeThroughDosShowingCursor(screen->terminal, screen->console, line);
        return;
    }
    writeOutput(state.signals, state.screen, line);
}

} // namespace mb
