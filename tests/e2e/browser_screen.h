// What the end-to-end tests know about the browser: its screens as the user sees them, the
// directories it is started in, and the stand-ins for the game and the interpreter it runs.
#pragma once

#include "design_colours.h"
#include "harness.h"
#include "stand_ins.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace e2e {

// The PC colour numbers and the design's colours of each part of the screens.
using enum design::PcColour;

inline constexpr std::string_view titleStart = "ZORVEL MAP BROWSER 1.0";

// The browser in `dir`, ESCDELAY=25 so that a typed Esc is taken quickly.
Terminal startBrowser(const TestDir& dir, LaunchOptions options = {});

// Names "M0001.MAP", "M0002.MAP", ...: nine characters, listed in this order.
std::string mapName(int number);
// Creates maps 1 to count (each a few bytes) and returns their names.
std::vector<std::string> writeMaps(const TestDir& dir, int count);

// The highlighted cell of the page (cell column 0 to 4, cell row 0 to 20), when exactly one
// whole cell is marked on rows 2 to 22 and nothing else is.
struct Highlight {
    int column = 0;
    int row = 0;
    bool onName = false; // bright white on red; false: black on magenta
    bool operator==(const Highlight&) const = default;
};
std::optional<Highlight> highlightOf(const Terminal& t);
std::string describe(const std::optional<Highlight>& h);

// Row 23's page counter, "  Page: 2 / 3 ".
std::string pageCounter(int page, int lastPage);
// The size field on row 23 from column 62: the placeholder, or the size over it.
std::string sizeField(std::optional<int> kilobytes);

// The page display is up: title, counter of `page` of `lastPage`, help hint, and a highlight.
bool showsPage(const Terminal& t, int page, int lastPage);
// As showsPage, with the highlight on the given cell.
bool showsPageAt(const Terminal& t, int page, int lastPage, Highlight at);

// Every cell of the page display as laid down, colours included: title bar, names (given in
// page order), status bar and size field, the highlight on `at`. With `colours` false (NO_COLOR)
// no cell has a colour, and the cells with a coloured background are in reverse video instead.
::testing::AssertionResult pageIsDrawn(const Terminal& t, int page, int lastPage, int mapCount,
                                       const std::vector<std::string>& names, Highlight at,
                                       std::optional<int> kilobytes, bool colours = true);

// The credits screen on rows 1 to 4.
::testing::AssertionResult creditsAreShown(const Terminal& t);

// Types `key`, waits for the game to run on the cleared screen, lets it end and waits for the
// page to come back with the highlight on `at`.
::testing::AssertionResult playAndComeBack(Terminal& t, const TestDir& dir, std::string_view key,
                                           int page, int lastPage, Highlight at);

} // namespace e2e
