// The command interpreter: COMSPEC's program when the environment names one, else the built-in
// REN, DEL, DIR /B and the starting of programs found as DOS finds them.
#pragma once

#include "base/call_site.h"
#include <string>
#include <string_view>

namespace mb {

// Carries out one command and waits for it; its own outcome is not reported. Messages go to
// standard output followed by CR LF. Raises error 5 when the interpreter (COMSPEC's program)
// cannot be started, error 7 when the system lacks the memory.
// While the command runs SIGINT and SIGQUIT are ignored by this process and default in the
// command. Returns whether the terminal may have been written to or used: false only for a
// built-in command that wrote no message.
bool executeCommand(std::string_view command, CallSite at = CallSite::current());

// Whether commands go to COMSPEC's program, whose doings the program cannot follow, rather than to
// the built-in interpreter, which keeps a record of what it changed (dos/directory_changes.h).
bool commandsGoToComspec();

// The program named by a word, found in the current directory and then in PATH, by name in any
// letter case; "" when there is none.
std::string findProgram(std::string_view word);

} // namespace mb
