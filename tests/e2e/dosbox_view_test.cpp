// The DOS game in the terminal through the DOS view, as a player over ssh plays it: the browser
// in a real terminal (tmux) with DISPLAY unset, the viewer (mapbrowser-dosview) running the real
// DOSBox in the real Xvfb. The games are DOS programs of our own: tests/dos/key_probe.asm records
// each key it gets, tests/dos/view_probe.asm shows a known text screen, a picture, or hangs.
#include "dosbox_helpers.h"
#include "harness.h"
#include "missing_tool.h"
#include "poll_until.h"
#include "tmux_browser.h"

#include "base/posix_io.h"
#include "console/cp437.h"
#include "interpreter/dos_view.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace e2e {
namespace {

namespace fs = std::filesystem;

// A start of Xvfb and DOSBox takes about a second here, and may take many on a busy machine.
constexpr auto gameDeadline = 60s;
constexpr auto keyDeadline = 5s;
// The picture test plays twice within the test's time limit.
constexpr auto pictureDeadline = 30s;
// The viewer's key chord that ends a game: Ctrl+] twice within a second.
const std::vector<std::string> chordKeys = {"C-]", "C-]"};

std::optional<std::string> missingCommonTool() {
    if (programOnPath("tmux").empty())
        return "tmux is not on PATH (Debian: apt-get install tmux)";
    if (programOnPath("dosbox").empty())
        return "DOSBox is not on PATH (Debian: apt-get install dosbox)";
    for (const std::string probe : {MAPBROWSER_DOS_KEY_PROBE, MAPBROWSER_DOS_VIEW_PROBE})
        if (probe.empty() || !fs::exists(probe))
            return "the DOS probes were not built (nasm missing? Debian: apt-get install nasm)";
    return std::nullopt;
}

std::optional<std::string> missingViewTool() {
    if (auto missing = missingCommonTool())
        return missing;
    const std::string viewer = MAPBROWSER_DOSVIEW_BINARY;
    if (viewer.empty() || !fs::exists(viewer))
        return "mapbrowser-dosview was not built (Debian: apt-get install libx11-dev libxtst-dev "
               "libxdamage-dev)";
    if (programOnPath("Xvfb").empty())
        return "Xvfb is not on PATH (Debian: apt-get install xvfb)";
    return std::nullopt;
}

#define REQUIRE(missing)                                                                           \
    do {                                                                                           \
        if (auto why = (missing))                                                                  \
            FAIL_IN_CI_ELSE_SKIP(*why);                                                            \
    } while (0)

// The browser on one map, the game being the probe given, with the viewer named.
struct Played {
    TestDir dir, home;
    std::unique_ptr<TmuxBrowser> tmux;
    std::string page, title;

    Played(const std::string& probe, const std::string& map, const std::string& viewer,
           int columns = 80, int rows = 25) {
        dir.write(map, "map");
        fs::copy_file(probe, dir.file("ZORVEL.COM"));
        tmux = std::make_unique<TmuxBrowser>(
            dir, home, std::vector<std::string>{"MAPBROWSER_DOSVIEW=" + viewer}, columns, rows);
    }
    const TmuxBrowser& t() const { return *tmux; }
    // The page as it is before the game; the game's bytes kept in output.bin from then on.
    ::testing::AssertionResult showsPage() {
        if (!tmux->started())
            return ::testing::AssertionFailure() << "tmux did not start";
        if (!tmux->shows("Page: 1 / 1"))
            return ::testing::AssertionFailure() << "no page";
        page = tmux->screen();
        title = tmux->title();
        if (!tmux->recordOutput(output()))
            return ::testing::AssertionFailure() << "tmux does not keep the pane's output";
        return ::testing::AssertionSuccess();
    }
    fs::path output() const { return home.file("output.bin"); }
    std::string outputBytes() const { return mb::readWholeFile(output(), SIZE_MAX).value_or(""); }
    // The page shown, then the game played from it with key: it has started once sign exists.
    ::testing::AssertionResult play(const char* key, const fs::path& sign) {
        if (auto shown = showsPage(); !shown)
            return shown;
        tmux->key(key);
        if (!pollUntil([&] { return fs::exists(sign); }, gameDeadline))
            return ::testing::AssertionFailure() << "the game did not start";
        return ::testing::AssertionSuccess();
    }
    // The page exactly as it was, and the terminal's title.
    ::testing::AssertionResult pageIsBack() const {
        if (!pollUntil([&] { return tmux->screen() == page; }, gameDeadline))
            return ::testing::AssertionFailure() << "the page did not come back whole";
        if (tmux->title() != title)
            return ::testing::AssertionFailure() << "the title is " << tmux->title();
        return ::testing::AssertionSuccess();
    }
};

// What DOSBox and its sound system write, which must never reach the terminal.
::testing::AssertionResult noDosboxMessage(const std::string& bytes) {
    for (const char* message : {"DOSBox version", "CONFIG:", "MIXER:", "ALSA",
                                "MIDI:", "Exit to error", "SDL_", "Xvfb", "_XSERVTrans"})
        if (bytes.find(message) != std::string::npos)
            return ::testing::AssertionFailure() << "the terminal was sent \"" << message << '"';
    return ::testing::AssertionSuccess();
}

TEST(DosView, EveryKeyReachesTheGameOnceAndThePageComesBack) {
    REQUIRE(missingViewTool());
    Played game(MAPBROWSER_DOS_KEY_PROBE, "A.MAP", MAPBROWSER_DOSVIEW_BINARY);
    ASSERT_TRUE(game.play("p", game.dir.file("KEYS.TXT")));
    // As tmux names them, and as the BIOS gives them (int 16h, AH = 0): scan code, character.
    const std::vector<TypedKey> typed = {
        {"k", "25 6B"},      {"k", "25 6B"},      {"A", "1E 41"},    {"z", "2C 7A"},
        {"7", "08 37"},      {"<", "33 3C"},      {"\\", "2B 5C"},   {"Space", "39 20"},
        {"Enter", "1C 0D"},  {"Escape", "01 1B"}, {"Tab", "0F 09"},  {"BSpace", "0E 08"},
        {"F1", "3B 00"},     {"F2", "3C 00"},     {"F3", "3D 00"},   {"F4", "3E 00"},
        {"F5", "3F 00"},     {"F6", "40 00"},     {"F7", "41 00"},   {"F8", "42 00"},
        {"F9", "43 00"},     {"F10", "44 00"},    {"F10", "44 00"},  {"S-F1", "54 00"},
        {"C-F1", "5E 00"},   {"M-F1", "68 00"},   {"C-a", "1E 01"},  {"C-z", "2C 1A"},
        {"C-c", "2E 03"},    {"M-a", "1E 00"},    {"M-x", "2D 00"},  {"M-1", "78 00"},
        {"Up", "48 00"},     {"Down", "50 00"},   {"Left", "4B 00"}, {"Right", "4D 00"},
        {"C-Left", "73 00"}, {"Home", "47 00"},   {"End", "4F 00"},  {"PPage", "49 00"},
        {"NPage", "51 00"},  {"IC", "52 00"},     {"DC", "53 00"},   {".", "34 2E"},
    };
    std::vector<std::string> expected;
    for (const auto& k : typed)
        expected.push_back(k.recorded);
    EXPECT_EQ(typeKeys(game.t(), game.dir.file("KEYS.TXT"), typed, keyDeadline), expected);
    EXPECT_TRUE(game.pageIsBack());
    EXPECT_TRUE(noDosboxMessage(game.outputBytes()));
    // Nothing of the player's DOSBox was made, and the browser still takes keys.
    EXPECT_FALSE(fs::exists(game.home.file(".dosbox")));
    game.t().key("Right");
    EXPECT_TRUE(game.t().shows("A.MAP"));
}

// The rows of the probe's text screen as the terminal must show them (tests/dos/view_probe.asm).
std::vector<std::string> probeTextRows() {
    auto glyphs = [](int first, int count) {
        std::string row;
        for (int c = first; c < first + count; ++c)
            row += mb::cp437Utf8(std::uint8_t(c));
        return row;
    };
    std::vector<std::string> rows(25);
    rows[0] = "mapbrowser view probe: text";
    rows[1] = glyphs(0x20, 80);
    rows[2] = glyphs(0x70, 15);
    rows[3] = glyphs(0x80, 80);
    rows[4] = glyphs(0xD0, 11) + glyphs(0xE0, 31);
    rows[5] = "white on red        light green on black";
    rows[6] = "black on grey";
    rows[7] = glyphs(0x01, 6) + glyphs(0x0B, 21);
    rows[24] = std::string(76, ' ') + "end>";
    return rows;
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string rightTrimmed(std::string line) {
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

// Whether the pane shows the rows exactly, the first at its top-left corner, every other row of
// the pane blank.
bool showsExactly(const std::string& screen, const std::vector<std::string>& rows) {
    const auto lines = splitLines(screen);
    for (std::size_t i = 0; i < std::max(lines.size(), rows.size()); ++i) {
        const std::string shown = i < lines.size() ? rightTrimmed(lines[i]) : "";
        const std::string wanted = i < rows.size() ? rightTrimmed(rows[i]) : "";
        if (shown != wanted)
            return false;
    }
    return true;
}

TEST(DosView, TheTextScreenAppearsExactly) {
    REQUIRE(missingViewTool());
    Played game(MAPBROWSER_DOS_VIEW_PROBE, "TEXT.MAP", MAPBROWSER_DOSVIEW_BINARY);
    ASSERT_TRUE(game.play("p", game.dir.file("READY.TXT")));
    const auto rows = probeTextRows();
    EXPECT_TRUE(pollUntil([&] { return showsExactly(game.t().screen(), rows); }, gameDeadline))
        << "the game's text screen is not shown exactly";
    game.t().key("x");
    EXPECT_TRUE(game.pageIsBack());
    EXPECT_TRUE(noDosboxMessage(game.outputBytes()));
}

// The probe's echo (tests/dos/view_probe.asm, E): its text screen, each key's character in the
// first cell of row 10 as it comes, "." ending it. The screen does not blink (the cursor is
// hidden), so each change is the key's.
void echoesEachKey(Played& game) {
    ASSERT_TRUE(game.play("p", game.dir.file("READY.TXT")));
    auto rows = probeTextRows();
    ASSERT_TRUE(pollUntil([&] { return showsExactly(game.t().screen(), rows); }, gameDeadline))
        << "the game's text screen is not shown exactly";
    for (const char* key : {"a", "b", "a", "z"}) {
        game.t().key(key);
        rows[10] = key;
        EXPECT_TRUE(pollUntil([&] { return showsExactly(game.t().screen(), rows); }, keyDeadline))
            << "the echo of " << key << " is not shown";
    }
    game.t().key(".");
    EXPECT_TRUE(game.pageIsBack());
    EXPECT_TRUE(noDosboxMessage(game.outputBytes()));
}

TEST(DosView, EachChangeOfAStillScreenIsShown) {
    REQUIRE(missingViewTool());
    Played game(MAPBROWSER_DOS_VIEW_PROBE, "ECHO.MAP", MAPBROWSER_DOSVIEW_BINARY);
    echoesEachKey(game);
}

// An X server without the DAMAGE extension (Xvfb -extension DAMAGE): the view looks at the
// screen by itself.
TEST(DosView, WithoutDamageTheScreenIsStillFollowed) {
    REQUIRE(missingViewTool());
    TestDir tools;
    const std::string xvfb = programOnPath("Xvfb");
    tools.write("Xvfb",
                "#!/bin/sh\necho \"$@\" >\"$(dirname \"$0\")/args\"\nexec " + shellQuoted(xvfb) +
                    " \"$@\" -extension DAMAGE\n",
                true);
    tools.write("view",
                "#!/bin/sh\nPATH=" + shellQuoted(tools.path().string()) + ":$PATH exec " +
                    shellQuoted(MAPBROWSER_DOSVIEW_BINARY) + " \"$@\"\n",
                true);
    Played game(MAPBROWSER_DOS_VIEW_PROBE, "ECHO.MAP", tools.file("view").string());
    echoesEachKey(game);
    EXPECT_TRUE(tools.exists("args")) << "the view did not start the Xvfb without DAMAGE";
}

// The colours of the pane's cells, from capture-pane -e: each cell's top and bottom half, as
// the half-block characters show them.
struct Rgb {
    int r = 0, g = 0, b = 0;
};

Rgb paletteColour(int index) {
    static constexpr std::array<Rgb, 16> pc = {{{0, 0, 0},
                                                {0, 0, 170},
                                                {0, 170, 0},
                                                {0, 170, 170},
                                                {170, 0, 0},
                                                {170, 0, 170},
                                                {170, 85, 0},
                                                {170, 170, 170},
                                                {85, 85, 85},
                                                {85, 85, 255},
                                                {85, 255, 85},
                                                {85, 255, 255},
                                                {255, 85, 85},
                                                {255, 85, 255},
                                                {255, 255, 85},
                                                {255, 255, 255}}};
    // The ANSI order (red before blue) to the PC's.
    static constexpr std::array<int, 8> fromAnsi = {0, 4, 2, 6, 1, 5, 3, 7};
    if (index < 16)
        return pc[std::size_t(fromAnsi[std::size_t(index % 8)] + (index >= 8 ? 8 : 0))];
    if (index < 232) {
        static constexpr std::array<int, 6> level = {0, 95, 135, 175, 215, 255};
        const int i = index - 16;
        return {level[std::size_t(i / 36)], level[std::size_t(i / 6 % 6)],
                level[std::size_t(i % 6)]};
    }
    const int grey = 8 + 10 * (index - 232);
    return {grey, grey, grey};
}

struct CellColours {
    Rgb top, bottom;
};

// Blanks at the end of a row are left out by capture-pane, after the colours they have: the row
// is filled up to columns with the colours in force at its end.
std::vector<std::vector<CellColours>> paneColours(const std::string& screen, int columns) {
    std::vector<std::vector<CellColours>> cells;
    for (const auto& line : splitLines(screen)) {
        std::vector<CellColours> row;
        Rgb fg{170, 170, 170}, bg{0, 0, 0};
        std::size_t i = 0;
        while (i < line.size()) {
            if (line[i] == '\033' && i + 1 < line.size() && line[i + 1] == '[') {
                const auto end = line.find_first_of("ABCDEFGHJKSTfmhlsu", i + 2);
                if (end == std::string::npos)
                    break;
                if (line[end] == 'm') {
                    std::vector<int> p;
                    std::istringstream params(line.substr(i + 2, end - i - 2));
                    for (std::string n; std::getline(params, n, ';');)
                        p.push_back(n.empty() ? 0 : std::atoi(n.c_str()));
                    if (p.empty())
                        p.push_back(0);
                    for (std::size_t k = 0; k < p.size(); ++k) {
                        const int c = p[k];
                        if (c == 0) {
                            fg = {170, 170, 170};
                            bg = {0, 0, 0};
                        } else if (c >= 30 && c <= 37) {
                            fg = paletteColour(c - 30);
                        } else if (c >= 90 && c <= 97) {
                            fg = paletteColour(c - 90 + 8);
                        } else if (c >= 40 && c <= 47) {
                            bg = paletteColour(c - 40);
                        } else if (c >= 100 && c <= 107) {
                            bg = paletteColour(c - 100 + 8);
                        } else if ((c == 38 || c == 48) && k + 2 < p.size() && p[k + 1] == 5) {
                            (c == 38 ? fg : bg) = paletteColour(p[k + 2]);
                            k += 2;
                        } else if ((c == 38 || c == 48) && k + 4 < p.size() && p[k + 1] == 2) {
                            (c == 38 ? fg : bg) = {p[k + 2], p[k + 3], p[k + 4]};
                            k += 4;
                        }
                    }
                }
                i = end + 1;
                continue;
            }
            std::size_t length = 1;
            const auto lead = static_cast<unsigned char>(line[i]);
            if (lead >= 0xF0)
                length = 4;
            else if (lead >= 0xE0)
                length = 3;
            else if (lead >= 0xC0)
                length = 2;
            const std::string glyph = line.substr(i, length);
            i += length;
            if (glyph == "\u2580") // upper half block
                row.push_back({fg, bg});
            else if (glyph == "\u2584") // lower half block
                row.push_back({bg, fg});
            else if (glyph == "\u2588") // full block
                row.push_back({fg, fg});
            else
                row.push_back({bg, bg});
        }
        while (row.size() < std::size_t(columns))
            row.push_back({bg, bg});
        cells.push_back(row);
    }
    return cells;
}

// The nearest of the picture's colours: red, green, blue, white (or the light grey that stands
// for it with eight colours), black.
std::string colourName(Rgb c) {
    const std::array<std::pair<const char*, Rgb>, 6> names = {{{"red", {170, 0, 0}},
                                                               {"green", {0, 170, 0}},
                                                               {"blue", {0, 0, 170}},
                                                               {"white", {255, 255, 255}},
                                                               {"white", {170, 170, 170}},
                                                               {"black", {0, 0, 0}}}};
    const char* best = "?";
    long bestDistance = -1;
    for (const auto& [name, rgb] : names) {
        const long d = long(c.r - rgb.r) * (c.r - rgb.r) + long(c.g - rgb.g) * (c.g - rgb.g) +
                       long(c.b - rgb.b) * (c.b - rgb.b);
        if (bestDistance < 0 || d < bestDistance) {
            bestDistance = d;
            best = name;
        }
    }
    return best;
}

// The colour names at the centre of each quarter of the pane, top and bottom halves of the cell.
std::string quarters(const std::string& screen, int columns, int rows) {
    const auto cells = paneColours(screen, columns);
    std::string out;
    for (const auto& [column, row] :
         std::array<std::pair<int, int>, 4>{{{columns / 4, rows / 4},
                                             {columns * 3 / 4, rows / 4},
                                             {columns / 4, rows * 3 / 4},
                                             {columns * 3 / 4, rows * 3 / 4}}}) {
        if (std::size_t(row) >= cells.size() ||
            std::size_t(column) >= cells[std::size_t(row)].size())
            return "(no cell " + std::to_string(row) + "," + std::to_string(column) + ")";
        const auto& cell = cells[std::size_t(row)][std::size_t(column)];
        out += colourName(cell.top) + "/" + colourName(cell.bottom) + " ";
    }
    return out;
}

TEST(DosView, APictureShowsItsColoursInTheRightCells) {
    REQUIRE(missingViewTool());
    struct Size {
        int columns, rows;
    };
    for (const Size size : {Size{80, 25}, Size{200, 60}}) {
        const int columns = size.columns, rows = size.rows;
        SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
        Played game(MAPBROWSER_DOS_VIEW_PROBE, "PICTURE.MAP", MAPBROWSER_DOSVIEW_BINARY, columns,
                    rows);
        ASSERT_TRUE(game.play("p", game.dir.file("READY.TXT")));
        const std::string wanted = "red/red green/green blue/blue white/white ";
        std::string shown;
        EXPECT_TRUE(pollUntil(
            [&] {
                shown = quarters(game.t().screen(true), columns, rows);
                return shown == wanted;
            },
            pictureDeadline))
            << "the quarters show " << shown;
        game.t().key("x");
        EXPECT_TRUE(game.pageIsBack());
    }
}

// The processes of the pane's session besides the browser itself: the viewer, Xvfb, DOSBox.
std::vector<pid_t> othersInSession(pid_t leader) {
    std::vector<pid_t> others;
    for (const auto& process : processes())
        if (process.session == leader && process.pid != leader && process.state != 'Z')
            others.push_back(process.pid);
    return others;
}

TEST(DosView, TheChordEndsAHungGame) {
    REQUIRE(missingViewTool());
    Played game(MAPBROWSER_DOS_VIEW_PROBE, "HANG.MAP", MAPBROWSER_DOSVIEW_BINARY);
    ASSERT_TRUE(game.play("p", game.dir.file("READY.TXT")));
    // The game takes no key: the page stays away.
    game.t().key("x");
    EXPECT_FALSE(pollUntil([&] { return game.t().screen() == game.page; }, 1s));
    for (const auto& key : chordKeys)
        game.t().key(key);
    EXPECT_TRUE(game.pageIsBack());
    EXPECT_TRUE(pollUntil([&] { return othersInSession(game.t().panePid()).empty(); }, 10s))
        << "the viewer, Xvfb or DOSBox is left running";
    EXPECT_TRUE(noDosboxMessage(game.outputBytes()));
    game.t().key("Right");
    EXPECT_TRUE(game.t().shows("HANG.MAP"));
}

// The demo game of try-browser plays in the view: its text reads, a key ends it.
TEST(DosView, TheDemoGamePlays) {
    REQUIRE(missingViewTool());
    const std::string demo = MAPBROWSER_DOS_DEMO;
    ASSERT_FALSE(demo.empty()) << "the DOS demo game was not built";
    Played game(demo, "A.MAP", MAPBROWSER_DOSVIEW_BINARY);
    game.dir.write("A.MAP", "first line\r\nsecond line\r\n");
    ASSERT_TRUE(game.showsPage());
    game.t().key("M");
    EXPECT_TRUE(game.t().shows("Mode: without enemies", gameDeadline));
    EXPECT_TRUE(game.t().shows("second line"));
    EXPECT_TRUE(game.t().shows("Press any key to return to the browser"));
    game.t().key("Space");
    EXPECT_TRUE(game.pageIsBack());
    EXPECT_TRUE(noDosboxMessage(game.outputBytes()));
}

// Without the viewer, one line says what to install, and DOSBox draws the game the old way.
TEST(DosView, WithoutTheViewerOneLineSaysWhatToInstallAndTheGamePlays) {
    REQUIRE(missingCommonTool());
    TestDir elsewhere;
    Played game(MAPBROWSER_DOS_KEY_PROBE, "A.MAP", elsewhere.file("mapbrowser-dosview"));
    ASSERT_TRUE(game.play("p", game.dir.file("KEYS.TXT")));
    EXPECT_NE(game.outputBytes().find(mb::dosViewerMissingLine), std::string::npos)
        << "the terminal was not sent: " << mb::dosViewerMissingLine;
    EXPECT_EQ(typeKeys(game.t(), game.dir.file("KEYS.TXT"), {{"k", "25 6B"}, {".", "34 2E"}},
                       keyDeadline),
              (std::vector<std::string>{"25 6B", "34 2E"}));
    EXPECT_TRUE(game.pageIsBack());
}

} // namespace
} // namespace e2e
