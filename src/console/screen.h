// The colour text screen: 25 rows of 80 cells held in a 4,000-byte buffer, a cursor, and the
// colours in force. Pure model: it knows nothing of the terminal that shows it.
#pragma once

#include "base/call_site.h"
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string_view>

namespace mb {

inline constexpr int screenColumns = 80;
inline constexpr int screenRows = 25;
inline constexpr int windowRows = 24; // rows 1 to 24 scroll; row 25 never does
inline constexpr int screenBytes = screenColumns * screenRows * 2;

// Cell (r, c), counted from 1: character at 160 * (r - 1) + 2 * (c - 1), attribute one further.
using ScreenBuffer = std::array<std::uint8_t, screenBytes>;

constexpr int cellOffset(int row, int column) {
    return 160 * (row - 1) + 2 * (column - 1);
}

struct ScreenState {
    int cursorRow = 1;    // 1 to 25
    int cursorColumn = 1; // 1 to 81; 81: a character has just been written in column 80
    int foreground = 7;   // 0 to 31; 16 and above blink
    int background = 0;   // 0 to 15; only the low three bits reach the attribute
    int textAttribute = 7;
};

// The cells written since the terminal was last brought up to date with the screen, row by row:
// on each row, the columns from first to last (none when first > last). A cell written with the
// byte it held counts as written; the renderer compares only these.
class ChangedCells {
public:
    ChangedCells() {
        clear();
        markAll();
    }
    void mark(int row, int column, int count) {
        const auto r = std::size_t(row - 1);
        first_[r] = std::min(first_[r], std::uint8_t(column));
        last_[r] = std::max(last_[r], std::uint8_t(column + count - 1));
        rows_ |= std::uint32_t(1) << r;
    }
    void markRows(int fromRow, int toRow) {
        for (int row = fromRow; row <= toRow; ++row)
            mark(row, 1, screenColumns);
    }
    void markAll() { markRows(1, screenRows); }
    void clear() {
        first_.fill(screenColumns + 1);
        last_.fill(0);
        rows_ = 0;
    }
    int first(int row) const { return first_[std::size_t(row - 1)]; }
    int last(int row) const { return last_[std::size_t(row - 1)]; }
    // The rows with a cell marked: bit r - 1 for row r.
    std::uint32_t rows() const { return rows_; }
    // The first and last rows with a cell marked; firstRow() > lastRow() when none is.
    int firstRow() const { return rows_ == 0 ? screenRows + 1 : std::countr_zero(rows_) + 1; }
    int lastRow() const { return rows_ == 0 ? 0 : 32 - std::countl_zero(rows_); }

private:
    static_assert(screenRows <= 32);
    std::array<std::uint8_t, screenRows> first_{}, last_{};
    std::uint32_t rows_ = 0;
};

struct Console {
    ScreenBuffer buffer = blankBuffer();
    ScreenState state;
    ChangedCells changed; // every write to buffer marks its cells here

    static constexpr ScreenBuffer blankBuffer() {
        ScreenBuffer b{};
        for (int i = 0; i < screenBytes; i += 2) {
            b[i] = ' ';
            b[i + 1] = 7;
        }
        return b;
    }
};

// (background mod 8) * 16 + (foreground mod 16), plus 128 for a foreground of 16 or more.
int attributeOf(int foreground, int background);

// Error 5 for a foreground outside 0..31 or a background outside 0..15.
void setColor(Console& console, int foreground, int background, CallSite at = CallSite::current());
// Error 5 for a row outside 1..25 or a column outside 1..80.
void locate(Console& console, int row, int column, CallSite at = CallSite::current());
void clearScreen(Console& console);
void printText(Console& console, std::string_view text);
// The print form of a single-precision number, printed as a text.
void printNumber(Console& console, float value);
// The print form of a whole number (the size in kilobytes).
void printWholeNumber(Console& console, long long value);
void endLine(Console& console);
void tabTo(Console& console, int n);
// Raw byte access; the caller keeps offset within 0..3999 and value within 0..255. A poke marks
// its cell changed.
inline std::uint8_t peekScreen(const Console& console, int offset) {
    return console.buffer[std::size_t(offset)];
}
inline void pokeScreen(Console& console, int offset, int value) {
    constexpr int rowBytes = 2 * screenColumns;
    console.buffer[std::size_t(offset)] = std::uint8_t(value);
    console.changed.mark(offset / rowBytes + 1, offset % rowBytes / 2 + 1, 1);
}
// The same as count pokes of value at offset, offset + 2, ...: the attributes of count cells
// from an even offset, the characters from an odd one.
void pokeEveryOther(Console& console, int offset, int count, int value);

// Text as DOS writes it to the display from the cursor on, not through printText: each
// character lands in its cell and the cell keeps its attribute; CR goes back to column 1, LF
// makes a line advance (column 1), and a character after column 80 goes on the next row.
void writeKeepingColours(Console& console, std::string_view text);

// One line advance: the scroll of rows 1 to 24 on row 24 or 25, else the next row.
void lineAdvance(Console& console);
// Takes the display's cursor as the console's: row and column are clamped to the screen, and a
// cursor on row 25 is followed by a line advance.
void takeDisplayCursor(Console& console, int row, int column);

} // namespace mb
