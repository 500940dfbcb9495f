/*
 * Switches the given machine's terminal into raw mode and out again.
 */
#include "dos/break_check.h"

#include "dos/machine.h"

namespace mb {

void breakCheckOff(Machine& machine) {
    enterRawMode(machine.terminal);
}

void breakCheckRestore(Machine& machine) {
    leaveRawMode(machine.terminal);
}

} // namespace mb
