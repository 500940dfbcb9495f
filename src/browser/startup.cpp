// Start-up: the searching screen, the game's file moved aside, the list of map files written by
// the interpreter and read into the page table.
#include "browser/screens.h"

#include "base/run_error.h"
#include "browser/directory_restore.h"
#include "browser/services.h"
#include "console/screen.h"

namespace mb {

namespace {

constexpr std::string_view twelveBlanks = "            ";

// The blanks that fill a cell after a name of that length: RIGHT$ of twelve blanks, without the
// copy. Error 5 for a name wider than the cell, as RIGHT$ gives.
std::string_view cellFill(std::size_t nameLength, CallSite at = CallSite::current()) {
    const long wanted = cellWidth - long(nameLength);
    if (wanted < 0)
        raiseRunError(ErrorNumber::illegalFunctionCall, at);
    return twelveBlanks.substr(twelveBlanks.size() -
                               std::min(twelveBlanks.size(), std::size_t(wanted)));
}

} // namespace

BrowserScreen startUp(BrowserState& s, Services& services) {
    Console& c = services.console;
    setColor(c, 14, 4);
    clearScreen(c);
    locate(c, 12, 28);
    printText(c, "Searching for map files...");
    endLine(c);
    setColor(c, 7, 0);
    s.currentPage = 1;

    // The commands of the run work with the map files, the list file, the game's file moved aside
    // and the game itself (ZORVEL, or ZORVEL.COM, .EXE or .BAT): the interpreter keeps these
    // entries of the directory and no others.
    services.directory.keepEntriesMatching({"*.map", listFileName, gameBackupName, "zorvel.*"});
    runCommand(services, "REN newboard.map newboard.kvq");
    runCommand(services, "dir /b *.map>dirlist.kvq");

    // Only the list that this listing wrote whole: never one left by another run or user.
    openCommandOutput(services.channels, services.interpreter.changes(), "dirlist.kvq", 1);
    Number pageOf = -1; // the page number that page was worked out for
    std::size_t page = 0;
    while (!atEndOfFile(services.channels, 1)) {
        s.listLine = readField(services.channels, 1);
        s.mapCount = s.mapCount + 1;
        if (s.currentPage != pageOf) {
            page = std::size_t(toWhole(s.currentPage));
            pageOf = s.currentPage;
        }
        if (s.pageTable.size() <= page)
            s.pageTable.resize(page + 1);
        Text& pageText = s.pageTable[page];
        if (pageText.empty()) // a page's text is made in one allocation, not grown name by name
            pageText.reserve(std::size_t(cellWidth) * (pageBreak + 1));
        appendText(pageText, s.listLine);
        appendText(pageText, cellFill(s.listLine.size()));
        s.fillCount = s.fillCount + 1;
        if (s.fillCount > pageBreak) {
            s.fillCount = 0;
            s.currentPage = s.currentPage + 1;
        }
    }
    closeFile(services.channels, 1);

    s.lastPage = s.currentPage;
    if (s.pageTable.size() <= std::size_t(toWhole(s.lastPage)))
        s.pageTable.resize(std::size_t(toWhole(s.lastPage)) + 1);
    s.currentPage = 1;
    s.cellColumn = s.previousColumn = s.cellRow = s.previousRow = 0;
    return BrowserScreen::pageDisplay;
}

} // namespace mb
