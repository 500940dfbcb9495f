// The picture read from the X server's screen file, and the text recovered from it by the font.
#include "dosview/font_match.h"
#include "dosview/frame.h"
#include "dosview/frame_copy.h"
#include "dosview/picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <string>
#include <vector>

namespace mb::dosview {
namespace {

// An XWD header as Xvfb writes it, with fields to spoil.
std::vector<std::uint8_t> xwdFile(int width, int height, std::uint32_t version = 7,
                                  std::uint32_t bits = 32, std::uint32_t redMask = 0xff0000) {
    // The fixed part of an XWD header is 25 words of 32 bits, 100 bytes; word 0 gives the whole
    // header's size, 160, with the window's name in the rest. A zero in word 7 means a pixel's low
    // byte comes first.
    std::vector<std::uint32_t> fields(25, 0);
    fields[0] = 160;
    fields[1] = version;
    fields[4] = std::uint32_t(width);
    fields[5] = std::uint32_t(height);
    fields[7] = 0;
    fields[11] = bits;
    fields[12] = std::uint32_t(width) * 4;
    fields[14] = redMask;
    fields[15] = 0xff00;
    fields[16] = 0xff;
    fields[19] = 256;
    // The pixels follow the header and 256 colour map entries of 12 bytes: 4 x 4 pixels make 160 +
    // 3072 + 64 = 3296 bytes.
    std::vector<std::uint8_t> file(160 + 12 * 256 + std::size_t(width) * std::size_t(height) * 4);
    // Header words go high byte first, unlike the pixels: version 7 becomes 00 00 00 07 at offset
    // 4.
    for (std::size_t i = 0; i < fields.size(); ++i)
        for (int b = 0; b < 4; ++b)
            file[4 * i + std::size_t(b)] = std::uint8_t(fields[i] >> (24 - 8 * b));
    return file;
}

TEST(XwdHeader, TheLayoutXvfbWrites) {
    const std::vector<std::uint8_t> file = xwdFile(1280, 1024);
    const LayoutOrError got = parseXwdHeader(file);
    ASSERT_TRUE(got.layout) << got.error;
    EXPECT_EQ(got.layout->width, 1280);
    EXPECT_EQ(got.layout->height, 1024);
    EXPECT_EQ(got.layout->bytesPerLine, 5120u);
    EXPECT_EQ(got.layout->pixelOffset, 3232u); // 160 + 12 * 256, as measured
}

TEST(XwdHeader, AnythingElseIsRefusedWithAReason) {
    // One byte less than the 3296 a 4 x 4 picture needs. The header itself stays correct, so only
    // a check of the file's size against the picture can refuse it.
    std::vector<std::uint8_t> shortFile = xwdFile(4, 4);
    shortFile.resize(shortFile.size() - 1);
    const std::vector<std::vector<std::uint8_t>> bad = {std::vector<std::uint8_t>(50, 0),
                                                        xwdFile(4, 4, 6), xwdFile(4, 4, 7, 24),
                                                        xwdFile(4, 4, 7, 32, 0xff), shortFile};
    for (const auto& file : bad) {
        const LayoutOrError got = parseXwdHeader(file);
        EXPECT_FALSE(got.layout);
        EXPECT_FALSE(got.error.empty());
    }
}

// A font of 16 rows in which glyph c is the byte c on its top eight rows, with the half blocks
// 0xDC and 0xDF each other's inverse, as in the VGA's font.
Font testFont() {
    // Glyph c starts at byte c * 16, one byte a row with the leftmost pixel in bit 7. Rows 8 to 15
    // stay blank, so the inverse of an ordinary glyph is no other glyph.
    Font f{16, std::vector<std::uint8_t>(256 * 16, 0)};
    for (int c = 1; c < 256; ++c)
        for (int r = 0; r < 8; ++r)
            f.glyphs[std::size_t(c * 16 + r)] = std::uint8_t(c);
    // This has to follow the loop above, which gave FFh a full top half; left so, it would be
    // drawn exactly like DFh.
    for (int r = 0; r < 16; ++r) {
        f.glyphs[std::size_t(0xDC * 16 + r)] = r >= 8 ? 0xFF : 0x00;
        f.glyphs[std::size_t(0xDF * 16 + r)] = r < 8 ? 0xFF : 0x00;
        f.glyphs[std::size_t(0xFF * 16 + r)] = 0; // draws as the space, as in the VGA's font
    }
    return f;
}

// A picture of cells drawn with the font.
struct Canvas {
    int width, height;
    std::vector<std::uint8_t> pixels;
    Canvas(int w, int h) : width(w), height(h), pixels(std::size_t(w) * std::size_t(h) * 4) {}
    void set(int x, int y, Rgb c) {
        // Blue comes first, as a red mask of 0xff0000 means with the low byte first. The fourth
        // byte stays 0. Nothing here checks that (x, y) lies inside the canvas.
        std::uint8_t* p = &pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
        p[0] = c.b;
        p[1] = c.g;
        p[2] = c.r;
    }
    // Paints the background pixels too, so nothing of an earlier glyph is left in the cell. x0 and
    // y0 are in pixels, and a ninth column gets the background whatever the glyph.
    void glyph(const Font& f, int x0, int y0, std::uint8_t c, Rgb fg, Rgb bg, int cellWidth = 8) {
        for (int r = 0; r < f.rows; ++r)
            for (int x = 0; x < cellWidth; ++x) {
                const int bit = x < 8 ? (f.glyphs[std::size_t(c * f.rows + r)] >> (7 - x)) & 1 : 0;
                set(x0 + x, y0 + r, bit != 0 ? fg : bg);
            }
    }
    // The frame points into this canvas's pixels, so the canvas must outlive it.
    Frame frame() const { return Frame{pixels.data(), std::size_t(width) * 4, width, height}; }
};

constexpr Rgb kGrey{0xAA, 0xAA, 0xAA};
constexpr Rgb kBlue{0x00, 0x00, 0xAA};
constexpr Rgb kYellow{0xFF, 0xFF, 0x55};

TEST(FontMatch, EveryCharacterInAnyColoursComesBackExactly) {
    const GlyphIndex index(testFont());
    Canvas canvas(8, 16);
    for (int c = 0; c < 256; ++c) {
        canvas.glyph(index.font(), 0, 0, std::uint8_t(c), kYellow, kBlue);
        const std::optional<TextCell> got = index.match(canvas.frame(), 0, 0, {8, 16}, ' ');
        ASSERT_TRUE(got) << c;
        // Glyphs that look alike give the same picture: the space for 00h and FFh, the inverse
        // half blocks either way round.
        Canvas again(8, 16);
        again.glyph(index.font(), 0, 0, got->character, got->foreground, got->background);
        EXPECT_EQ(again.pixels, canvas.pixels) << c;
        // From 21h to 7Eh no two glyphs of the test font look alike, so here the code itself must
        // come back.
        if (c > ' ' && c < 0x7F) {
            EXPECT_EQ(got->character, c);
        }
    }
}

TEST(FontMatch, ThreeColoursOrAnUnknownShapeAreNoGlyph) {
    Font f = testFont();
    // The index learns a 'Q' whose row 3 is 18h, while the canvas gets the one with 51h there.
    // Fifteen of sixteen rows agree, and that is still no match.
    f.glyphs[std::size_t('Q' * 16 + 3)] = 0x18; // 'Q' no longer as drawn below
    const GlyphIndex index(f);
    Canvas canvas(8, 16);
    canvas.glyph(testFont(), 0, 0, 'Q', kGrey, kBlue);
    EXPECT_FALSE(index.match(canvas.frame(), 0, 0, {8, 16}, ' '));
    canvas.glyph(f, 0, 0, 'A', kGrey, kBlue);
    canvas.set(0, 0, kYellow);
    EXPECT_FALSE(index.match(canvas.frame(), 0, 0, {8, 16}, ' '));
}

TEST(FontMatch, TheCursorIsLeftOutAndTheEarlierCharacterKept) {
    Font f = testFont();
    // Two glyphs that differ only in the cursor's rows (13 and 14).
    for (int r = 0; r < 16; ++r) {
        f.glyphs[std::size_t('g' * 16 + r)] = r == 13 ? 0x3C : 0x42;
        f.glyphs[std::size_t('q' * 16 + r)] = r == 14 ? 0x3C : 0x42;
    }
    const GlyphIndex index(f);
    Canvas canvas(8, 16);
    canvas.glyph(f, 0, 0, 'q', kGrey, kBlue);
    // The cursor fills rows 13 and 14 with the foreground. That hides the only rows in which the
    // two glyphs differ; the 42h in the other fourteen fits both.
    for (int x = 0; x < 8; ++x)
        for (int r : {13, 14})
            canvas.set(x, r, kGrey);
    // The picture is a 'q' both times, yet 'g' must come back if the cell held 'g': under the
    // cursor the earlier character is the only evidence left.
    for (std::uint8_t earlier : {std::uint8_t('g'), std::uint8_t('q')}) {
        const std::optional<TextCell> got = index.match(canvas.frame(), 0, 0, {8, 16}, earlier);
        ASSERT_TRUE(got);
        EXPECT_TRUE(got->cursor);
        EXPECT_EQ(got->character, earlier);
        EXPECT_EQ(got->foreground, kGrey);
        EXPECT_EQ(got->background, kBlue);
    }
}

TEST(FontMatch, TheNinthColumnAndWidePixels) {
    const GlyphIndex index(testFont());
    Canvas canvas(9, 16);
    // A line-drawing character repeats its eighth column; any other leaves the ninth blank.
    for (std::uint8_t c : {std::uint8_t(0xC5), std::uint8_t('A')}) {
        canvas.glyph(index.font(), 0, 0, c, kGrey, kBlue, 9);
        // C5h and 41h both have their lowest bit set, so the eighth column is lit in the top rows
        // of each. Whether the ninth repeats it hangs on the character, not on the pixels.
        const bool repeats = c == 0xC5;
        auto ninth = [&](int r) {
            const bool eighthSet = (index.font().glyphs[std::size_t(c * 16 + r)] & 1) != 0;
            return repeats && eighthSet ? kGrey : kBlue;
        };
        for (int r = 0; r < 16; ++r)
            canvas.set(8, r, ninth(r));
        const std::optional<TextCell> got = index.match(canvas.frame(), 0, 0, {9, 16}, ' ');
        ASSERT_TRUE(got) << int(c);
        EXPECT_EQ(got->character, c);
        canvas.set(8, 5, ninth(5) == kGrey ? kBlue : kGrey); // the ninth column spoilt
        EXPECT_FALSE(index.match(canvas.frame(), 0, 0, {9, 16}, ' ')) << int(c);
    }
    Canvas wide(16, 16);
    // Each font pixel is two pixels wide and one high: 41h has bits 6 and 0 set, so x = 2, 3, 14
    // and 15 are grey in the top eight rows.
    for (int r = 0; r < 16; ++r)
        for (int x = 0; x < 16; ++x)
            wide.set(x, r, r < 8 && ((0x41 >> (7 - x / 2)) & 1) != 0 ? kGrey : kBlue);
    const std::optional<TextCell> got = index.match(wide.frame(), 0, 0, {16, 16}, ' ');
    ASSERT_TRUE(got);
    EXPECT_EQ(got->character, 0x41);
}

TEST(FontFile, OnlyWholeFontsAreTaken) {
    // With 256 glyphs of one byte a row, the size gives the rows: 4096 / 256 = 16, 3584 / 256 =
    // 14. 256 * 40 divides evenly too but is refused, so the height has a limit.
    EXPECT_TRUE(fontOfFile(std::vector<std::uint8_t>(4096)));
    EXPECT_EQ(fontOfFile(std::vector<std::uint8_t>(3584))->rows, 14);
    EXPECT_FALSE(fontOfFile(std::vector<std::uint8_t>(4095)));
    EXPECT_FALSE(fontOfFile(std::vector<std::uint8_t>(0)));
    EXPECT_FALSE(fontOfFile(std::vector<std::uint8_t>(256 * 40)));
}

TEST(Picture, ATextScreenWithACellOfTheGamesOwn) {
    const Font f = testFont();
    Canvas canvas(640, 400);
    // Neighbouring cells hold different letters, so a grid shifted by one row or column would
    // fail. At row 24, column 79 the letter is number 103 % 26 = 25, a 'Z'.
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c)
            canvas.glyph(f, c * 8, r * 16, std::uint8_t('A' + (r + c) % 26), kGrey, kBlue);
    // One cell drawn by the game: yellow over blue, three colours in it.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x)
            canvas.set(8 + x, y, y < 8 ? kYellow : (x == 0 ? kGrey : kBlue));
    PictureReader reader{GlyphIndex(f)};
    CellGrid grid;
    reader.read(canvas.frame(), 30, 100, {}, grid);
    ASSERT_TRUE(reader.textMode());
    ASSERT_EQ(grid.rows, 25);
    ASSERT_EQ(grid.columns, 80);
    EXPECT_EQ(grid.at(0, 0), (Cell{'A', kGrey, kBlue}));
    EXPECT_EQ(grid.at(24, 79), (Cell{std::uint8_t('A' + (24 + 79) % 26), kGrey, kBlue}));
    // The lower half has 56 blue pixels and 8 grey ones, and comes out as plain blue, not as a
    // mix.
    EXPECT_EQ(grid.at(0, 1), (Cell{kUpperHalfBlock, kYellow, kBlue}));
}

// An 80 x 25 text screen of grey A's on blue.
Canvas screenOfA(const Font& f) {
    Canvas canvas(640, 400);
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c)
            canvas.glyph(f, c * 8, r * 16, 'A', kGrey, kBlue);
    return canvas;
}

TEST(Picture, OnlyTheTextRowsWhosePixelsChangedAreMatchedAgain) {
    const Font f = testFont();
    Canvas canvas = screenOfA(f);
    PictureReader reader{GlyphIndex(f)};
    CellGrid grid;
    std::vector<bool> changed(400, false);
    // No row is marked, yet this first read has to match the whole screen, as there is no earlier
    // result to keep.
    reader.read(canvas.frame(), 30, 100, {}, grid, &changed);
    canvas.glyph(f, 0, 0, 'B', kGrey, kBlue);      // row 0, told
    canvas.glyph(f, 0, 16 * 5, 'C', kGrey, kBlue); // row 5, not told
    // One marked pixel row of the sixteen in a text row, here 3 of 0 to 15, is enough to have that
    // text row matched again.
    changed[3] = true;
    reader.read(canvas.frame(), 30, 100, {}, grid, &changed);
    EXPECT_EQ(grid.at(0, 0).character, 'B');
    // Text row 5 covers pixel rows 80 to 95, none of them marked, so the old 'A' stays: a caller
    // that leaves out a mark gets a stale cell.
    EXPECT_EQ(grid.at(5, 0).character, 'A');
    reader.read(canvas.frame(), 30, 100, {}, grid); // without the lines: everything
    EXPECT_EQ(grid.at(5, 0).character, 'C');
}

TEST(FrameCopy, TellsTheRowsDrawnInAndEveryRowAfterAResize) {
    const Font f = testFont();
    Canvas canvas(640, 400);
    FrameCopy copy;
    ASSERT_TRUE(copy.take(canvas.frame())); // the first look: all of it
    EXPECT_EQ(std::count(copy.changedRows().begin(), copy.changedRows().end(), true), 400);
    EXPECT_FALSE(copy.take(canvas.frame()));
    EXPECT_EQ(std::count(copy.changedRows().begin(), copy.changedRows().end(), true), 0);
    // The lower eight rows of 'A' are blank but go from black to blue, so all sixteen rows count
    // as changed.
    canvas.glyph(f, 8 * 7, 16 * 3, 'A', kGrey, kBlue); // the cell of rows 48..63
    canvas.set(639, 399, kYellow);
    ASSERT_TRUE(copy.take(canvas.frame()));
    std::vector<int> rows;
    for (std::size_t y = 0; y < copy.changedRows().size(); ++y)
        if (copy.changedRows()[y])
            rows.push_back(int(y));
    std::vector<int> expected(16);
    std::iota(expected.begin(), expected.end(), 48);
    expected.push_back(399);
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(copy.frame().at(639, 399), kYellow);
    Canvas small(320, 200);
    // Rows of another width cannot be compared with the old ones, so all 200 are marked, although
    // this picture is black like nearly all of the last.
    ASSERT_TRUE(copy.take(small.frame()));
    EXPECT_EQ(copy.changedRows().size(), 200u);
    EXPECT_EQ(std::count(copy.changedRows().begin(), copy.changedRows().end(), true), 200);
    EXPECT_EQ(copy.frame().width, 320);
}

TEST(Picture, TheCursorHiddenByTheBlinkIsKeptUntilAKnownTime) {
    const Font f = testFont();
    Canvas canvas = screenOfA(f);
    // Paints rows 13 and 14 of the cell at text row 2, column 3: x 24 to 31, y 45 and 46. 'A' is
    // blank there, so painting them blue takes the cursor away.
    auto cursor = [&](Rgb colour) {
        for (int x = 0; x < 8; ++x)
            for (int r : {13, 14})
                canvas.set(8 * 3 + x, 16 * 2 + r, colour);
    };
    PictureReader reader{GlyphIndex(f)};
    CellGrid grid;
    const std::chrono::steady_clock::time_point t0{std::chrono::seconds(100)};
    cursor(kGrey);
    reader.read(canvas.frame(), 30, 100, t0, grid);
    EXPECT_EQ(grid.cursorRow, 2);
    EXPECT_EQ(grid.cursorColumn, 3);
    EXPECT_FALSE(reader.cursorGoesAt()); // seen: nothing to wait for
    cursor(kBlue);
    reader.read(canvas.frame(), 30, 100, t0 + std::chrono::milliseconds(100), grid);
    EXPECT_EQ(grid.cursorRow, 2); // blinked off: kept
    const auto goes = reader.cursorGoesAt();
    ASSERT_TRUE(goes);
    EXPECT_GT(*goes, t0 + std::chrono::milliseconds(100));
    // Reading while the cursor is hidden must not push the deadline back: 1 ms early it is still
    // kept, and at the very time told it goes.
    reader.read(canvas.frame(), 30, 100, *goes - std::chrono::milliseconds(1), grid);
    EXPECT_EQ(grid.cursorRow, 2);
    reader.read(canvas.frame(), 30, 100, *goes, grid);
    EXPECT_EQ(grid.cursorRow, -1); // gone for good
    EXPECT_FALSE(reader.cursorGoesAt());
}

TEST(Picture, AGraphicsModeIsScaledToTheTerminalAtFourToThree) {
    Canvas canvas(320, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            canvas.set(x, y, x < 160 ? kYellow : kBlue);
    PictureReader reader{GlyphIndex(testFont())};
    CellGrid grid;
    reader.read(canvas.frame(), 25, 80, {}, grid);
    EXPECT_FALSE(reader.textMode());
    // Half a cell counts as a square, so 25 rows are 50 squares high and 50 * 4 / 3 = 66 wide,
    // rounded down. The pixel counts alone, 320 to 200, would give 80.
    EXPECT_EQ(grid.columns, 66); // 50 half-block rows at 4:3
    EXPECT_EQ(grid.rows, 25);
    EXPECT_EQ(grid.at(0, 0), (Cell{' ', kYellow, kYellow}));
    EXPECT_EQ(grid.at(24, 65), (Cell{' ', kBlue, kBlue}));
    reader.read(canvas.frame(), 60, 200, {}, grid);
    // Again the height decides: 120 half rows * 4 / 3 = 160, which fits in the 200 columns.
    EXPECT_EQ(grid.columns, 160);
    EXPECT_EQ(grid.rows, 60);
}

} // namespace
} // namespace mb::dosview
