/*
 * Turns the difference between the grid last painted and a new one into escape sequences. update
 * picks the cells whose look has changed and hands each to paintCell, which moves the cursor only
 * when it is not already there and lets appendPen send colours only when they change. The grid,
 * cursor and pen kept between calls stand for what the terminal holds, so each string returned
 * must reach the terminal whole and in order; after other output, forget makes the next update
 * start afresh.
 */
#include "dosview/cell_painter.h"

#include "console/cp437.h"
#include "console/pc_colours.h"
#include "console/renderer.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace mb::dosview {
namespace {

// Private mode 2026, synchronized output: a terminal that supports it holds its display until the
// end mark, so a half-painted grid is not seen.
constexpr std::string_view kSyncBegin = "\x1b[?2026h";
constexpr std::string_view kSyncEnd = "\x1b[?2026l";
// The colours are reset before the erase, since many terminals fill the erased screen with the
// current background.
constexpr std::string_view kClear = "\x1b[0m\x1b[2J";
constexpr std::string_view kHideCursor = "\x1b[?25l";
constexpr std::string_view kShowCursor = "\x1b[?25h";

// The console's PC colours as the painter's.
constexpr std::array<Rgb, 16> kVgaPalette = [] {
    std::array<Rgb, 16> out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = Rgb{vgaPalette[i][0], vgaPalette[i][1], vgaPalette[i][2]};
    return out;
}();
constexpr const int (&kAnsiOrder)[8] = ansiOrder;
constexpr std::array<int, 6> kCubeLevels{0, 95, 135, 175, 215, 255};
constexpr int kCubeStart = 16;
constexpr int kGreyStart = 232;

// Squared differences weighted towards green, to which the eye is most sensitive. The result is
// only compared, so no root is taken; the largest, 9 * 255 * 255, fits an int.
int distance(Rgb a, Rgb b) {
    const int dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
    return dr * dr * 3 + dg * dg * 4 + db * db * 2;
}

// A tie keeps the lower level: 115 is 20 away from both 95 and 135 and gives index 1, the 95.
int nearestCubeLevel(int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i)
        if (std::abs(kCubeLevels[std::size_t(i)] - v) <
            std::abs(kCubeLevels[std::size_t(best)] - v))
            best = i;
    return best;
}

void appendNumber(std::string& out, int n) {
    out += std::to_string(n);
}

void appendRgb(std::string& out, Rgb c) {
    appendNumber(out, c.r);
    out += ';';
    appendNumber(out, c.g);
    out += ';';
    appendNumber(out, c.b);
}

// A character whose glyph has no foreground pixels: its foreground colour shows nowhere.
bool blankGlyph(std::uint8_t c) {
    return c == ' ' || c == 0 || c == 0xFF;
}

// Whether two cells look the same on the terminal.
bool sameLook(const Cell& a, const Cell& b) {
    if (a.character != b.character || a.background != b.background)
        return false;
    // A blank that changes only its foreground is therefore not painted again.
    return blankGlyph(a.character) || a.foreground == b.foreground;
}

} // namespace

int nearestVgaColour(Rgb colour) {
    int best = 0;
    for (int i = 1; i < 16; ++i)
        if (distance(colour, kVgaPalette[std::size_t(i)]) <
            distance(colour, kVgaPalette[std::size_t(best)]))
            best = i;
    return best;
}

int nearestXterm256(Rgb colour) {
    // Each channel can be matched alone because distance is a sum over the channels: the nearest
    // level in each gives the nearest colour of the cube.
    const int r = nearestCubeLevel(colour.r), g = nearestCubeLevel(colour.g),
              b = nearestCubeLevel(colour.b);
    const Rgb cube{std::uint8_t(kCubeLevels[std::size_t(r)]),
                   std::uint8_t(kCubeLevels[std::size_t(g)]),
                   std::uint8_t(kCubeLevels[std::size_t(b)])};
    const int average = (colour.r + colour.g + colour.b) / 3;
    // The grey ramp runs from 8 to 238 in steps of 10, and the 5 rounds to the nearest step. For
    // 100, 100, 100 the step is 9 and the level 98, nearer than the cube's 95, so the result is
    // 241. The clamp takes averages beyond either end of the ramp.
    const int step = std::clamp((average - 8 + 5) / 10, 0, 23);
    const auto level = std::uint8_t(8 + 10 * step);
    const Rgb grey{level, level, level};
    if (distance(colour, grey) < distance(colour, cube))
        return kGreyStart + step;
    return kCubeStart + 36 * r + 6 * g + b;
}

void CellPainter::setTerminalSize(int rows, int columns) {
    // A new size moves the centring and the clipping, so no cell can be assumed to be where it
    // was.
    if (rows != terminalRows_ || columns != terminalColumns_)
        known_ = false;
    terminalRows_ = rows;
    terminalColumns_ = columns;
}

void CellPainter::appendPen(std::string& out, const Cell& cell) {
    // A blank needs only the right background. pen_ is left alone on this return, so it still
    // holds the foreground the terminal really has.
    if (penKnown_ && pen_.background == cell.background &&
        (pen_.foreground == cell.foreground || blankGlyph(cell.character)))
        return;
    // Starting from a reset clears bold or reverse left by the previous pen, which is why both
    // colours are sent again even if one has changed.
    out += "\x1b[0";
    switch (options_.palette) {
    case Palette::truecolor:
        out += ";38;2;";
        appendRgb(out, cell.foreground);
        out += ";48;2;";
        appendRgb(out, cell.background);
        break;
    case Palette::xterm256: {
        // The 16 colours of the PC as the terminal's own 16, anything else from the cube.
        auto index = [](Rgb c) {
            const int vga = nearestVgaColour(c);
            // Only an exact match takes one of the first 16 numbers; a near one would lose its
            // shade.
            if (kVgaPalette[std::size_t(vga)] == c)
                return vga < 8 ? kAnsiOrder[vga] : 8 + kAnsiOrder[vga - 8];
            return nearestXterm256(c);
        };
        out += ";38;5;";
        appendNumber(out, index(cell.foreground));
        out += ";48;5;";
        appendNumber(out, index(cell.background));
        break;
    }
    case Palette::ansi16:
    case Palette::bold8: {
        const int fg = nearestVgaColour(cell.foreground);
        const int bg = nearestVgaColour(cell.background);
        // Brightness is a bold code under bold8 and the 90s under ansi16: VGA 12 adds entry 4 of
        // kAnsiOrder to 30 after the bold, or to 90.
        if (fg >= 8 && options_.palette == Palette::bold8) {
            out += ";1;";
            appendNumber(out, 30 + kAnsiOrder[fg - 8]);
        } else {
            out += ';';
            appendNumber(out, fg < 8 ? 30 + kAnsiOrder[fg] : 90 + kAnsiOrder[fg - 8]);
        }
        out += ';';
        // Under bold8 a bright background falls back to its dark partner: 9 & 7 is 1.
        if (bg >= 8 && options_.palette == Palette::ansi16)
            appendNumber(out, 100 + kAnsiOrder[bg - 8]);
        else
            appendNumber(out, 40 + kAnsiOrder[bg & 7]);
        break;
    }
    case Palette::none:
        // Without colours, a background that is not nearest to black is shown in reverse video, so
        // highlighted text still stands out.
        if (nearestVgaColour(cell.background) != 0)
            out += ";7";
        break;
    }
    out += 'm';
    pen_ = cell;
    penKnown_ = true;
}

void CellPainter::paintCell(std::string& out, int row, int column, const Cell& cell) {
    // Neighbouring cells in a row need no move, as writing one character leaves the cursor on the
    // next. Positions here count from 0, the terminal's from 1.
    if (row != cursorRow_ || column != cursorColumn_)
        out += cursorPosition(row + 1, column + 1);
    appendPen(out, cell);
    if (options_.utf8)
        out += cp437Utf8(cell.character);
    else
        out += cp437Ascii(cell.character);
    cursorRow_ = row;
    // After the last column terminals differ on whether the cursor has wrapped, so it is marked
    // unknown and the next cell gets an explicit move.
    cursorColumn_ = column + 1 < terminalColumns_ ? column + 1 : -1;
}

std::string CellPainter::update(const CellGrid& grid) {
    std::string out;
    // A grid taller than the terminal shows its top, or its bottom while the cursor is below
    // the rows the top would show (a DOS prompt on row 25 of a 24-row terminal).
    const int hidden = std::max(0, grid.rows - terminalRows_);
    // With 25 rows on a 24-row terminal, a cursor on row 24 (from 0) gives first = 1, which drops
    // the top row; on row 23 it gives 0, which drops the bottom one.
    const int first = grid.cursorRow >= terminalRows_ ? hidden : 0;
    // Cells can be compared with shown_ only when both grids have the same shape and the same
    // first row in sight.
    const bool repaint =
        !known_ || shown_.rows != grid.rows || shown_.columns != grid.columns || first != firstRow_;
    if (repaint) {
        out += kClear;
        penKnown_ = false;
        cursorRow_ = cursorColumn_ = -1;
    }
    firstRow_ = first;
    // What to add to a grid row for its terminal row: 25 rows on 31 give 3; on 24 with first = 1
    // it is -1, so grid row 1 lands on row 0.
    const int top = std::max(0, (terminalRows_ - grid.rows) / 2) - first;
    const int left = std::max(0, (terminalColumns_ - grid.columns) / 2);
    const int columns = std::min(grid.columns, terminalColumns_);
    const int end = first + std::min(grid.rows, terminalRows_);
    bool painted = false;
    for (int r = first; r < end; ++r)
        for (int c = 0; c < columns; ++c) {
            const Cell& cell = grid.at(r, c);
            if (!repaint && sameLook(shown_.at(r, c), cell))
                continue;
            // Hidden once, before the first cell painted, so that the cursor is not seen jumping
            // about.
            if (!painted && cursorShown_) {
                out += kHideCursor;
                cursorShown_ = false;
            }
            painted = true;
            paintCell(out, top + r, left + c, cell);
        }
    const bool cursorInside = grid.cursorRow >= first && grid.cursorRow < end &&
                              grid.cursorColumn >= 0 && grid.cursorColumn < columns;
    // Painting moves the terminal's cursor, so it is put back after any cell, even when the grid's
    // own cursor has not moved.
    if (cursorInside && (painted || repaint || grid.cursorRow != shown_.cursorRow ||
                         grid.cursorColumn != shown_.cursorColumn || !cursorShown_)) {
        out += cursorPosition(top + grid.cursorRow + 1, left + grid.cursorColumn + 1);
        cursorRow_ = top + grid.cursorRow;
        cursorColumn_ = left + grid.cursorColumn;
        out += kShowCursor;
        cursorShown_ = true;
    } else if (!cursorInside && cursorShown_) {
        out += kHideCursor;
        cursorShown_ = false;
    }
    shown_ = grid;
    known_ = true;
    // Tested before the marks are added, so an unchanged grid sends nothing at all.
    if (out.empty())
        return out;
    return std::string(kSyncBegin) + out + std::string(kSyncEnd);
}

} // namespace mb::dosview
