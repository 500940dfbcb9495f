// What the terminal shows, from libvterm fed with what a program writes to it, and the cost
// model of the cheapest byte stream that brings one picture to another. The benchmark uses them
// to know what the terminal shows and to put a floor under the bytes a program writes.
#pragma once

#include "sequence_counter.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace bench {

// Colours: -1 the terminal's default, 0-255 the indexed palette, rgbFlag | 0xRRGGBB direct.
inline constexpr int defaultColour = -1;
inline constexpr int rgbFlag = 1 << 24;

enum PenFlag : unsigned {
    bold = 1,
    italic = 2,
    underline = 4,
    blink = 8,
    reverse = 16,
    strike = 32,
};

struct Pen {
    int fg = defaultColour;
    int bg = defaultColour;
    unsigned flags = 0;
    bool operator==(const Pen&) const = default;
};

// A character cell; ch is 0 in the cell that the wide character to its left covers.
struct Cell {
    char32_t ch = U' ';
    Pen pen;
};

// Two cells look the same: same character and colours; a blank without underline or reverse
// video shows only its background.
bool looksSame(const Cell& a, const Cell& b);

// What the terminal holds at one moment.
struct Picture {
    int rows = 0;
    int columns = 0;
    std::vector<Cell> cells; // row by row
    int row = 0;             // cursor, 0-based
    int column = 0;
    bool wrapPending = false; // a character was just written in the last column
    bool cursorKnown = true;
    Pen pen;
    bool penKnown = true;

    const Cell& at(int r, int c) const { return cells[std::size_t(r) * columns + c]; }
};

// An xterm-like terminal of rows x columns: libvterm's screen, with the alternate screen.
class ScreenModel {
public:
    ScreenModel(int rows, int columns);
    ~ScreenModel();
    ScreenModel(const ScreenModel&) = delete;
    ScreenModel& operator=(const ScreenModel&) = delete;

    void feed(std::string_view bytes);

    // What the terminal holds now. Call it between the program's updates: when the cursor may
    // wait on a deferred wrap, the terminal is asked whether it wraps at all.
    Picture picture();
    // The characters of one row (0-based) as UTF-8.
    std::string rowText(int row) const;
    bool shows(std::string_view text) const;

    // How many times synchronized output was ended (ESC [ ? 2026 l) so far.
    long syncEnds() const { return syncEnds_; }
    // Sequences the terminal does not know; nonzero means its picture may be wrong.
    long unknownSequences() const { return unknown_; }

private:
    struct Callbacks;

    Cell cellAt(int row, int column) const;
    bool autowraps();

    int rows_;
    int columns_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermState* state_ = nullptr;
    // libvterm keeps the deferred wrap to itself: it is pending while the cursor has not moved
    // off the character last written in the last column.
    bool edgeWritten_ = false;
    int edgeRow_ = 0;
    int edgeColumn_ = 0;
    std::string answers_; // what the terminal sends back
    SequenceCounter syncEndCounter_{"\x1b[?2026l"};
    long syncEnds_ = 0;
    long unknown_ = 0;
};

// Bytes of the shortest SGR sequence that changes the pen from one to the other (0 if equal).
std::size_t penChangeCost(const Pen& from, bool fromKnown, const Pen& to);
// Bytes of the cheapest cursor movement from the picture's cursor to (row, column).
std::size_t cursorMoveCost(const Picture& from, int row, int column);

// The floor under an update from one picture to the next: the cells that look different,
// each run reached by the cheapest cursor movement (or by rewriting the unchanged cells in
// between when that is cheaper), with the shortest colour changes and the characters' UTF-8
// bytes. Nothing else: no synchronized output, no cursor hiding.
std::size_t minimumUpdateBytes(const Picture& before, const Picture& after);

// The floor under painting the whole of a picture on a terminal whose content, cursor and
// colours are unknown: one cursor move home, then every cell in order, with the shortest
// colour changes.
std::size_t minimumRepaintBytes(const Picture& after);

} // namespace bench
