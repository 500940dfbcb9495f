// Start-up: the searching screen, the game's file moved aside, the list of map files written by
// the interpreter and read into the page table.
#include "browser/screens.h"

#include "base/run_error.h"
#include "browser/directory_restore.h"
#include "browser/services.h"
#include "console/screen.h"
#include "dos/channels.h"

#include <array>
#include <cstdint>
#include <cstring>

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

// n bytes, at most 16, copied by two loads and stores that may overlap, none past either end.
void copyShort(char* to, const char* from, std::size_t n) {
    auto copy = [&](auto word, std::size_t at) {
        std::memcpy(&word, from + at, sizeof word);
        std::memcpy(to + at, &word, sizeof word);
    };
    if (n >= 8) {
        copy(std::uint64_t{}, 0);
        copy(std::uint64_t{}, n - 8);
    } else if (n >= 4) {
        copy(std::uint32_t{}, 0);
        copy(std::uint32_t{}, n - 4);
    } else if (n > 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

// The cells of one page, each a name and the blanks that fill it, gathered as they come and
// added to the page's text at once: the text ends as appending each name and its fill to it
// would leave it.
class PageCells {
public:
    // How long the page's text is with the cells gathered.
    std::size_t textLength(const Text& pageText) const { return pageText.size() + used_; }
    // name and fill together at most a cell's width, as cellFill sees to.
    void add(Text& pageText, std::string_view name, std::string_view fill) {
        if (bytes_.size() - used_ < std::size_t(cellWidth))
            addTo(pageText);
        char* cell = bytes_.data() + used_;
        std::memset(cell, ' ', cellWidth);
        copyShort(cell, name.data(), name.size());
        used_ += name.size() + fill.size();
    }
    void addTo(Text& pageText) {
        pageText.append(bytes_.data(), used_);
        used_ = 0;
    }

private:
    std::array<char, std::size_t(cellWidth) * (pageBreak + 1)> bytes_;
    std::size_t used_ = 0;
};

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
    openCommandOutput(services.channels, services.interpreter.changes(), services.directory,
                      "dirlist.kvq", 1);
    // Read as EOF(1) and INPUT #1 read it, the channel looked up once; the usual field is seen
    // in the channel's buffer, any other is read into listLine.
    FileChannel& list = openChannelRecord(services.channels, 1);
    Number pageOf = -1; // the page number that page was worked out for
    std::size_t page = 0;
    PageCells cells; // of page
    while (!atEnd(list.buffer, *list.source)) {
        const std::string_view name = readFieldView(list.buffer, *list.source, s.listLine);
        s.mapCount = s.mapCount + 1;
        if (s.currentPage != pageOf) {
            if (page < s.pageTable.size())
                cells.addTo(s.pageTable[page]);
            page = std::size_t(toWhole(s.currentPage));
            pageOf = s.currentPage;
        }
        if (s.pageTable.size() <= page)
            s.pageTable.resize(page + 1);
        Text& pageText = s.pageTable[page];
        // The name, then RIGHT$ of twelve blanks, added to the page: each step's error 5 in turn.
        checkTextLength(cells.textLength(pageText) + name.size());
        const std::string_view fill = cellFill(name.size());
        checkTextLength(cells.textLength(pageText) + name.size() + fill.size());
        cells.add(pageText, name, fill);
        s.fillCount = s.fillCount + 1;
        if (s.fillCount > pageBreak) {
            s.fillCount = 0;
            s.currentPage = s.currentPage + 1;
        }
    }
    if (page < s.pageTable.size())
        cells.addTo(s.pageTable[page]);
    closeFile(services.channels, 1);

    s.lastPage = s.currentPage;
    if (s.pageTable.size() <= std::size_t(toWhole(s.lastPage)))
        s.pageTable.resize(std::size_t(toWhole(s.lastPage)) + 1);
    s.currentPage = 1;
    s.cellColumn = s.previousColumn = s.cellRow = s.previousRow = 0;
    return BrowserScreen::pageDisplay;
}

} // namespace mb
