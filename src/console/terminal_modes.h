// The terminal's modes while the browser runs. Break checking is off: the terminal is in raw
// mode, where Ctrl+C, Ctrl+Z and Ctrl+\ are keys like any other and nothing is echoed. The
// terminal's own settings, as found at start, are given back around commands and at the end.
#pragma once

#include "console/terminal.h"

namespace mb {

// Raw mode: no echo, no canonical input, no signal keys, no flow control, no CR translation.
void breakCheckOff(TerminalSession& terminal);
// The settings as they were at start.
void breakCheckRestore(TerminalSession& terminal);

// Hands the terminal to someone else (a command, the shell while stopped): default colours, the
// cursor shown at (row, column), the terminal's own settings.
void handTerminalOver(TerminalSession& terminal, int cursorRow, int cursorColumn);
// Takes it back: raw mode, the cursor hidden.
void takeTerminalBack(TerminalSession& terminal);

} // namespace mb
