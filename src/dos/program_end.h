// The ways the program ends. Each closes the channels, hands the terminal back in its own
// settings with the cursor shown, and ends the process.
#pragma once

#include "dos/run_error.h"

namespace mb {

struct Machine;

// The normal end: the screen stays as last drawn, the cursor shown at the console's cursor.
[[noreturn]] void endProgram(Machine& machine, int status = 0);
// After a run-time error: the report from the terminal's cursor, the key prompt when both
// standard input and output are terminals, the directory put back; the status is the error's
// number.
[[noreturn]] void endAfterRunError(Machine& machine, const RunError& error);
// After SIGHUP, SIGTERM, SIGINT or SIGQUIT, or a terminal that went away: the directory put
// back, status 128 + the signal's number.
[[noreturn]] void endAfterSignal(Machine& machine, int signal);

} // namespace mb
