// The one record of the browser's state, and the screens it moves between.
#pragma once

#include "base/numbers.h"
#include "base/texts.h"

#include <vector>

namespace mb {

// Slot p holds the text of page p; slot 0 is never used. It grows as pages are filled.
using PageTable = std::vector<Text>;

struct BrowserState {
    PageTable pageTable = PageTable(2);
    Text listLine;
    Number currentPage = 0;
    Number mapCount = 0;
    Number fillCount = 0;
    Number lastPage = 0;
    Number cellColumn = 0;
    Number previousColumn = 0;
    Number cellRow = 0;
    Number previousRow = 0;
    Text lastKey;
    Number highlightAttribute = 0;
    Text titleText;
    Text cellText;
    Number selectedSize = 0;
    Text selectedName;
    Text commandLine;
};

// Each screen's procedure returns the screen to enter next.
enum class BrowserScreen {
    startUp,
    pageDisplay,
    keyLoop,
    help,
    play,
    playWithoutEnemies,
    quit,
    ended,
};

inline constexpr int cellWidth = 16;
inline constexpr int nameWidth = 12;
inline constexpr int columnsPerRow = 5;
inline constexpr int rowsPerPage = 21;
inline constexpr int pageBreak = 104;

// Attribute bytes that the browser writes straight into the screen buffer.
inline constexpr int plainCellAttribute = 7;  // light grey on black: a cell without highlight
inline constexpr int statusBarAttribute = 16; // black on blue: rows 23 and 24 before their text
inline constexpr int nameHighlight = 79;      // bright white on red: the highlight on a name
inline constexpr int emptyCellHighlight = 80; // black on magenta: the highlight on an empty cell
inline constexpr int blankCharacter = 32;

} // namespace mb
