// Brings the terminal up to date with a cell grid: keeps what the terminal shows and builds the
// bytes for the cells that changed (cursor moves, colours, characters) as one synchronized
// update. The grid is centred on the terminal, and clipped where the terminal is smaller (keeping
// the cursor's row in sight). Pure: it only computes bytes.
#pragma once

#include "dosview/cell_grid.h"

#include <string>

namespace mb::dosview {

// How colours are sent: exact 24-bit, the 256 colours of xterm, the 16 of ANSI, the 8 with bold
// for the bright foregrounds (the Linux console), or none (NO_COLOR).
enum class Palette { truecolor, xterm256, ansi16, bold8, none };

struct PainterOptions {
    Palette palette = Palette::ansi16;
    bool utf8 = true; // else printable ASCII stand-ins for the characters
};

class CellPainter {
public:
    explicit CellPainter(PainterOptions options) : options_(options) {}
    // The terminal's size; a change repaints everything.
    void setTerminalSize(int rows, int columns);
    // The bytes that take the terminal from what it shows to `grid`; "" when nothing changed.
    std::string update(const CellGrid& grid);
    // What the terminal shows is no longer known: the next update repaints everything.
    void forget() { known_ = false; }

private:
    void paintCell(std::string& out, int row, int column, const Cell& cell);
    void appendPen(std::string& out, const Cell& cell);
    PainterOptions options_;
    int terminalRows_ = 24;
    int terminalColumns_ = 80;
    bool known_ = false;
    CellGrid shown_;
    int firstRow_ = 0;   // the grid's row on the terminal's top row, when the grid is taller
    int cursorRow_ = -1; // the terminal's cursor after the last write; -1: unknown
    int cursorColumn_ = -1;
    bool penKnown_ = false;
    Cell pen_;
    bool cursorShown_ = true;
};

// The nearest of the 16 VGA colours (0 black to 15 white, in the PC's order).
int nearestVgaColour(Rgb colour);
// The nearest of xterm's 256 colours, from its colour cube and grey ramp (16 to 255).
int nearestXterm256(Rgb colour);

} // namespace mb::dosview
