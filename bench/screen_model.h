// A small model of an xterm-like terminal, fed with what a program writes to it, and the cost
// model of the cheapest byte stream that brings one picture to another. The benchmark uses it
// to know what the terminal shows and to put a floor under the bytes a program writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

// Colours: -1 the terminal's default, 0-255 the indexed palette, rgbFlag | 0xRRGGBB direct.
inline constexpr int defaultColour = -1;
inline constexpr int rgbFlag = 1 << 24;

enum PenFlag : unsigned {
    bold = 1,
    dim = 2,
    italic = 4,
    underline = 8,
    blink = 16,
    reverse = 32,
};

struct Pen {
    int fg = defaultColour;
    int bg = defaultColour;
    unsigned flags = 0;
    bool operator==(const Pen&) const = default;
};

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

class ScreenModel {
public:
    ScreenModel(int rows, int columns);

    void feed(std::string_view bytes);

    const Picture& picture() const { return picture_; }
    // The characters of one row (0-based) as UTF-8.
    std::string rowText(int row) const;
    bool shows(std::string_view text) const;

    // How many times synchronized output was ended (ESC [ ? 2026 l) so far.
    long syncEnds() const { return syncEnds_; }
    // Sequences the model does not know; nonzero means its picture may be wrong.
    long unknownSequences() const { return unknown_; }

private:
    enum class State { ground, escape, escapeIntermediate, csi, string, stringEscape };

    void byte(unsigned char b);
    void text(char32_t ch);
    void control(unsigned char b);
    void escape(unsigned char b);
    void csi(unsigned char final);
    void sgr();
    void privateMode(int mode, bool set);
    void lineFeed();
    void reverseIndex();
    void scrollUp(int top, int bottom, int n);
    void scrollDown(int top, int bottom, int n);
    void eraseCells(int row, int from, int to); // columns [from, to)
    void parseParams();
    int param(std::size_t i, int fallback) const; // fallback when missing or empty
    Cell blank() const;
    Cell& cell(int r, int c) { return picture_.cells[std::size_t(r) * picture_.columns + c]; }

    Picture picture_;
    std::vector<Cell> savedMain_;
    int savedRow_ = 0, savedColumn_ = 0;
    Pen savedPen_;
    int top_ = 0, bottom_ = 0; // scrolling region, inclusive
    bool autowrap_ = true;
    State state_ = State::ground;
    std::string params_;
    std::vector<int> values_; // -1: empty
    char private_ = 0;
    bool intermediate_ = false;
    char32_t utf8_ = 0;
    int utf8Left_ = 0;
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
