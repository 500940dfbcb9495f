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
    linuxConsole, // bright foregrounds as bold with 30-37: terminals of eight colours
    monochrome,   // NO_COLOR: no colours; cells on a non-black background in reverse video
};

struct RenderOptions {
    ColourMode colours = ColourMode::ansi16;
    bool utf8 = true; // else printable ASCII stand-ins
};

// What the terminal shows, as far as the renderer knows.
struct TerminalPicture {
    bool known = false;   // false: the terminal may show something else (a command's output)
    bool painted = false; // cells hold what was last sent, even while the picture is not known
    ScreenBuffer cells{};
    int shownRows = 0;  // rows of the screen on the terminal: 24 or 25; 0 while none are
    int noticeRows = 0; // the terminal size the small-terminal notice was shown for; 0: none
    int noticeColumns = 0;
    int cursorRow = 0;    // terminal cursor, 1-based; 0: unknown
    int cursorColumn = 0; // 0: unknown (after writing column 80 the position is unknown)
    int attribute = -1;   // SGR state in force as a PC attribute; see below for the rest
};

// TerminalPicture::attribute besides a PC attribute 0..255.
inline constexpr int unknownAttribute = -1; // anything may be in force
inline constexpr int resetAttribute = -2;   // the terminal's defaults, just after ESC [ 0 m

// A picture is not known, but still remembers what was sent: the next update repaints
// everything only if the screen changed since (so a command's messages stay visible).
void forgetPicture(TerminalPicture& picture);

// The options for a terminal with these environment values (null: not set), the locale's
// character set and the number of colours its terminfo entry gives (-1: it says none), in this
// order: NO_COLOR (not empty) gives monochrome; eight colours give bright foregrounds as bold
// (the Linux console, the BSD console), except for the families whose base entries say eight
// but which show the bright colours (xterm, screen, tmux ...), and so does a TERM starting with
// "Eterm" whatever its entry says; COLORTERM truecolor or 24bit the exact palette; UTF-8 glyphs
// when the character set is UTF-8, except for Eterm, which never decodes UTF-8.
RenderOptions renderOptionsFor(const char* term, const char* colorTerm, const char* noColor,
                               const char* codeset, int terminfoColours = -1);

// Whether a terminal of rows x columns has room for the screen (at least 80 x 24); a smaller
// one is shown the notice of renderSmallNotice instead.
bool screenFits(int rows, int columns);

// The update for a terminal of rows x columns: the changed cells, wrapped in synchronized
// output. A picture that is not known is repainted whole (reset, clear, every cell), but only
// when the screen differs from what was last sent. Terminals of fewer than 80 x 24 get a centred
// notice asking for a larger one instead. Returns "" when nothing changed.
std::string renderUpdate(TerminalPicture& picture, const ScreenBuffer& screen, int rows,
                         int columns, const RenderOptions& options);
// The same, comparing only the cells that changed marks: those the screen may have changed since
// the picture was last brought up to date with it (the rest are taken to be as the picture holds
// them). A picture that is not known is repainted whole all the same.
std::string renderUpdate(TerminalPicture& picture, const ScreenBuffer& screen,
                         const ChangedCells& changed, int rows, int columns,
                         const RenderOptions& options);
// The same into out (what it held is replaced), so that a string kept from update to update
// lends its room: the update of a move allocates nothing.
void renderUpdate(std::string& out, TerminalPicture& picture, const ScreenBuffer& screen,
                  const ChangedCells& changed, int rows, int columns, const RenderOptions& options);

// The notice shown while the terminal is smaller than 80 x 24, on a cleared terminal; "" when
// it is already shown for this size. The screen is repainted whole once the size is enough.
std::string renderSmallNotice(TerminalPicture& picture, int rows, int columns,
                              const RenderOptions& options);

// The last screen of a run on a terminal too small for the screen: the notice cleared, rows 1 to
// lastRow of the screen as far as the terminal holds them (columns past its width left out), the
// colours reset and the cursor at column 1 of the row below them, or of the terminal's last row.
std::string renderClippedScreen(TerminalPicture& picture, const ScreenBuffer& screen, int lastRow,
                                int rows, int columns, const RenderOptions& options);

// ESC [ row ; column H, with the parameters that are 1 left out where they may be.
std::string cursorPosition(int row, int column);
void appendCursorPosition(std::string& out, int row, int column);

} // namespace mb
