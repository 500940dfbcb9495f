// Break checking: while the browser runs, Ctrl+C and Ctrl+Z are ordinary keys (raw mode); the
// terminal's own settings are given back around commands and at the end.
#pragma once

namespace mb {

struct Machine;

void breakCheckOff(Machine& machine);
void breakCheckRestore(Machine& machine);

} // namespace mb
