// What the terminal is sent around a program that takes it over (a game in DOSBox, whose
// terminal driver sets the window title and modes of its own): before it, the window title is
// saved; after it, the title is restored and the modes a full-screen program may leave on are
// turned off, so that the browser's screen comes back as it was.
#pragma once

#include <string>
#include <string_view>

namespace mb {

// Whether a terminal of this TERM keeps a stack of window titles (xterm's window operations 22
// and 23): xterm and the terminals that answer to its name, and tmux. Other terminals are not
// sent them.
bool terminalKeepsTitles(std::string_view term);

// Bytes to send before the program: the title saved, where the terminal keeps titles.
std::string beforeProgramSequence(std::string_view term);
// Bytes to send after it: the title restored where it was saved; application cursor keys and
// keypad, mouse reporting, the alternate screen, focus and paste reports, the kitty keyboard
// protocol and insert mode off, the ASCII character set. None of them moves the cursor, whose
// place the browser asks next. Nothing for a terminal without cursor control ("dumb" or none).
std::string afterProgramSequence(std::string_view term);
// Bytes to send once the browser has taken the cursor's place after the program, at (row,
// column): a soft reset (DECSTR), origin mode off and the whole screen as the scroll region
// (which a terminal without a whole soft reset keeps), then the modes the browser keeps set
// itself (autowrap, default colours, the cursor hidden) and the cursor put back at (row, column),
// since the reset may move it. Nothing for a terminal without cursor control.
std::string modesResetSequence(std::string_view term, int row, int column);

} // namespace mb
