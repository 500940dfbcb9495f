#include "screen_model.h"

#include <algorithm>
#include <cstdlib>

namespace bench {

namespace {

constexpr unsigned visibleOnBlank = underline | reverse;

std::size_t digits(int n) {
    std::size_t d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

std::size_t utf8Length(char32_t ch) {
    if (ch < 0x80)
        return 1;
    if (ch < 0x800)
        return 2;
    if (ch < 0x10000)
        return 3;
    return 4;
}

void appendUtf8(std::string& out, char32_t ch) {
    if (ch < 0x80) {
        out += char(ch);
    } else if (ch < 0x800) {
        out += char(0xC0 | (ch >> 6));
        out += char(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += char(0xE0 | (ch >> 12));
        out += char(0x80 | ((ch >> 6) & 0x3F));
        out += char(0x80 | (ch & 0x3F));
    } else {
        out += char(0xF0 | (ch >> 18));
        out += char(0x80 | ((ch >> 12) & 0x3F));
        out += char(0x80 | ((ch >> 6) & 0x3F));
        out += char(0x80 | (ch & 0x3F));
    }
}

// Length of the SGR parameter that selects a colour: 3x/9x/39, 38;5;n, 38;2;r;g;b (the same
// for backgrounds, whose bright forms 100-107 take one more digit).
std::size_t colourCodeLength(int colour, bool background) {
    if (colour == defaultColour)
        return 2;
    if (colour & rgbFlag) {
        const int r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
        return 5 + digits(r) + 1 + digits(g) + 1 + digits(b);
    }
    if (colour < 8)
        return 2;
    if (colour < 16)
        return background ? 3 : 2;
    return 5 + digits(colour);
}

struct Cursor {
    int rows = 0;
    int columns = 0;
    int row = 0;
    int column = 0;
    bool wrapPending = false;
    bool known = true;
};

std::size_t cupCost(int row, int column) {
    return 3 + (row > 0 ? digits(row + 1) : 0) + (column > 0 ? 1 + digits(column + 1) : 0);
}

// A relative or column-absolute move within one row: CR, CHA, CUF, CUB or backspaces.
std::size_t horizontalCost(const Cursor& from, int column) {
    if (column == from.column && !from.wrapPending)
        return 0;
    std::size_t best = 3 + (column > 0 ? digits(column + 1) : 0); // CHA
    if (column == 0)
        best = 1; // CR
    const int n = column - from.column;
    if (n > 0)
        best = std::min(best, 3 + (n > 1 ? digits(n) : 0)); // CUF
    if (n < 0) {
        best = std::min(best, 3 + (-n > 1 ? digits(-n) : 0)); // CUB
        if (!from.wrapPending)
            best = std::min(best, std::size_t(-n)); // backspaces
    }
    return best;
}

std::size_t moveCost(const Cursor& from, int row, int column) {
    const std::size_t cup = cupCost(row, column);
    if (!from.known)
        return cup;
    if (row == from.row && column == from.column && !from.wrapPending)
        return 0;
    // The deferred wrap carries the next character to the start of the next row.
    if (from.wrapPending && row == from.row + 1 && column == 0 && row < from.rows)
        return 0;
    std::size_t vertical = 0;
    if (row != from.row) {
        const int n = std::abs(row - from.row);
        vertical = std::min<std::size_t>(3 + (n > 1 ? digits(n) : 0),          // CUU, CUD
                                         3 + (row > 0 ? digits(row + 1) : 0)); // VPA
    }
    std::size_t best = std::min(cup, vertical + horizontalCost(from, column));
    if (column == 0 && row > from.row)
        best = std::min(best, std::size_t(1 + row - from.row)); // CR and line feeds
    return best;
}

// Simulates the cheapest painter: its cursor, its pen, and the bytes so far.
struct Painter {
    Cursor cursor;
    Pen pen;
    bool penKnown = true;
    std::size_t bytes = 0;

    void moveTo(int row, int column) {
        bytes += moveCost(cursor, row, column);
        cursor.row = row;
        cursor.column = column;
        cursor.wrapPending = false;
        cursor.known = true;
    }

    void paint(const Cell& cell) {
        Pen need = cell.pen;
        if (cell.ch == U' ' && !(cell.pen.flags & visibleOnBlank)) {
            if (penKnown) {
                need = pen; // a blank shows only its background
                need.bg = cell.pen.bg;
                need.flags &= ~visibleOnBlank;
            } else {
                need = Pen{defaultColour, cell.pen.bg, 0};
            }
        }
        bytes += penChangeCost(pen, penKnown, need);
        pen = need;
        penKnown = true;
        bytes += utf8Length(cell.ch);
        if (cursor.column == cursor.columns - 1)
            cursor.wrapPending = true;
        else
            ++cursor.column;
    }
};

Painter painterFor(const Picture& p) {
    Painter painter;
    painter.cursor = Cursor{p.rows, p.columns, p.row, p.column, p.wrapPending, p.cursorKnown};
    painter.pen = p.pen;
    painter.penKnown = p.penKnown;
    return painter;
}

} // namespace

bool looksSame(const Cell& a, const Cell& b) {
    if (a.ch != b.ch)
        return false;
    if (a.ch == U' ' && !(a.pen.flags & visibleOnBlank) && !(b.pen.flags & visibleOnBlank))
        return a.pen.bg == b.pen.bg;
    return a.pen == b.pen;
}

std::size_t penChangeCost(const Pen& from, bool fromKnown, const Pen& to) {
    if (fromKnown && from == to)
        return 0;
    struct Flag {
        unsigned flag;
        std::size_t off;
    };
    static constexpr Flag flagCodes[] = {{bold, 2},      {dim, 2},   {italic, 2},
                                         {underline, 2}, {blink, 2}, {reverse, 2}};
    // From scratch: ESC [ m resets, each further parameter is ";code".
    std::size_t reset = 3;
    for (const auto& f : flagCodes)
        if (to.flags & f.flag)
            reset += 2;
    if (to.fg != defaultColour)
        reset += 1 + colourCodeLength(to.fg, false);
    if (to.bg != defaultColour)
        reset += 1 + colourCodeLength(to.bg, true);
    if (!fromKnown)
        return reset;
    // Step by step: only what differs.
    std::size_t count = 0, length = 0;
    auto add = [&](std::size_t n) {
        ++count;
        length += n;
    };
    const unsigned boldDim = bold | dim;
    const bool boldDimOff = (from.flags & boldDim & ~to.flags) != 0;
    if (boldDimOff)
        add(2); // 22 turns off both
    for (const auto& f : flagCodes) {
        const bool had = from.flags & f.flag, want = to.flags & f.flag;
        if (f.flag & boldDim) {
            if (want && (!had || boldDimOff))
                add(1);
        } else if (want && !had) {
            add(1);
        } else if (had && !want) {
            add(f.off);
        }
    }
    if (from.fg != to.fg)
        add(colourCodeLength(to.fg, false));
    if (from.bg != to.bg)
        add(colourCodeLength(to.bg, true));
    const std::size_t step = 2 + length + (count - 1) + 1;
    return std::min(reset, step);
}

std::size_t cursorMoveCost(const Picture& from, int row, int column) {
    return moveCost(
        Cursor{from.rows, from.columns, from.row, from.column, from.wrapPending, from.cursorKnown},
        row, column);
}

std::size_t minimumUpdateBytes(const Picture& before, const Picture& after) {
    Painter painter = painterFor(before);
    for (int r = 0; r < after.rows; ++r) {
        auto changed = [&](int c) { return !looksSame(before.at(r, c), after.at(r, c)); };
        int c = 0;
        while (c < after.columns && !changed(c))
            ++c;
        if (c == after.columns)
            continue;
        painter.moveTo(r, c);
        while (c < after.columns) {
            painter.paint(after.at(r, c++));
            int next = c;
            while (next < after.columns && !changed(next))
                ++next;
            if (next == after.columns)
                break;
            if (next > c) {
                // Jump over the unchanged cells, or rewrite them if that is cheaper.
                Painter rewrite = painter;
                for (int k = c; k < next; ++k)
                    rewrite.paint(after.at(r, k));
                const std::size_t jump = moveCost(painter.cursor, r, next);
                if (rewrite.bytes < painter.bytes + jump)
                    painter = rewrite;
                else
                    painter.moveTo(r, next);
                c = next;
            }
        }
    }
    return painter.bytes;
}

std::size_t minimumRepaintBytes(const Picture& after) {
    Painter painter;
    painter.cursor = Cursor{after.rows, after.columns, 0, 0, false, false};
    painter.penKnown = false;
    for (int r = 0; r < after.rows; ++r) {
        painter.moveTo(r, 0);
        for (int c = 0; c < after.columns; ++c)
            painter.paint(after.at(r, c));
    }
    return painter.bytes;
}

// The terminal model.

ScreenModel::ScreenModel(int rows, int columns) {
    picture_.rows = rows;
    picture_.columns = columns;
    picture_.cells.assign(std::size_t(rows) * columns, Cell{});
    bottom_ = rows - 1;
}

void ScreenModel::feed(std::string_view bytes) {
    for (unsigned char b : bytes)
        byte(b);
}

std::string ScreenModel::rowText(int row) const {
    std::string out;
    for (int c = 0; c < picture_.columns; ++c)
        appendUtf8(out, picture_.at(row, c).ch);
    return out;
}

bool ScreenModel::shows(std::string_view text) const {
    for (int r = 0; r < picture_.rows; ++r)
        if (rowText(r).find(text) != std::string::npos)
            return true;
    return false;
}

Cell ScreenModel::blank() const {
    return Cell{U' ', Pen{defaultColour, picture_.pen.bg, 0}};
}

void ScreenModel::byte(unsigned char b) {
    switch (state_) {
    case State::ground:
        break;
    case State::escape:
        state_ = State::ground;
        escape(b);
        return;
    case State::escapeIntermediate:
        state_ = State::ground; // the charset designator or similar
        return;
    case State::csi:
        if (b >= 0x40 && b <= 0x7E) {
            state_ = State::ground;
            csi(b);
        } else if (b >= 0x30 && b <= 0x3F) {
            if (params_.empty() && !private_ && (b == '?' || b == '>' || b == '=' || b == '<'))
                private_ = char(b);
            else
                params_ += char(b);
        } else if (b >= 0x20 && b <= 0x2F) {
            intermediate_ = true;
        } else if (b == 0x1B) {
            ++unknown_;
            state_ = State::escape;
        } else {
            control(b);
        }
        return;
    case State::string:
        if (b == 0x07)
            state_ = State::ground;
        else if (b == 0x1B)
            state_ = State::stringEscape;
        return;
    case State::stringEscape:
        state_ = b == '\\' ? State::ground : State::string;
        return;
    }
    if (utf8Left_ > 0) {
        if ((b & 0xC0) == 0x80) {
            utf8_ = (utf8_ << 6) | (b & 0x3F);
            if (--utf8Left_ == 0)
                text(utf8_);
            return;
        }
        utf8Left_ = 0;
        text(U'\uFFFD');
    }
    if (b < 0x20 || b == 0x7F) {
        control(b);
    } else if (b < 0x80) {
        text(b);
    } else if ((b & 0xE0) == 0xC0) {
        utf8_ = b & 0x1F;
        utf8Left_ = 1;
    } else if ((b & 0xF0) == 0xE0) {
        utf8_ = b & 0x0F;
        utf8Left_ = 2;
    } else if ((b & 0xF8) == 0xF0) {
        utf8_ = b & 0x07;
        utf8Left_ = 3;
    } else {
        text(U'\uFFFD');
    }
}

void ScreenModel::text(char32_t ch) {
    auto& p = picture_;
    if (p.wrapPending && autowrap_) {
        p.column = 0;
        lineFeed();
    }
    p.wrapPending = false;
    cell(p.row, p.column) = Cell{ch, p.pen};
    if (p.column == p.columns - 1)
        p.wrapPending = autowrap_;
    else
        ++p.column;
}

void ScreenModel::control(unsigned char b) {
    auto& p = picture_;
    switch (b) {
    case 0x08:
        if (p.column > 0)
            --p.column;
        p.wrapPending = false;
        break;
    case 0x09:
        p.column = std::min(p.columns - 1, (p.column / 8 + 1) * 8);
        p.wrapPending = false;
        break;
    case 0x0A:
    case 0x0B:
    case 0x0C:
        lineFeed();
        p.wrapPending = false;
        break;
    case 0x0D:
        p.column = 0;
        p.wrapPending = false;
        break;
    case 0x1B:
        state_ = State::escape;
        break;
    default:
        break; // BEL and the rest show nothing
    }
}

void ScreenModel::escape(unsigned char b) {
    auto& p = picture_;
    switch (b) {
    case '[':
        state_ = State::csi;
        params_.clear();
        private_ = 0;
        intermediate_ = false;
        break;
    case ']':
    case 'P':
    case '_':
    case '^':
    case 'X':
        state_ = State::string;
        break;
    case '(':
    case ')':
    case '*':
    case '+':
    case '-':
    case '.':
    case '/':
    case '#':
    case '%':
    case ' ':
        state_ = State::escapeIntermediate;
        break;
    case '7':
        savedRow_ = p.row;
        savedColumn_ = p.column;
        savedPen_ = p.pen;
        break;
    case '8':
        p.row = savedRow_;
        p.column = savedColumn_;
        p.pen = savedPen_;
        p.wrapPending = false;
        break;
    case 'D':
        lineFeed();
        break;
    case 'E':
        p.column = 0;
        lineFeed();
        break;
    case 'M':
        reverseIndex();
        break;
    case 'c':
        *this = ScreenModel(p.rows, p.columns);
        break;
    case '=':
    case '>':
    case '\\':
        break;
    default:
        ++unknown_;
        break;
    }
}

int ScreenModel::param(std::size_t i, int fallback) const {
    return i < values_.size() && values_[i] >= 0 ? values_[i] : fallback;
}

void ScreenModel::parseParams() {
    values_.clear();
    int value = -1;
    for (char ch : params_) {
        if (ch == ';' || ch == ':') {
            values_.push_back(value);
            value = -1;
        } else if (ch >= '0' && ch <= '9') {
            value = std::min((value < 0 ? 0 : value) * 10 + (ch - '0'), 100000);
        }
    }
    values_.push_back(value);
}

void ScreenModel::csi(unsigned char final) {
    auto& p = picture_;
    if (intermediate_)
        return; // cursor style and the like: nothing on screen
    parseParams();
    if (private_) {
        if (private_ == '?' && (final == 'h' || final == 'l'))
            for (int mode : values_)
                privateMode(mode, final == 'h');
        return; // queries and other private sequences change nothing on screen
    }
    auto clampRow = [&](int r) { return std::clamp(r, 0, p.rows - 1); };
    auto clampColumn = [&](int c) { return std::clamp(c, 0, p.columns - 1); };
    const int n = std::max(1, param(0, 1));
    switch (final) {
    case 'A':
        p.row = std::max(p.row >= top_ ? top_ : 0, p.row - n);
        break;
    case 'B':
        p.row = std::min(p.row <= bottom_ ? bottom_ : p.rows - 1, p.row + n);
        break;
    case 'C':
        p.column = clampColumn(p.column + n);
        break;
    case 'D':
        p.column = clampColumn(p.column - n);
        break;
    case 'E':
        p.row = clampRow(p.row + n);
        p.column = 0;
        break;
    case 'F':
        p.row = clampRow(p.row - n);
        p.column = 0;
        break;
    case 'G':
    case '`':
        p.column = clampColumn(n - 1);
        break;
    case 'd':
        p.row = clampRow(n - 1);
        break;
    case 'H':
    case 'f':
        p.row = clampRow(std::max(1, param(0, 1)) - 1);
        p.column = clampColumn(std::max(1, param(1, 1)) - 1);
        break;
    case 'J': {
        const int mode = param(0, 0);
        const int first = mode == 0 ? p.row + 1 : 0;
        const int last = mode == 1 ? p.row - 1 : p.rows - 1;
        if (mode == 0)
            eraseCells(p.row, p.column, p.columns);
        if (mode == 1)
            eraseCells(p.row, 0, p.column + 1);
        for (int r = (mode >= 2 ? 0 : first); r <= (mode >= 2 ? p.rows - 1 : last); ++r)
            eraseCells(r, 0, p.columns);
        break;
    }
    case 'K': {
        const int mode = param(0, 0);
        if (mode == 0)
            eraseCells(p.row, p.column, p.columns);
        else if (mode == 1)
            eraseCells(p.row, 0, p.column + 1);
        else
            eraseCells(p.row, 0, p.columns);
        break;
    }
    case 'X':
        eraseCells(p.row, p.column, std::min(p.columns, p.column + n));
        break;
    case 'P': {
        for (int c = p.column; c < p.columns; ++c)
            cell(p.row, c) = c + n < p.columns ? cell(p.row, c + n) : blank();
        break;
    }
    case '@': {
        for (int c = p.columns - 1; c >= p.column; --c)
            cell(p.row, c) = c - n >= p.column ? cell(p.row, c - n) : blank();
        break;
    }
    case 'L':
        if (p.row >= top_ && p.row <= bottom_)
            scrollDown(p.row, bottom_, n);
        break;
    case 'M':
        if (p.row >= top_ && p.row <= bottom_)
            scrollUp(p.row, bottom_, n);
        break;
    case 'S':
        scrollUp(top_, bottom_, n);
        break;
    case 'T':
        scrollDown(top_, bottom_, n);
        break;
    case 'm':
        sgr();
        return; // the pen does not move the cursor
    case 'r':
        top_ = clampRow(std::max(1, param(0, 1)) - 1);
        bottom_ = clampRow(param(1, p.rows) - 1);
        if (bottom_ <= top_) {
            top_ = 0;
            bottom_ = p.rows - 1;
        }
        p.row = 0;
        p.column = 0;
        break;
    case 's':
        savedRow_ = p.row;
        savedColumn_ = p.column;
        break;
    case 'u':
        p.row = savedRow_;
        p.column = savedColumn_;
        break;
    case 'n':
    case 'c':
    case 't':
    case 'h':
    case 'l':
    case 'q':
        return; // reports, window operations, ANSI modes: nothing on screen
    default:
        ++unknown_;
        return;
    }
    p.wrapPending = false;
}

void ScreenModel::sgr() {
    Pen& pen = picture_.pen;
    const std::vector<int>& values = values_;
    auto extended = [&](std::size_t& i) -> int {
        auto at = [&](std::size_t k) { return k < values.size() ? std::max(0, values[k]) : 0; };
        if (at(i + 1) == 5 && i + 2 < values.size()) {
            i += 2;
            return at(i) & 0xFF;
        }
        if (at(i + 1) == 2 && i + 4 < values.size()) {
            const int colour =
                rgbFlag | (at(i + 2) & 0xFF) << 16 | (at(i + 3) & 0xFF) << 8 | (at(i + 4) & 0xFF);
            i += 4;
            return colour;
        }
        i = values.size();
        ++unknown_;
        return defaultColour;
    };
    for (std::size_t i = 0; i < values.size(); ++i) {
        const int v = std::max(0, values[i]); // an empty parameter is 0
        if (v == 0)
            pen = Pen{};
        else if (v == 1)
            pen.flags |= bold;
        else if (v == 2)
            pen.flags |= dim;
        else if (v == 3)
            pen.flags |= italic;
        else if (v == 4)
            pen.flags |= underline;
        else if (v == 5 || v == 6)
            pen.flags |= blink;
        else if (v == 7)
            pen.flags |= reverse;
        else if (v == 22)
            pen.flags &= ~(bold | dim);
        else if (v == 23)
            pen.flags &= ~italic;
        else if (v == 24)
            pen.flags &= ~underline;
        else if (v == 25)
            pen.flags &= ~blink;
        else if (v == 27)
            pen.flags &= ~reverse;
        else if (v >= 30 && v <= 37)
            pen.fg = v - 30;
        else if (v == 38)
            pen.fg = extended(i);
        else if (v == 39)
            pen.fg = defaultColour;
        else if (v >= 40 && v <= 47)
            pen.bg = v - 40;
        else if (v == 48)
            pen.bg = extended(i);
        else if (v == 49)
            pen.bg = defaultColour;
        else if (v >= 90 && v <= 97)
            pen.fg = v - 90 + 8;
        else if (v >= 100 && v <= 107)
            pen.bg = v - 100 + 8;
        // the rest (conceal, strike-through, fonts) is not modelled
    }
}

void ScreenModel::privateMode(int mode, bool set) {
    auto& p = picture_;
    switch (mode) {
    case 7:
        autowrap_ = set;
        break;
    case 47:
    case 1047:
    case 1049:
        if (set) {
            savedMain_ = p.cells;
            if (mode == 1049) {
                savedRow_ = p.row;
                savedColumn_ = p.column;
            }
            std::fill(p.cells.begin(), p.cells.end(), Cell{U' ', Pen{defaultColour, p.pen.bg, 0}});
        } else if (!savedMain_.empty()) {
            p.cells = savedMain_;
            if (mode == 1049) {
                p.row = savedRow_;
                p.column = savedColumn_;
            }
        }
        p.wrapPending = false;
        break;
    case 2026:
        if (!set)
            ++syncEnds_;
        break;
    default:
        break; // cursor visibility, mouse, paste and the like
    }
}

void ScreenModel::lineFeed() {
    auto& p = picture_;
    if (p.row == bottom_)
        scrollUp(top_, bottom_, 1);
    else if (p.row < p.rows - 1)
        ++p.row;
}

void ScreenModel::reverseIndex() {
    auto& p = picture_;
    if (p.row == top_)
        scrollDown(top_, bottom_, 1);
    else if (p.row > 0)
        --p.row;
}

void ScreenModel::scrollUp(int top, int bottom, int n) {
    for (int r = top; r <= bottom; ++r)
        for (int c = 0; c < picture_.columns; ++c)
            cell(r, c) = r + n <= bottom ? cell(r + n, c) : blank();
}

void ScreenModel::scrollDown(int top, int bottom, int n) {
    for (int r = bottom; r >= top; --r)
        for (int c = 0; c < picture_.columns; ++c)
            cell(r, c) = r - n >= top ? cell(r - n, c) : blank();
}

void ScreenModel::eraseCells(int row, int from, int to) {
    if (row < 0 || row >= picture_.rows)
        return;
    for (int c = std::max(0, from); c < std::min(to, picture_.columns); ++c)
        cell(row, c) = blank();
}

} // namespace bench
