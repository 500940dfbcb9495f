// The one record of the browser's state, and the screens it moves between.
#pragma once

#include "dos/numbers.h"
#include "dos/texts.h"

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

} // namespace mb
