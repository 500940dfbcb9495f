// Brings a terminal's picture up to date with a ScreenBuffer: keeps a copy of what the terminal
// shows and builds, as one string, the escape sequences and characters for the cells that
// changed. Pure: it only computes bytes; the terminal layer writes them.
#pragma once

#include "console/screen.h"

#include <string>

namespace mb {

enum class ColourMode {
    ansi16,       // SGR 30-37/90-97 and 40-47
    truecolor,    // the exact VGA palette with 38;2 and 48;2
    linuxConsole, // bright foregrounds as bold with 30-37
    monochrome,   // NO_COLOR: no colours; cells on a non-black background in reverse video
};

struct RenderOptions {
    ColourMode colours = ColourMode::ansi16;
    bool utf8 = true; // else printable ASCII stand-ins
};

// What the terminal shows, as far as the renderer knows.
struct TerminalPicture {
    bool known = false; // false: the next update repaints everything
    ScreenBuffer cells{};
    int cursorRow = 0;    // terminal cursor, 1-based; 0: unknown
    int cursorColumn = 0; // 0: unknown (after writing column 80 the position is unknown)
    int attribute = -1;   // SGR state in force as a PC attribute; -1: unknown
};

// The update for a terminal of rows x columns: the changed cells (all of them when the picture
// is not known), wrapped in synchronized output. Terminals of fewer than 80 x 24 get a centred
// notice asking for a larger one instead. Returns "" when nothing changed.
std::string renderUpdate(TerminalPicture& picture, const ScreenBuffer& screen, int rows,
                         int columns, const RenderOptions& options);

// The notice shown while the terminal is smaller than 80 x 24.
std::string renderSmallNotice(TerminalPicture& picture, int rows, int columns,
                              const RenderOptions& options);

// The SGR sequence that sets a PC attribute.
std::string attributeSequence(int attribute, const RenderOptions& options);

} // namespace mb
