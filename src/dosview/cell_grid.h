// What the viewer shows on the terminal: a grid of cells, each a code page 437 character in two
// colours of 24 bits, and where the cursor is. Pure.
#pragma once

#include "dosview/frame.h"

#include <cstdint>
#include <vector>

namespace mb::dosview {

inline constexpr std::uint8_t kUpperHalfBlock = 0xDF; // CP437: the top half in the foreground

struct Cell {
    std::uint8_t character = ' ';
    Rgb foreground{0xAA, 0xAA, 0xAA};
    Rgb background;
    friend bool operator==(const Cell&, const Cell&) = default;
};

struct CellGrid {
    int rows = 0;
    int columns = 0;
    std::vector<Cell> cells; // row after row
    int cursorRow = -1;      // from 0; -1: no cursor shown
    int cursorColumn = -1;

    void resize(int r, int c) {
        rows = r;
        columns = c;
        cells.assign(std::size_t(r) * std::size_t(c), Cell{});
        cursorRow = cursorColumn = -1;
    }
    Cell& at(int r, int c) { return cells[std::size_t(r) * std::size_t(columns) + std::size_t(c)]; }
    const Cell& at(int r, int c) const {
        return cells[std::size_t(r) * std::size_t(columns) + std::size_t(c)];
    }
};

} // namespace mb::dosview
