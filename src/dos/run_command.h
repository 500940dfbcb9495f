// Running a command through the command interpreter and waiting for it, with the terminal handed
// to the command in its own settings and taken back afterwards.
#pragma once

#include "dos/call_site.h"
#include <string_view>

namespace mb {

struct Machine;

// Commands of at most 124 characters; a longer one raises error 5 before anything starts.
void runCommand(Machine& machine, std::string_view command, CallSite at = CallSite::current());

// The console cursor taken from the terminal's cursor position report; without an answer the
// console keeps its own (at start: row 24, column 1).
void takeCursorFromTerminal(Machine& machine);

// Acts on the signals that have arrived: ends the program, stops it, or repaints.
void actOnSignals(Machine& machine);

} // namespace mb
