// The picture of DOSBox's window made terminal cells: in a text mode each cell's character and
// colours, matched against the font (a cell that is no glyph drawn as two half-block pixels of
// its picture), the BIOS's cursor left out and given as the grid's cursor; in a graphics mode
// the picture scaled to the terminal in half-block pixels. Pure.
#pragma once

#include "dosview/cell_grid.h"
#include "dosview/font_match.h"
#include "dosview/frame.h"

#include <chrono>
#include <optional>
#include <vector>

namespace mb::dosview {

class PictureReader {
public:
    explicit PictureReader(std::optional<GlyphIndex> glyphs) : glyphs_(std::move(glyphs)) {}
    // The grid for `window` (the window's pixels) on a terminal of rows x columns, at `now`.
    // changedLines, when given, says which of the window's pixel rows changed since the last
    // read: the text rows they do not touch are taken from that read unmatched.
    void read(const Frame& window, int terminalRows, int terminalColumns,
              std::chrono::steady_clock::time_point now, CellGrid& grid,
              const std::vector<bool>* changedLines = nullptr);
    // Whether the last picture read was a text mode.
    bool textMode() const { return textMode_; }
    // While the last text screen read kept the cursor in its place though it was not seen
    // (DOSBox's blinking hid it): the time from which a read without it takes it away.
    std::optional<std::chrono::steady_clock::time_point> cursorGoesAt() const;

private:
    bool readText(const Frame& window, CellShape shape, std::chrono::steady_clock::time_point now,
                  CellGrid& grid, const std::vector<bool>* changedLines);
    void matchRow(const Frame& window, CellShape shape, int row);
    std::optional<GlyphIndex> glyphs_;
    // The last text screen read: its cells, the cell shape, per row the glyphs found and the
    // column of the cursor in it (-1: none).
    CellGrid text_;
    CellShape shape_{0, 0};
    std::vector<int> glyphsInRow_;
    std::vector<int> cursorInRow_;
    bool textMode_ = false;
    int cursorRow_ = -1;
    int cursorColumn_ = -1;
    bool cursorHeld_ = false; // kept though not seen at the last read
    std::chrono::steady_clock::time_point cursorSeen_{};
};

// A cell of the picture drawn as two half-block pixels: the commonest colour of its top half
// over that of its bottom half.
Cell halfBlockCell(const Frame& frame, int x, int y, int width, int height);
// The whole picture scaled into a grid of at most rows x columns, as the screen shows it (4:3).
void scaleToHalfBlocks(const Frame& frame, int rows, int columns, CellGrid& grid);

} // namespace mb::dosview
