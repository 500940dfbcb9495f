// The terminal's part of the program's end, each run by the end of the run (app/run_end.h) after
// the directory is back: the channels closed, the terminal handed back in its own settings with
// the cursor shown. None of them ends the process: main returns the exit status.
#pragma once

#include "base/run_error.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "dos/channels.h"

namespace mb {

// The normal end: the screen stays as last drawn, the cursor shown at the console's cursor.
void endProgram(Console& console, TerminalSession& terminal, ChannelTable& channels);

// After a run-time error: the report from the terminal's cursor, the channels closed, and the
// key prompt when both standard input and output are terminals (a signal that ends the program
// ends the wait too). The terminal's settings are still to be restored.
void reportRunError(Console& console, TerminalSession& terminal, ChannelTable& channels,
                    const RunError& error);

// After a signal, a hang-up or an internal fault: the prompt on a fresh line below the browser's
// screen, the terminal's own settings (leaveTerminal). What the terminal does not take within a
// fraction of a second is dropped.
void endAfterSignal(TerminalSession& terminal);

} // namespace mb
