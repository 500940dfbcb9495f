// The keyboard: key texts from the terminal through the key decoder, or bytes from redirected
// standard input. pollKey never waits; waitForInput sleeps until there may be a key.
#pragma once

#include "console/key_decoder.h"

#include <chrono>
#include <string>
#include <string_view>

namespace mb {

struct Machine;

struct KeyboardState {
    bool enhancedKeys = true;  // terminal keyboards are full keyboards
    bool consoleInput = false; // standard input is a terminal
    int inputFd = 0;
    KeyDecoder decoder;
    std::chrono::steady_clock::time_point lastInput{};
};

void initKeyboard(KeyboardState& keyboard, int inputFd = 0);
// Bytes read from the terminal by someone else (with a cursor position report) that belong to
// the keys.
void keepTypedBytes(KeyboardState& keyboard, std::string_view bytes);
// The next key text, or "" when none is waiting. At the end of redirected input the program
// ends; a terminal that went away is a hang-up.
std::string pollKey(Machine& machine);
// Brings the terminal up to date and sleeps until input is readable, a signal arrives or a
// pending ESC is due; then acts on the signals.
void waitForInput(Machine& machine);
// A key text, waiting as long as it takes.
std::string waitForKey(Machine& machine);

} // namespace mb
