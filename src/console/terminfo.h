// What the terminfo entry of a terminal type says about its keys and colours, read from its
// compiled file. A missing or damaged entry is no error: it gives an empty description.
#pragma once

#include "console/terminal_keys.h"

#include <string_view>

namespace mb {

struct TerminalDescription {
    bool found = false; // the entry was read
    int colours = -1;   // colors#, -1 when the entry does not say
    TerminalKeyTable keys;
};

// The description of the terminal type `term` (TERM; null or empty: none), from the first file
// of that name in the directories libtinfo searches (TERMINFO, ~/.terminfo, TERMINFO_DIRS, then
// /etc/terminfo, /lib/terminfo and /usr/share/terminfo). Prints nothing.
TerminalDescription readTerminalDescription(const char* term);

// Whether the entry of the terminal type `term` gives `bytes` to `key` where the real terminal
// sends them for another key (Eterm's kri and kind): such a sequence is left out of the
// description, so that the terminal's real behaviour wins.
bool entryDisagreesWithTerminal(std::string_view term, std::string_view bytes, Key key);

// The colours and keys of a compiled entry (term(5), with 16- or 32-bit numbers); false when
// the bytes are no whole entry. Pure.
bool parseTerminfoEntry(std::string_view bytes, TerminalDescription& description);

} // namespace mb
