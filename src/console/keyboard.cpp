#include "console/keyboard.h"

#include "base/end_of_run_exception.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <unistd.h>

namespace mb {
namespace {

using Clock = std::chrono::steady_clock;

} // namespace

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

void initKeyboard(KeyboardState& keyboard, int inputFd, bool consoleInput) {
    keyboard.inputFd = inputFd;
    keyboard.consoleInput = consoleInput;
    keyboard.decoder.escDelay = escDelayFromEnvironment();
    keyboard.lastInput = Clock::now();
    keyboard.inputEnded = false;
}

void takeInputBytes(KeyboardState& keyboard, const TerminalSession& terminal,
                    std::string_view bytes) {
    if (bytes.empty())
        return;
    if (!keyboard.consoleInput) {
        // Redirected standard input: each byte is a key, whatever its value.
        for (char byte : bytes)
            keyboard.decoder.keys.push_back(KeyPress::ofCharacter(std::uint8_t(byte)));
        return;
    }
    const std::size_t earlierKeys = keyboard.decoder.keys.size();
    feedBytes(keyboard.decoder, bytes);
    keyboard.lastInput = Clock::now();
    if (!screenIsShown(terminal)) {
        std::deque<KeyPress>& keys = keyboard.decoder.keys;
        const auto typed = keys.begin() + std::ptrdiff_t(earlierKeys);
        keys.erase(std::remove_if(typed, keys.end(),
                                  [](const KeyPress& key) { return pcKeyText(key) != "\x1b"; }),
                   keys.end());
    }
}

bool insideKey(const KeyboardState& keyboard) {
    return keyboard.consoleInput && keyboard.decoder.keys.empty() &&
           !keyboard.decoder.pending.empty();
}

void noteEndOfInput(KeyboardState& keyboard) {
    keyboard.inputEnded = true;
}

std::optional<std::chrono::nanoseconds> timeUntilKeyDue(const KeyboardState& keyboard) {
    if (!keyboard.consoleInput)
        return std::nullopt;
    const auto left = timeUntilDue(keyboard.decoder);
    if (!left)
        return std::nullopt;
    const auto untold = Clock::now() - keyboard.lastInput;
    return std::max(std::chrono::nanoseconds(*left) - untold, std::chrono::nanoseconds{0});
}

std::string pollKey(KeyboardState& keyboard) {
    std::string key;
    if (takeKey(keyboard.decoder, key))
        return key;
    if (!keyboard.consoleInput) {
        if (keyboard.inputEnded)
            throw EndOfRun::inputEnded();
        return "";
    }
    // Whole milliseconds are told; the rest counts at the next call.
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - keyboard.lastInput);
    passTime(keyboard.decoder, elapsed);
    keyboard.lastInput += elapsed;
    if (takeKey(keyboard.decoder, key))
        return key;
    return "";
}

std::string waitForKey(KeyboardState& keyboard, EventWait& events) {
    for (;;) {
        events.actOnSignals();
        std::string key = pollKey(keyboard);
        if (!key.empty())
            return key;
        events.waitForEvents();
    }
}

} // namespace mb
