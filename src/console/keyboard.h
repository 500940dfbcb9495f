// The keyboard: key texts from the terminal's bytes through the key decoder, or the bytes of
// redirected standard input, one key each. It reads no descriptor itself: the event loop hands it
// the bytes that came. pollKey never waits; waitForKey sleeps in the event loop until a key comes.
#pragma once

#include "console/events.h"
#include "console/key_decoder.h"
#include "console/terminal.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace mb {

struct KeyboardState {
    bool consoleInput = false; // standard input is a terminal
    int inputFd = 0;
    KeyDecoder decoder;
    // Up to when the decoder has been told of the time passed (whole milliseconds of it).
    std::chrono::steady_clock::time_point lastInput{};
    bool inputEnded = false; // redirected standard input has no more bytes
};

// How long a lone ESC waits for the rest of a sequence: ESCDELAY milliseconds (as curses reads
// it), 50 when it is not set or not a number.
std::chrono::milliseconds escDelayFromEnvironment();
// A whole decimal number as strtol(3) reads the whole of text in base 10 (blanks first, a sign,
// at least one digit and nothing after them; past the range of long, its end on that side), or
// nothing. Without strtol, whose code would be one more part of the C library made resident.
std::optional<long> wholeDecimal(std::string_view text);

// The keyboard reads inputFd, a terminal or not (consoleInput: as isatty tells).
void initKeyboard(KeyboardState& keyboard, int inputFd, bool consoleInput);
// Bytes read from standard input: by the event loop, or with a cursor position report. Keys
// typed at a terminal too small to show the screen, where the user sees a notice instead, are
// dropped, all but Esc, which acts as usual.
void takeInputBytes(KeyboardState& keyboard, const TerminalSession& terminal,
                    std::string_view bytes);
// Whether the bytes taken so far end inside a key: the decoder holds the start of one and no key
// waits. A terminal's bytes are read one at a time while this holds and no further, so that the
// keys typed after a key (ahead of a game that P starts) stay in the terminal for whoever reads
// next; the only bytes taken past a key are those that tell a lone ESC from a longer key, and
// they stay in the decoder.
bool insideKey(const KeyboardState& keyboard);
// Redirected standard input has come to its end.
void noteEndOfInput(KeyboardState& keyboard);
// How long from now until a pending ESC settles into a key, exactly; nothing when no byte is
// pending.
std::optional<std::chrono::nanoseconds> timeUntilKeyDue(const KeyboardState& keyboard);

// The next key text, or "" when none is waiting. Once redirected input has ended and its keys
// are taken, the run ends (EndOfRun::inputEnded).
std::string pollKey(KeyboardState& keyboard);
// A key text, waiting in the event loop as long as it takes.
std::string waitForKey(KeyboardState& keyboard, EventWait& events);

} // namespace mb
