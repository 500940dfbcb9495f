/*
 * Stands between the raw input bytes and the callers that want one key text at a time. Bytes taken
 * in become waiting keys in the decoder, through its sequence rules for a console or one key per
 * byte for redirected input; polling hands them out as PC key texts. The decoder has no clock, so
 * lastInput marks the moment up to which it has been told of time, and polling tells it the rest.
 * Only through that does a lone ESC become the Esc key.
 */
#include "console/keyboard.h"

#include "base/end_of_run_exception.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <limits>
#include <unistd.h>

namespace mb {
namespace {

using Clock = std::chrono::steady_clock;

} // namespace

std::optional<long> wholeDecimal(std::string_view text) {
    // As strtol(3) in base 10 reads it, the whole text: blanks, a sign, at least one digit, and
    // nothing after them; a value past the range of long is its end on that side.
    auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    // The magnitude of LONG_MIN, whatever the width of long (32 bits on i386 and armhf).
    constexpr unsigned long long beyond =
        static_cast<unsigned long long>(std::numeric_limits<long>::max()) + 1;
    unsigned long long magnitude = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const unsigned digit = unsigned(c - '0');
        // Stops at `beyond` instead of wrapping, and stays there for further digits. With a 32-bit
        // long, 214748364 followed by 8 gives exactly 2147483648, which is `beyond`; followed by 9
        // it is held there too.
        magnitude = magnitude > (beyond - digit) / 10 ? beyond : magnitude * 10 + digit;
    }
    // The smallest long is returned by name, since its magnitude does not fit in a long to be
    // negated.
    if (negative)
        return magnitude == beyond ? std::numeric_limits<long>::min()
                                   : -static_cast<long>(magnitude);
    return magnitude >= beyond ? std::numeric_limits<long>::max() : static_cast<long>(magnitude);
}

std::chrono::milliseconds escDelayFromEnvironment() {
    const char* text = std::getenv("ESCDELAY");
    constexpr std::chrono::milliseconds unset(50);
    constexpr long longest = 10000;
    if (!text || !*text)
        return unset;
    const std::optional<long> ms = wholeDecimal(text);
    if (!ms || *ms < 0)
        return unset;
    // A delay of 0 is kept, and pending bytes are then settled at the next poll; 20000 becomes
    // 10000.
    return std::chrono::milliseconds(std::min(*ms, longest));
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
    // These keys bypass the decoder's limit on waiting keys, so a long redirected input loses
    // none.
    if (!keyboard.consoleInput) {
        // Redirected standard input: each byte is a key, whatever its value.
        for (char byte : bytes)
            keyboard.decoder.keys.push_back(KeyPress::ofCharacter(std::uint8_t(byte)));
        return;
    }
    const std::size_t earlierKeys = keyboard.decoder.keys.size();
    feedBytes(keyboard.decoder, bytes);
    // Goes with feedBytes, which sets the pending age to zero: both count from this moment.
    keyboard.lastInput = Clock::now();
    if (!screenIsShown(terminal)) {
        // With the screen not shown, only Esc is kept of the keys these bytes completed; keys that
        // waited before them stay.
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
    // The decoder's answer leaves out the time since lastInput. With a delay of 50 ms, 20 already
    // told and 5 since, 25 remain.
    const auto untold = Clock::now() - keyboard.lastInput;
    return std::max(std::chrono::nanoseconds(*left) - untold, std::chrono::nanoseconds{0});
}

std::string pollKey(KeyboardState& keyboard) {
    std::string key;
    if (takeKey(keyboard.decoder, key))
        return key;
    if (!keyboard.consoleInput) {
        // Reached only with the queue empty, so the keys read before the end are all handed out
        // first.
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
