// Text recovered from the picture of a text mode: each cell of the screen is matched against the
// glyphs of the font that draws it (learnt from the BIOS at run time), giving the character and
// its two colours, exactly. Pure.
#pragma once

#include "dosview/frame.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace mb::dosview {

// The font: 256 glyphs of `rows` rows, one byte a row, bit 7 the leftmost pixel.
struct Font {
    int rows = 0;
    std::vector<std::uint8_t> glyphs; // 256 * rows bytes
};
// The font of a file that the font program wrote: 256 glyphs of 8 to 32 rows. Nothing for any
// other size.
std::optional<Font> fontOfFile(std::span<const std::uint8_t> bytes);

// The geometry of a text mode's cells on the picture.
struct CellShape {
    int width = 8;   // 8, 9 (the ninth column of the VGA's 720-pixel modes) or 16 (40 columns)
    int height = 16; // the font's rows
};

// What one cell shows.
struct TextCell {
    std::uint8_t character = ' ';
    Rgb foreground;
    Rgb background;
    bool cursor = false; // the BIOS's text cursor was drawn over it (and is left out)
    friend bool operator==(const TextCell&, const TextCell&) = default;
};

// The glyphs looked up by their pixels.
class GlyphIndex {
public:
    explicit GlyphIndex(Font font);
    const Font& font() const { return font_; }
    // The character of the cell whose top left pixel is (x, y), or nothing when the cell shows no
    // glyph of the font in two colours (a game's own drawing, a graphics mode). A cell whose
    // cursor rows are filled with one colour that makes no glyph is matched without them, the
    // earlier character at that cell preferred among the glyphs that fit.
    std::optional<TextCell> match(const Frame& frame, int x, int y, CellShape shape,
                                  std::uint8_t earlier) const;
    // The rows of a cell the BIOS's cursor fills (as DOSBox draws its default cursor).
    int firstCursorRow() const { return font_.rows - 3; }
    int lastCursorRow() const { return font_.rows - 2; }

private:
    std::string maskedKey(const std::string& rows) const;
    Font font_;
    std::unordered_map<std::string, std::uint8_t> exact_;
    std::unordered_map<std::string, std::vector<std::uint8_t>> withoutCursor_;
};

} // namespace mb::dosview
