// What the terminfo entry of a terminal type says about its keys and colours, read with
// libtinfo. A missing or damaged entry is no error: it gives an empty description.
#pragma once

#include "console/terminal_keys.h"

namespace mb {

struct TerminalDescription {
    bool found = false; // the entry was read
    int colours = -1;   // colors#, -1 when the entry does not say
    TerminalKeyTable keys;
};

// The description of the terminal type `term` (TERM; null or empty: none). Writes nothing to
// any terminal and prints nothing.
TerminalDescription readTerminalDescription(const char* term);

} // namespace mb
