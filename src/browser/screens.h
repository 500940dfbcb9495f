// The browser's screens, each a procedure over the state that returns the screen to enter next,
// and the loop that moves between them.
#pragma once

#include "browser/browser_state.h"
#include "browser/services.h"

#include <string_view>

namespace mb {

BrowserScreen startUp(BrowserState& state, Services& services);
BrowserScreen displayPage(BrowserState& state, Services& services);
BrowserScreen keyLoop(BrowserState& state, Services& services);
// Moves the highlight to (cellColumn, cellRow), wrapping over rows and pages; returns keyLoop,
// or pageDisplay when the move left the page.
BrowserScreen showHighlight(BrowserState& state, Services& services);

// The size field's number and unit for a file of `size` bytes: kilobytes, rounded half to even,
// while they take at most seven digits (the field then ends in column 80); past that the first
// of MB, GB and TB that does. A file's length is below 2^63 bytes: at most 8,388,608 TB.
struct SizeInUnits {
    long long amount;
    std::string_view unit;
};
SizeInUnits sizeForField(Number size);

BrowserScreen showHelp(BrowserState& state, Services& services);
BrowserScreen playMap(BrowserState& state, Services& services, bool withoutEnemies);
BrowserScreen quitBrowser(BrowserState& state, Services& services);

// Enters one screen and returns the one to enter next.
BrowserScreen enterScreen(BrowserScreen screen, BrowserState& state, Services& services);
// Runs the screens from `first` until the browser has quit.
void runBrowser(BrowserState& state, Services& services,
                BrowserScreen first = BrowserScreen::startUp);

// The title and the credit line (exactly 80 characters).
extern const char* const titleString;
extern const char* const creditLine;

} // namespace mb
