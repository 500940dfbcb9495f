/*
 * Turns the pixels of a window into a grid of cells. A read with a font tries three cell shapes in
 * turn; for each, the text rows are matched glyph by glyph, and the first shape with enough glyphs
 * makes it a text screen. If none fits, or there is no font, the whole picture is scaled into half
 * blocks. The matched cells, the counts per row and the cursor's last place stay in the reader, so
 * a later read can take over unchanged rows and bridge the cursor's blinking.
 */
#include "dosview/picture.h"

#include <algorithm>
#include <array>

namespace mb::dosview {
namespace {

// How long the cursor keeps its place while DOSBox's blinking hides it (it shows and hides
// every 114 ms or so).
constexpr std::chrono::milliseconds kCursorBlinkHold{400};
// A text mode is taken when at least this share of its cells are glyphs of the font.
constexpr int kTextShareNumerator = 3;
constexpr int kTextShareDenominator = 4;
constexpr int kGlyphWidth = 8;
// The screen's shape: every VGA mode fills a 4:3 display.
constexpr int kAspectWidth = 4;
constexpr int kAspectHeight = 3;

// Counts at most eight different colours; pixels of a ninth are passed over. On a tie the colour
// met first wins, since max_element gives the first of equal counts. An area without pixels comes
// out black.
Rgb commonest(const Frame& frame, int x0, int y0, int width, int height) {
    std::array<std::uint32_t, 8> colours{};
    std::array<int, 8> counts{};
    std::size_t used = 0;
    for (int y = y0; y < y0 + height; ++y)
        for (int x = x0; x < x0 + width; ++x) {
            const std::uint32_t w = frame.word(x, y);
            std::size_t i = 0;
            while (i < used && colours[i] != w)
                ++i;
            if (i == used) {
                if (used == colours.size())
                    continue;
                colours[used++] = w;
            }
            ++counts[i];
        }
    const auto best = std::size_t(
        std::max_element(counts.begin(), counts.begin() + std::ptrdiff_t(used)) - counts.begin());
    const std::uint32_t w = colours[best];
    return {std::uint8_t(w >> 16), std::uint8_t(w >> 8), std::uint8_t(w)};
}

// Two pixels in one cell: the top one in the upper half block's foreground; one colour alone
// as a blank.
Cell pixelPair(Rgb top, Rgb bottom) {
    if (top == bottom)
        return Cell{' ', top, bottom};
    return Cell{kUpperHalfBlock, top, bottom};
}

} // namespace

Cell halfBlockCell(const Frame& frame, int x, int y, int width, int height) {
    // An odd height gives its extra row to the bottom half: 15 rows split into 7 and 8.
    const int top = height / 2;
    return pixelPair(commonest(frame, x, y, width, top),
                     commonest(frame, x, y + top, width, height - top));
}

void scaleToHalfBlocks(const Frame& frame, int rows, int columns, CellGrid& grid) {
    // As tall as the terminal, unless that is too wide for it; half-block pixels are square.
    int height = 2 * rows;
    // With 50 rows and 80 columns, height 100 asks for width 133, which is too wide, so the
    // picture becomes 80 x 60. The height is then made even because each cell holds two pixels one
    // above the other.
    int width = height * kAspectWidth / kAspectHeight;
    if (width > columns) {
        width = columns;
        height = width * kAspectHeight / kAspectWidth;
        height -= height % 2;
    }
    // Keeps the divisors in sample above zero and the grid at one cell or more, even for a
    // terminal of no size.
    width = std::max(width, 1);
    height = std::max(height, 2);
    grid.resize(height / 2, width);
    // Takes the source pixel under the middle of each target pixel. From 320 pixels to 64, column
    // 0 reads x = 2 and column 63 reads x = 317. The products are 64-bit so that they do not
    // overflow.
    auto sample = [&](int i, int j) {
        const int x = int((2 * i + 1) * std::int64_t(frame.width) / (2 * width));
        const int y = int((2 * j + 1) * std::int64_t(frame.height) / (2 * height));
        return frame.at(std::min(x, frame.width - 1), std::min(y, frame.height - 1));
    };
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < width; ++c)
            grid.at(r, c) = pixelPair(sample(c, 2 * r), sample(c, 2 * r + 1));
}

// Matches one text row into text_ and notes its glyph count and cursor column, which readText uses
// again when the row has not changed. Cells drawn as half blocks do not count as glyphs.
void PictureReader::matchRow(const Frame& window, CellShape shape, int r) {
    int glyphs = 0;
    int cursor = -1;
    for (int c = 0; c < text_.columns; ++c) {
        const int x = c * shape.width, y = r * shape.height;
        Cell& cell = text_.at(r, c);
        const std::optional<TextCell> found = glyphs_->match(window, x, y, shape, cell.character);
        if (!found) {
            cell = halfBlockCell(window, x, y, shape.width, shape.height);
            continue;
        }
        ++glyphs;
        cell = Cell{found->character, found->foreground, found->background};
        if (found->cursor)
            cursor = c;
    }
    glyphsInRow_[std::size_t(r)] = glyphs;
    cursorInRow_[std::size_t(r)] = cursor;
}

bool PictureReader::readText(const Frame& window, CellShape shape,
                             std::chrono::steady_clock::time_point now, CellGrid& grid,
                             const std::vector<bool>* changedLines) {
    // The window must divide into whole cells; otherwise the shape is refused before any state is
    // touched.
    const int columns = window.width / shape.width;
    const int rows = window.height / shape.height;
    if (columns * shape.width != window.width || rows * shape.height != window.height)
        return false;
    // Earlier rows are usable only if the shape and grid size are the same and the change list
    // covers exactly this window's height. Without a list every row is matched again.
    const bool cached = shape.width == shape_.width && shape.height == shape_.height &&
                        text_.rows == rows && text_.columns == columns && changedLines != nullptr &&
                        changedLines->size() == std::size_t(window.height);
    if (!cached) {
        text_.resize(rows, columns);
        glyphsInRow_.assign(std::size_t(rows), 0);
        cursorInRow_.assign(std::size_t(rows), -1);
    }
    shape_ = shape;
    int glyphs = 0;
    int cursorRow = -1, cursorColumn = -1;
    // The share rounded up: 80 x 25 is 2000 cells, of which 1500 must be glyphs.
    const int needed =
        (rows * columns * kTextShareNumerator + kTextShareDenominator - 1) / kTextShareDenominator;
    for (int r = 0; r < rows; ++r) {
        // Stops once even a full score in the remaining rows would fall short. With 2000 cells and
        // no glyph so far, that is at r = 7: 18 rows of 80 make 1440, under 1500.
        if (glyphs + (rows - r) * columns < needed) { // no text screen: given up early
            // text_ now holds a half-finished attempt, so the shape is cleared to make the next
            // read match everything.
            shape_ = CellShape{0, 0};
            return false;
        }
        const auto first = std::size_t(r) * std::size_t(shape.height);
        const bool touched =
            !cached || std::any_of(changedLines->begin() + std::ptrdiff_t(first),
                                   changedLines->begin() + std::ptrdiff_t(first) + shape.height,
                                   [](bool b) { return b; });
        if (touched)
            matchRow(window, shape, r);
        glyphs += glyphsInRow_[std::size_t(r)];
        if (cursorInRow_[std::size_t(r)] >= 0) {
            cursorRow = r;
            cursorColumn = cursorInRow_[std::size_t(r)];
        }
    }
    if (glyphs < needed) {
        shape_ = CellShape{0, 0}; // not a text screen: nothing of it kept
        return false;
    }
    // A cursor not seen keeps its old place until the hold has run out, so blinking does not make
    // it flicker in the grid.
    if (cursorRow >= 0) {
        cursorRow_ = cursorRow;
        cursorColumn_ = cursorColumn;
        cursorSeen_ = now;
    } else if (now - cursorSeen_ > kCursorBlinkHold) {
        cursorRow_ = cursorColumn_ = -1;
    }
    cursorHeld_ = cursorRow < 0 && cursorRow_ >= 0;
    // The caller's grid is written only here, after success; text_ stays behind for the next read.
    grid = text_;
    grid.cursorRow = cursorRow_;
    grid.cursorColumn = cursorColumn_;
    return true;
}

std::optional<std::chrono::steady_clock::time_point> PictureReader::cursorGoesAt() const {
    // A graphics read leaves cursorHeld_ as it was, so the mode has to be checked too.
    if (!textMode_ || !cursorHeld_)
        return std::nullopt;
    // readText drops the cursor only when more than the hold has passed, hence the extra
    // millisecond.
    return cursorSeen_ + kCursorBlinkHold + std::chrono::milliseconds(1);
}

void PictureReader::read(const Frame& window, int terminalRows, int terminalColumns,
                         std::chrono::steady_clock::time_point now, CellGrid& grid,
                         const std::vector<bool>* changedLines) {
    if (glyphs_ && window.width > 0 && window.height > 0) {
        const int height = glyphs_->font().rows;
        // The order matters: 720 pixels divide by 8 as well as by 9, giving 90 or 80 columns, and
        // only the glyph count tells which is right.
        const CellShape shapes[] = {
            {kGlyphWidth, height}, {kGlyphWidth + 1, height}, {2 * kGlyphWidth, height}};
        for (const CellShape& shape : shapes)
            if (window.width % shape.width == 0 &&
                readText(window, shape, now, grid, changedLines)) {
                textMode_ = true;
                return;
            }
    }
    textMode_ = false;
    if (window.width <= 0 || window.height <= 0) {
        grid.resize(0, 0);
        return;
    }
    scaleToHalfBlocks(window, terminalRows, terminalColumns, grid);
}

} // namespace mb::dosview
