#include "dosview/font_match.h"

#include <algorithm>
#include <array>
#include <bit>

namespace mb::dosview {
namespace {

constexpr int kGlyphs = 256;
constexpr int kMinRows = 8;
constexpr int kMaxRows = 32;
constexpr int kGlyphWidth = 8;
// The box-drawing characters whose ninth column repeats the eighth in the 9-pixel modes.
constexpr std::uint8_t kFirstLineGraphic = 0xC0;
constexpr std::uint8_t kLastLineGraphic = 0xDF;

// The order in which glyphs that look alike are preferred: the space first, then the printable
// characters, the rest last (00h and FFh draw as the space does).
int preference(std::uint8_t c) {
    if (c == ' ')
        return 0;
    if (c > ' ' && c < 0x7F)
        return 1;
    if (c >= 0x80 && c < 0xFF)
        return 2;
    return 3;
}

std::vector<std::uint8_t> charactersByPreference() {
    std::vector<std::uint8_t> order(kGlyphs);
    for (int i = 0; i < kGlyphs; ++i)
        order[std::size_t(i)] = std::uint8_t(i);
    std::stable_sort(order.begin(), order.end(),
                     [](std::uint8_t a, std::uint8_t b) { return preference(a) < preference(b); });
    return order;
}

struct CellPixels {
    std::uint32_t first = 0;  // the first colour met
    std::uint32_t second = 0; // another one, when there is one
    bool two = false;
    std::string rows; // per row, the bits of the pixels of the first colour
};

// The cell's glyph columns as bits of its first colour; nothing when it holds three colours or
// its wide pixels are not whole.
std::optional<CellPixels> readCell(const Frame& frame, int x0, int y0, CellShape shape) {
    CellPixels cell;
    cell.first = frame.word(x0, y0);
    cell.rows.assign(std::size_t(shape.height), '\0');
    const int step = shape.width == 16 ? 2 : 1;
    for (int row = 0; row < shape.height; ++row) {
        unsigned bits = 0;
        for (int column = 0; column < shape.width; ++column) {
            const std::uint32_t p = frame.word(x0 + column, y0 + row);
            if (p != cell.first) {
                if (!cell.two) {
                    cell.second = p;
                    cell.two = true;
                } else if (p != cell.second) {
                    return std::nullopt;
                }
            }
            if (column % step != 0 || column / step >= kGlyphWidth)
                continue;
            bits = bits << 1 | (p == cell.first ? 1u : 0u);
        }
        cell.rows[std::size_t(row)] = char(bits);
    }
    return cell;
}

// Whether the cell's extra pixels (the ninth column, the right half of wide pixels) are what the
// character's glyph makes them.
bool extraPixelsFit(const Frame& frame, int x0, int y0, CellShape shape, std::uint8_t c,
                    std::uint32_t background) {
    for (int row = 0; row < shape.height; ++row) {
        if (shape.width == 16) {
            for (int column = 0; column < 16; column += 2)
                if (frame.word(x0 + column, y0 + row) != frame.word(x0 + column + 1, y0 + row))
                    return false;
        } else if (shape.width == 9) {
            const bool repeats = c >= kFirstLineGraphic && c <= kLastLineGraphic;
            const std::uint32_t want = repeats ? frame.word(x0 + 7, y0 + row) : background;
            if (frame.word(x0 + 8, y0 + row) != want)
                return false;
        }
    }
    return true;
}

Rgb rgbOf(std::uint32_t w) {
    return {std::uint8_t(w >> 16), std::uint8_t(w >> 8), std::uint8_t(w)};
}

std::string inverted(const std::string& rows) {
    std::string out = rows;
    for (char& r : out)
        r = char(~static_cast<unsigned char>(r));
    return out;
}

int bitCount(const std::string& rows) {
    int n = 0;
    for (char r : rows)
        n += std::popcount(static_cast<unsigned char>(r));
    return n;
}

} // namespace

std::optional<Font> fontOfFile(std::span<const std::uint8_t> bytes) {
    if (bytes.size() % kGlyphs != 0)
        return std::nullopt;
    const int rows = int(bytes.size() / kGlyphs);
    if (rows < kMinRows || rows > kMaxRows)
        return std::nullopt;
    return Font{rows, std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}

GlyphIndex::GlyphIndex(Font font) : font_(std::move(font)) {
    const auto rows = std::size_t(font_.rows);
    for (std::uint8_t c : charactersByPreference()) {
        const std::string glyph(reinterpret_cast<const char*>(font_.glyphs.data()) + c * rows,
                                rows);
        exact_.emplace(glyph, c);
        withoutCursor_[maskedKey(glyph)].push_back(c);
    }
}

std::string GlyphIndex::maskedKey(const std::string& rows) const {
    std::string key = rows;
    for (int r = firstCursorRow(); r <= lastCursorRow(); ++r)
        key[std::size_t(r)] = '\0';
    return key;
}

std::optional<TextCell> GlyphIndex::match(const Frame& frame, int x, int y, CellShape shape,
                                          std::uint8_t earlier) const {
    if (shape.height != font_.rows)
        return std::nullopt;
    const std::optional<CellPixels> cell = readCell(frame, x, y, shape);
    if (!cell)
        return std::nullopt;
    if (!cell->two)
        return TextCell{' ', rgbOf(cell->first), rgbOf(cell->first), false};
    // Either colour may be the foreground: the glyph of the fewer pixels is tried first.
    struct Try {
        std::string rows;
        std::uint32_t foreground, background;
    };
    std::array<Try, 2> tries{Try{cell->rows, cell->first, cell->second},
                             Try{inverted(cell->rows), cell->second, cell->first}};
    if (bitCount(tries[1].rows) < bitCount(tries[0].rows))
        std::swap(tries[0], tries[1]);
    for (const Try& t : tries) {
        const auto found = exact_.find(t.rows);
        if (found != exact_.end() &&
            extraPixelsFit(frame, x, y, shape, found->second, t.background))
            return TextCell{found->second, rgbOf(t.foreground), rgbOf(t.background), false};
    }
    // The cursor: its rows all of the foreground's colour.
    for (const Try& t : tries) {
        bool cursorRowsFilled = true;
        for (int r = firstCursorRow(); r <= lastCursorRow(); ++r)
            cursorRowsFilled =
                cursorRowsFilled && static_cast<unsigned char>(t.rows[std::size_t(r)]) == 0xFF;
        if (!cursorRowsFilled)
            continue;
        const auto found = withoutCursor_.find(maskedKey(t.rows));
        if (found == withoutCursor_.end())
            continue;
        const std::vector<std::uint8_t>& fits = found->second;
        const std::uint8_t c =
            std::find(fits.begin(), fits.end(), earlier) != fits.end() ? earlier : fits.front();
        return TextCell{c, rgbOf(t.foreground), rgbOf(t.background), true};
    }
    return std::nullopt;
}

} // namespace mb::dosview
