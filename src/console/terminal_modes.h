// The terminal's modes while the browser runs: raw mode, where Ctrl+C, Ctrl+Z and Ctrl+\ are
// keys like any other and nothing is echoed, and the terminal's own settings, as found at start,
// restored around commands and at the end.
#pragma once

#include "console/terminal.h"

#include <cstddef>
#include <string_view>

namespace mb {

// Raw mode: no echo, no canonical input, no signal keys, no flow control, no CR translation;
// a read returns at once with what the terminal holds (VMIN 0, VTIME 0). DOS: breakCheckOff.
void enterRawMode(TerminalSession& terminal);
// The settings as they were at start. DOS: breakCheckRestore.
void restoreTerminalSettings(TerminalSession& terminal);

// Hands the terminal to someone else (a command, the shell while stopped): default colours, the
// cursor shown at (row, column), the terminal's own settings.
void handTerminalOver(TerminalSession& terminal, int cursorRow, int cursorColumn);
// Takes it back: raw mode, the cursor hidden.
void takeTerminalBack(TerminalSession& terminal);

// What leaves the shell's prompt on a fresh line below the browser's screen on a terminal of
// `rows` rows: default colours, the cursor shown at the start of the screen's bottom row, and a
// line end. Made without allocating.
struct LeavingBytes {
    char text[32];
    std::size_t size = 0;
    std::string_view view() const { return {text, size}; }
};
LeavingBytes leavingBytes(int rows) noexcept;

// The terminal left below the screen with its own settings, the cursor shown. Written as any
// screen update (see writesGiveUpAt).
void leaveTerminal(TerminalSession& terminal);
// The same for an end that may not allocate or wait (a fatal signal's handler): system calls
// alone (async-signal-safe), the bytes given lastOutputGrace at most (writeOutputSignalSafe). A
// sequence cut off halfway is cancelled first.
void leaveTerminalSignalSafe(const TerminalSession& terminal) noexcept;

} // namespace mb
