#include "console/program_terminal.h"

#include "console/renderer.h"

namespace mb {

namespace {

constexpr std::string_view saveTitle = "\x1b[22;0t";
constexpr std::string_view restoreTitle = "\x1b[23;0t";
// Normal cursor keys, numeric keypad; mouse reporting (X10, normal, button and any motion, and
// the extended encodings) off; the normal screen (1047, not 1049: that restores a saved cursor
// even where the normal screen is already shown, and the browser takes the cursor from where
// the program left it).
constexpr std::string_view modesOff = "\x1b[?1l\x1b>"
                                      "\x1b[?9l\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1005l"
                                      "\x1b[?1006l\x1b[?1015l"
                                      "\x1b[?1047l"
                                      // Focus and paste reports off; the kitty keyboard
                                      // protocol's stack emptied, its flags none (Esc comes as
                                      // CSI 27 u otherwise).
                                      "\x1b[?1004l\x1b[?2004l\x1b[<99u\x1b[=0;1u"
                                      // The ASCII set in G0, shifted in; replace mode.
                                      "\x1b(B\x0f\x1b[4l";
// A soft reset (DECSTR), then what terminals without one, or with one that leaves them (tmux),
// keep: origin mode off, the whole screen the scroll region. Each may move the cursor.
constexpr std::string_view softReset = "\x1b[!p\x1b[?6l\x1b[r";
// What the browser keeps set itself, which the soft reset may change: autowrap on, the default
// colours, the cursor hidden.
constexpr std::string_view browsersModes = "\x1b[?7h\x1b[0m\x1b[?25l";

bool hasCursorControl(std::string_view term) {
    return !term.empty() && term != "dumb";
}

} // namespace

bool terminalKeepsTitles(std::string_view term) {
    for (std::string_view family : {"xterm", "tmux"})
        if (term == family ||
            (term.starts_with(family) && term.size() > family.size() && term[family.size()] == '-'))
            return true;
    return false;
}

std::string beforeProgramSequence(std::string_view term) {
    return terminalKeepsTitles(term) ? std::string(saveTitle) : std::string();
}

std::string afterProgramSequence(std::string_view term) {
    if (!hasCursorControl(term))
        return {};
    std::string bytes(modesOff);
    if (terminalKeepsTitles(term))
        bytes += restoreTitle;
    return bytes;
}

std::string modesResetSequence(std::string_view term, int row, int column) {
    if (!hasCursorControl(term))
        return {};
    std::string bytes(softReset);
    bytes += browsersModes;
    bytes += cursorPosition(row, column);
    return bytes;
}

} // namespace mb
