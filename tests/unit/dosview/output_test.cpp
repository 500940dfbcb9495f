// What the viewer sends: to the terminal (the cells that changed), and to DOSBox and the X
// server (its command line, its files, the cookie).
#include "dosview/cell_painter.h"
#include "dosview/dosbox_files.h"
#include "dosview/xauthority.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mb::dosview {
namespace {

constexpr Rgb kGrey{0xAA, 0xAA, 0xAA};
constexpr Rgb kBlue{0x00, 0x00, 0xAA};
constexpr Rgb kBrightWhite{0xFF, 0xFF, 0xFF};

CellGrid textGrid(int rows, int columns) {
    CellGrid g;
    g.resize(rows, columns);
    for (Cell& c : g.cells)
        c = Cell{' ', kGrey, kBlue};
    return g;
}

TEST(CellPainter, OnlyChangedCellsAreSentAndNothingWhenStill) {
    CellPainter painter({Palette::ansi16, true});
    // The terminal is as large as the grid, so nothing is shifted. Terminal positions count from
    // 1, which makes cell (3, 10) the 4;11 looked for below.
    painter.setTerminalSize(25, 80);
    CellGrid g = textGrid(25, 80);
    const std::string first = painter.update(g);
    EXPECT_NE(first.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(painter.update(g), "");
    g.at(3, 10) = Cell{'A', kBrightWhite, kBlue};
    const std::string change = painter.update(g);
    EXPECT_NE(change.find("\x1b[4;11H"), std::string::npos) << change;
    EXPECT_NE(change.find("97;44mA"), std::string::npos) << change;
    // The position takes 7 bytes, the rest is colours and one letter. Sending even a single row of
    // 80 cells again would break this limit.
    EXPECT_LT(change.size(), 40u) << change;
}

TEST(CellPainter, TheGridIsCentredAndTheCursorShownInIt) {
    CellPainter painter({Palette::truecolor, true});
    // Half the spare room goes before the grid: (35 - 25) / 2 = 5 rows and (100 - 80) / 2 = 10
    // columns. The cursor moves with it, to 24 + 5 + 1 = 30 and 2 + 10 + 1 = 13.
    painter.setTerminalSize(35, 100);
    CellGrid g = textGrid(25, 80);
    g.at(0, 0) = Cell{0xDB, kGrey, kBlue};
    g.cursorRow = 24;
    g.cursorColumn = 2;
    const std::string out = painter.update(g);
    EXPECT_NE(out.find("\x1b[6;11H"), std::string::npos); // row 0, column 0 at 5, 10
    EXPECT_NE(out.find("38;2;170;170;170;48;2;0;0;170m\u2588"), std::string::npos);
    EXPECT_NE(out.find("\x1b[30;13H\x1b[?25h"), std::string::npos);
    // No cell changes here, so the painter has to follow the cursor's state apart from the cells.
    g.cursorRow = -1;
    EXPECT_NE(painter.update(g).find("\x1b[?25l"), std::string::npos);
}

TEST(CellPainter, ATerminalTooShortKeepsTheCursorsRowInSight) {
    CellPainter painter({Palette::ansi16, true});
    painter.setTerminalSize(24, 80);
    CellGrid g = textGrid(25, 80);
    // The letters mark the first and last rows. One of the 25 rows has no place on 24 lines, and
    // the letter that is missing tells which end was cut.
    g.at(0, 0) = Cell{'T', kGrey, kBlue};
    g.at(24, 0) = Cell{'B', kGrey, kBlue};
    std::string out = painter.update(g);
    EXPECT_NE(out.find("T"), std::string::npos); // the top, the cursor nowhere
    EXPECT_EQ(out.find("B"), std::string::npos);
    g.cursorRow = 24; // a prompt on the last row: the bottom 24 rows, the prompt on row 24
    g.cursorColumn = 3;
    out = painter.update(g);
    EXPECT_EQ(out.find("T"), std::string::npos);
    EXPECT_NE(out.find("\x1b[24HB"), std::string::npos) << out.substr(1);
    EXPECT_NE(out.find("\x1b[24;4H\x1b[?25h"), std::string::npos);
}

TEST(CellPainter, PalettesOfFewerColours) {
    struct Case {
        Palette palette;
        Rgb foreground, background;
        std::string sgr;
    };
    // Bright colours are 90 to 97 in front and 100 to 107 behind; bold8 makes a bright foreground
    // from bold and 37. Colour 33 of the 256 is 16 + 36 * 0 + 6 * 2 + 5, the cube's levels 00h,
    // 87h and FFh, nearest to 12h, 80h and F0h.
    const Case cases[] = {
        {Palette::ansi16, kBrightWhite, kGrey, "\x1b[0;97;47m"},
        {Palette::ansi16, kGrey, Rgb{0xFF, 0xFF, 0x55}, "\x1b[0;37;103m"},
        {Palette::bold8, kBrightWhite, kBlue, "\x1b[0;1;37;44m"},
        {Palette::xterm256, kBrightWhite, Rgb{0x12, 0x80, 0xF0}, "\x1b[0;38;5;15;48;5;33m"},
    };
    for (const Case& c : cases) {
        CellPainter painter({c.palette, true});
        painter.setTerminalSize(1, 1);
        CellGrid g;
        g.resize(1, 1);
        g.at(0, 0) = Cell{'x', c.foreground, c.background};
        EXPECT_NE(painter.update(g).find(c.sgr + "x"), std::string::npos) << c.sgr.substr(1);
    }
}

TEST(DosboxFiles, OurConfigurationAndDriveComeBeforeThePlayersCommands) {
    const std::vector<std::string> given = {
        "dosbox", "-conf", "/home/p/dosbox.conf", "-c", "@MOUNT C /maps", "-c", "@C:"};
    const std::vector<std::string> want = {"dosbox",
                                           "-conf",
                                           "/home/p/dosbox.conf",
                                           "-conf",
                                           "/t/dosbox.conf",
                                           "-c",
                                           "@MOUNT Y \"/t/drive\" >NUL",
                                           "-c",
                                           "@Y:",
                                           "-c",
                                           "@FONTREAD.COM",
                                           "-c",
                                           "@Z:",
                                           "-c",
                                           "@MOUNT C /maps",
                                           "-c",
                                           "@C:"};
    // DOSBox runs the -c commands in order, so the fixed ones go in before the first of the
    // player's, and @Z: leaves drive Y again before those run.
    EXPECT_EQ(dosboxArguments(given, "/t/dosbox.conf", "/t/drive"), want);
    EXPECT_EQ(dosboxArguments({"dosbox"}, "/c", "/d").size(), 11u);
}

TEST(DosboxFiles, TheKeyMapBindsEveryKeyAndNoHotkey) {
    const std::string map = dosboxKeyMap();
    EXPECT_EQ(std::count(map.begin(), map.end(), '\n'), 102);
    EXPECT_EQ(map.find("hand_"), std::string::npos);
    EXPECT_EQ(map.find("mod"), std::string::npos);
    // The numbers are SDL 1.2's key symbols: the ASCII code for a printing key, as 97 for a, and
    // 256 upwards for keypad, function and modifier keys.
    for (const char* line :
         {"key_a \"key 97\"\n", "key_lessthan \"key 60\"\n", "key_kp_0 \"key 256\"\n",
          "key_f12 \"key 293\"\n", "key_printscreen \"key 316\"\n", "key_lalt \"key 308\"\n"})
        EXPECT_NE(map.find(line), std::string::npos) << line;
    const std::string conf = dosboxConfiguration("/t/keys.map");
    for (const char* line : {"mapperfile=/t/keys.map\n", "usescancodes=true\n", "nosound=true\n",
                             "mididevice=none\n", "machine=svga_s3\n", "scaler=none\n"})
        EXPECT_NE(conf.find(line), std::string::npos) << line;
}

TEST(Xauthority, OneEntryForAnyDisplayWithTheCookie) {
    Cookie cookie{};
    for (std::size_t i = 0; i < cookie.size(); ++i)
        cookie[i] = std::uint8_t(0xA0 + i);
    const std::string entry = xauthorityEntry(cookie);
    // Family FFFFh matches any host; the empty address and display number are just two zero
    // lengths. Then come 12h = 18 for the name and 10h = 16 for the cookie, high byte first. The
    // explicit sizes 8 and 2 keep the zero bytes, at which a plain C string would end.
    const std::string want = std::string("\xff\xff\0\0\0\0\0\x12", 8) + "MIT-MAGIC-COOKIE-1" +
                             std::string("\0\x10", 2) +
                             std::string(reinterpret_cast<const char*>(cookie.data()), 16);
    EXPECT_EQ(entry, want);
}

} // namespace
} // namespace mb::dosview
