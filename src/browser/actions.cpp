// The actions of the key loop: the game, the help screen, and quitting behind the credits.
#include "browser/screens.h"

#include "browser/directory_restore.h"
#include "browser/services.h"
#include "console/screen.h"

namespace mb {

const char* const creditLine =
    " ZORVEL Map Browser 1.0 - made by the mapbrowser authors - thanks for playing!  ";

// Builds the command in s.commandLine and runs it: a selectedName of "E1" gives " ZORVEL E1", with
// " noenemies" after it when withoutEnemies is set. The joins raise error 5 if the text grows too
// long.
BrowserScreen playMap(BrowserState& s, Services& services, bool withoutEnemies) {
    clearScreen(services.console);
    s.commandLine = joinText(" ZORVEL ", s.selectedName);
    if (withoutEnemies)
        s.commandLine = joinText(joinText(s.commandLine, " "), "noenemies");
    runCommand(services, s.commandLine);
    return BrowserScreen::pageDisplay;
}

BrowserScreen showHelp(BrowserState& s, Services& services) {
    Console& c = services.console;
    locate(c, 2, 1);
    setColor(c, 1, 7);
    static const Text eightyBlanks(80, ' ');
    // The blanks go down first in the help colours, and the shorter lines of help are then written
    // over them from row 3.
    for (int i = 0; i < 21; ++i)
        printText(c, eightyBlanks);
    locate(c, 3, 1);
    for (const char* line :
         {"", "  [PAGE DN/UP] = go to next/prev page", "    [HOME/END] = go to first/last page",
          "        [CRSR] = move around screen", "", "           [P] = play map",
          "           [M] = play without enemies", "", "         [ESC] = quit", ""}) {
        printText(c, line);
        endLine(c);
    }
    setColor(c, 12, 1);
    locate(c, 24, 9);
    printText(c, "any key to continue...");
    // The key that ends the wait stays in s.lastKey, replacing the one that opened the help.
    s.lastKey = waitForKey(services);
    setColor(c, 7, 0);
    clearScreen(c);
    return BrowserScreen::pageDisplay;
}

BrowserScreen quitBrowser(BrowserState&, Services& services) {
    Console& c = services.console;
    clearScreen(c);
    setColor(c, 7, 0);
    static const Text halfBlocks(80, char(220));
    printText(c, halfBlocks);
    endLine(c);
    setColor(c, 0, 7);
    printText(c, creditLine);
    endLine(c);
    printText(c, halfBlocks);
    endLine(c);
    printText(c, "");
    endLine(c);
    setColor(c, 7, 0);
    // These two commands are the quit's own restoring of the directory: endRun skips
    // undoDirectoryChange for Kind::quit.
    runCommand(services, "del dirlist.kvq");
    runCommand(services, "REN newboard.kvq newboard.map");
    // Must follow both commands, since it looks at the record of changes for what they have put
    // back.
    checkDirectoryPutBack(services.interpreter.changes());
    return BrowserScreen::ended;
}

} // namespace mb
