#include "console/keyboard.h"

#include "browser/directory_restore.h"
#include "dos/machine.h"
#include "dos/program_end.h"
#include "dos/run_command.h"
#include "dos/signals.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>

namespace mb {
namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds escDelayFromEnvironment() {
    const char* text = std::getenv("ESCDELAY");
    if (!text || !*text)
        return std::chrono::milliseconds(50);
    char* end = nullptr;
    long ms = std::strtol(text, &end, 10);
    if (*end != '\0' || ms < 0)
        return std::chrono::milliseconds(50);
    return std::chrono::milliseconds(std::min(ms, 10000L));
}

bool readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

// Redirected standard input: each byte is a key; its end ends the program.
std::string pollRedirectedInput(Machine& machine) {
    KeyboardState& keyboard = machine.keyboard;
    if (!keyboard.decoder.keys.empty()) {
        std::string key = std::move(keyboard.decoder.keys.front());
        keyboard.decoder.keys.pop_front();
        return key;
    }
    if (!readable(keyboard.inputFd))
        return "";
    char bytes[512];
    ssize_t n = read(keyboard.inputFd, bytes, sizeof bytes);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return "";
    if (n <= 0) {
        undoDirectoryChange();
        endProgram(machine, 0);
    }
    for (ssize_t i = 1; i < n; ++i)
        keyboard.decoder.keys.emplace_back(1, bytes[i]);
    return std::string(1, bytes[0]);
}

} // namespace

void initKeyboard(KeyboardState& keyboard, int inputFd) {
    keyboard.inputFd = inputFd;
    keyboard.enhancedKeys = true;
    keyboard.consoleInput = isatty(inputFd);
    keyboard.decoder.escDelay = escDelayFromEnvironment();
    keyboard.lastInput = Clock::now();
}

void keepTypedBytes(KeyboardState& keyboard, std::string_view bytes) {
    if (bytes.empty())
        return;
    if (keyboard.consoleInput) {
        feedBytes(keyboard.decoder, bytes);
        keyboard.lastInput = Clock::now();
    }
}

std::string pollKey(Machine& machine) {
    actOnSignals(machine);
    if (!machine.keyboard.consoleInput)
        return pollRedirectedInput(machine);

    KeyboardState& keyboard = machine.keyboard;
    std::string key;
    if (takeKey(keyboard.decoder, key))
        return key;
    auto now = Clock::now();
    if (readable(keyboard.inputFd)) {
        char bytes[256];
        ssize_t n = read(keyboard.inputFd, bytes, sizeof bytes);
        if (n > 0) {
            feedBytes(keyboard.decoder, std::string_view(bytes, std::size_t(n)));
            keyboard.lastInput = now;
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            // The terminal went away without a hang-up signal: it is one all the same.
            endAfterSignal(machine, SIGHUP);
        }
    } else {
        passTime(keyboard.decoder,
                 std::chrono::duration_cast<std::chrono::milliseconds>(now - keyboard.lastInput));
        keyboard.lastInput = now;
    }
    if (takeKey(keyboard.decoder, key))
        return key;
    return "";
}

void waitForInput(Machine& machine) {
    updateTerminal(machine.terminal, machine.console);
    KeyboardState& keyboard = machine.keyboard;
    int timeout = -1;
    if (keyboard.consoleInput) {
        auto due = timeUntilDue(keyboard.decoder);
        if (due.count() >= 0)
            timeout = int(due.count()) + 1;
    }
    pollfd fds[2] = {{keyboard.inputFd, POLLIN, 0}, {signalWakeFd(), POLLIN, 0}};
    int count = signalWakeFd() >= 0 ? 2 : 1;
    poll(fds, count, timeout);
    actOnSignals(machine);
}

std::string waitForKey(Machine& machine) {
    for (;;) {
        std::string key = pollKey(machine);
        if (!key.empty())
            return key;
        waitForInput(machine);
    }
}

} // namespace mb
