// A fault of the viewer itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT): the terminal is put
// back, the X server and DOSBox are killed and the temporary directory removed, by system calls
// alone, and the viewer then dies by the signal.
#pragma once

#include "console/terminal.h"

#include <string>
#include <sys/types.h>

namespace mb::dosview {

void installFaultHandlers();
// The terminal to put back on a fault (its descriptors and settings are copied); null: none.
void noteTerminalForFaults(const TerminalSession* terminal);
// The temporary directory to remove on a fault; "": none.
void noteDirectoryForFaults(const std::string& directory);
// The processes to kill on a fault; -1: none.
void noteChildrenForFaults(pid_t xServer, pid_t dosbox);

} // namespace mb::dosview
