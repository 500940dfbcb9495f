// The browser's screens, each a procedure over the state that returns the screen to enter next,
// and the loop that moves between them.
#pragma once

#include "browser/browser_state.h"

namespace mb {

struct Machine;

BrowserScreen startUp(BrowserState& state, Machine& machine);
BrowserScreen displayPage(BrowserState& state, Machine& machine);
BrowserScreen keyLoop(BrowserState& state, Machine& machine);
// Moves the highlight to (cellColumn, cellRow), wrapping over rows and pages; returns keyLoop,
// or pageDisplay when the move left the page.
BrowserScreen showHighlight(BrowserState& state, Machine& machine);
BrowserScreen showHelp(BrowserState& state, Machine& machine);
BrowserScreen playMap(BrowserState& state, Machine& machine, bool withoutEnemies);
BrowserScreen quitBrowser(BrowserState& state, Machine& machine);

// Runs the screens from `first` until the browser has quit.
void runBrowser(BrowserState& state, Machine& machine,
                BrowserScreen first = BrowserScreen::startUp);

// The title and the credit line (exactly 80 characters).
extern const char* const titleString;
extern const char* const creditLine;

} // namespace mb
