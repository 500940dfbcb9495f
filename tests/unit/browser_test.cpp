// The browser's screens against the screen model, in a temporary directory, with keys fed
// through a pipe and the terminal output thrown away.
#include "base/run_error.h"
#include "browser/screens.h"
#include "design_colours.h"
#include "dos/directory_snapshot.h"
#include "memory_source.h"
#include "scratch_directory.h"
#include "test_services.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace mb {
namespace {

namespace fs = std::filesystem;

// Runs the screens without a terminal: typed bytes reach machine_ through the keys_ pipe, and the
// tests look at the console's buffer and at state_. File names are relative, so scratch_ must be
// the current directory.
class BrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // COMSPEC names the command interpreter that writes the list at start-up; one inherited
        // from the environment would decide what the tests find.
        unsetenv("COMSPEC");
        machine_.terminal.outputFd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        // Not blocking, as a terminal in raw mode, whose reads return once it holds no more.
        ASSERT_EQ(pipe2(keys_, O_NONBLOCK), 0);
        machine_.terminal.inputFd = keys_[0];
        machine_.keyboard.inputFd = keys_[0];
        machine_.keyboard.consoleInput = true;
        // With no delay a lone ESC byte counts as the Esc key at once, which runKeys needs to
        // quit.
        machine_.keyboard.decoder.escDelay = std::chrono::milliseconds(0);
    }
    void TearDown() override {
        // The terminal and the keyboard share this descriptor, so it is closed once, through
        // keys_.
        close(keys_[0]);
        close(keys_[1]);
        close(machine_.terminal.outputFd);
    }

    void makeFile(const std::string& name, std::size_t size) {
        std::ofstream(name, std::ios::binary) << std::string(size, 'x');
    }
    void makeMaps(int count) {
        // Numbering from 1000 keeps the names equally long, so their order as text is their order
        // as numbers: the first cell holds m1000.map, the 105th m1104.map.
        for (int i = 0; i < count; ++i)
            makeFile("m" + std::to_string(1000 + i) + ".map", 10);
    }
    // Typed bytes may be in the pipe, or already read and held in the decoder's keys or pending; a
    // look at the pipe alone would report an end too early.
    bool inputPending() {
        pollfd p{keys_[0], POLLIN, 0};
        return poll(&p, 1, 0) != 0 || !machine_.keyboard.decoder.keys.empty() ||
               !machine_.keyboard.decoder.pending.empty();
    }
    void type(const std::string& bytes) {
        ASSERT_EQ(write(keys_[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    std::string rowText(int row) const {
        std::string text;
        for (int column = 1; column <= 80; ++column)
            text += char(machine_.console.buffer[cellOffset(row, column)]);
        return text;
    }
    int attributeAt(int row, int column) const {
        return machine_.console.buffer[cellOffset(row, column) + 1];
    }
    // Start-up and the first page, as the program does them.
    void startAndShowFirstPage() {
        ASSERT_EQ(startUp(state_, machine_.services), BrowserScreen::pageDisplay);
        ASSERT_EQ(displayPage(state_, machine_.services), BrowserScreen::keyLoop);
    }
    // Runs the screens as the program's loop would, from the key loop, until none of the keys
    // typed so far is left; then quits with Esc.
    void runKeys(const std::string& keys) {
        type(keys + "\x1b");
        runBrowser(state_, machine_.services, BrowserScreen::keyLoop);
    }

    ScratchDirectory scratch_{"browser-test-"};
    const fs::path& dir_ = scratch_.path();
    int keys_[2] = {-1, -1};
    TestServices machine_;
    BrowserState state_;
};

// A page has 21 rows of 5 cells, 105 names, and the last page is the whole part of maps / 105,
// plus 1. So 105 maps give a second page with no names, and 300 give 300 - 210 = 90 names on page
// 3.
TEST_F(BrowserTest, PagesOfTheList) {
    struct Case {
        int maps;
        float lastPage;
        std::size_t namesOnLastPage;
    } cases[] = {{0, 1, 0}, {1, 1, 1}, {104, 1, 104}, {105, 2, 0}, {106, 2, 1}, {300, 3, 90}};
    for (auto c : cases) {
        SCOPED_TRACE(c.maps);
        for (const auto& entry : fs::directory_iterator(dir_))
            fs::remove_all(entry.path());
        makeMaps(c.maps);
        state_ = BrowserState{};
        ASSERT_EQ(startUp(state_, machine_.services), BrowserScreen::pageDisplay);
        EXPECT_EQ(state_.mapCount, float(c.maps));
        EXPECT_EQ(state_.lastPage, c.lastPage);
        EXPECT_EQ(state_.currentPage, 1.0f);
        EXPECT_EQ(state_.pageTable[std::size_t(c.lastPage)].size(), c.namesOnLastPage * 16);
    }
}

TEST_F(BrowserTest, CellsAreSixteenWide) {
    makeFile("a.map", 1);
    makeFile("abcdefgh.map", 1);
    ASSERT_EQ(startUp(state_, machine_.services), BrowserScreen::pageDisplay);
    // The padding is twelve blanks cut to what the cell has room for: a.map gets 16 - 5 = 11,
    // abcdefgh.map gets 16 - 12 = 4.
    EXPECT_EQ(state_.pageTable[1], "a.map" + std::string(11, ' ') + "abcdefgh.map    ");
}

TEST_F(BrowserTest, StartUpMovesTheGamesFileAsideAndLeavesTheList) {
    std::ofstream("newboard.map") << "board";
    makeFile("one.map", 1);
    ASSERT_EQ(startUp(state_, machine_.services), BrowserScreen::pageDisplay);
    EXPECT_FALSE(fs::exists("newboard.map"));
    EXPECT_TRUE(fs::exists("newboard.kvq"));
    EXPECT_EQ(state_.mapCount, 1.0f); // newboard.map is not listed
    EXPECT_TRUE(fs::exists("dirlist.kvq"));
}

// The name has 17 letters, so the blanks to fill its cell of 16 come to -1, and RIGHT$ of a
// negative length is BASIC's error 5.
TEST_F(BrowserTest, ANameLongerThanACellEndsTheRun) {
    // An interpreter that writes a list of its own.
    std::ofstream("lister.sh") << "#!/bin/sh\ncase \"$2\" in dir*) printf "
                                  "'ABCDEFGHIJKLMNOPQ\\r\\n' > dirlist.kvq;; esac\n";
    // COMSPEC is run as a program, so the script must be executable; its second argument is the
    // command.
    fs::permissions("lister.sh", fs::perms::owner_all);
    setenv("COMSPEC", (dir_ / "lister.sh").c_str(), 1);
    try {
        startUp(state_, machine_.services);
        // FAIL leaves the test before the unsetenv below; SetUp clears COMSPEC for the next test.
        FAIL() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(e.number(), 5);
    }
    unsetenv("COMSPEC");
}

// A list of fields of every shape the reading rules know, across many refills: each page's text
// is its fields as INPUT # reads them, each followed by RIGHT$ of twelve blanks to fill its cell.
TEST_F(BrowserTest, PageTextsAreTheFieldsOfTheList) {
    std::string list;
    for (int i = 0; i < 400; ++i) {
        // Lengths run from 0 to 16, the widest a cell takes. As 17 and 7 have no common factor,
        // 119 names in a row meet every length in every shape.
        const std::string name = std::string(std::size_t(i % 17), char('a' + i % 26));
        switch (i % 7) {
        case 0:
            list += "\"" + name + "\"\r\n";
            break;
        case 1:
            list += "  " + name + "  ,";
            break;
        case 2:
            list += name + "\n\r" + "\r\n";
            break;
        default:
            list += name + "\r\n";
        }
    }
    std::ofstream("list.txt", std::ios::binary) << list;
    std::ofstream("lister.sh") << "#!/bin/sh\ncase \"$2\" in dir*) cat list.txt > dirlist.kvq;; "
                                  "esac\n";
    fs::permissions("lister.sh", fs::perms::owner_all);
    setenv("COMSPEC", (dir_ / "lister.sh").c_str(), 1);
    ASSERT_EQ(startUp(state_, machine_.services), BrowserScreen::pageDisplay);
    unsetenv("COMSPEC");

    // The expected pages come from the field reader run over the same bytes, so the test checks
    // how start-up counts, divides and pads the fields, not the reading rules, and the count is
    // whatever the reader yields.
    MemorySource source(list);
    ReadBuffer buffer;
    PageTable expected(2);
    int count = 0;
    while (!atEnd(buffer, source)) {
        const std::string field = readFieldFrom(buffer, source);
        // The count is used before it is raised: fields 0 to 104 give page 1, and field 105 gives
        // 1 + 105 / 105 = 2.
        const std::size_t page = std::size_t(1 + count++ / (pageBreak + 1));
        expected.resize(std::max(expected.size(), page + 1));
        // Twelve blanks are the limit, so a field shorter than four characters leaves its cell
        // short: an empty one adds 12 characters, not 16. The subtraction is unsigned and needs
        // fields of at most 16.
        expected[page] += field + std::string(std::min<std::size_t>(12, 16 - field.size()), ' ');
    }
    EXPECT_EQ(state_.mapCount, float(count));
    // The sizes agree only while the count is no multiple of 105: start-up adds an empty page
    // after a full one, but expected grows only when there is a field to put there.
    ASSERT_EQ(state_.pageTable.size(), expected.size());
    for (std::size_t page = 1; page < expected.size(); ++page)
        EXPECT_EQ(state_.pageTable[page], expected[page]) << "page " << page;
}

TEST_F(BrowserTest, ThePageAsCells) {
    makeMaps(106);
    startAndShowFirstPage();
    // Title bar: bright white on magenta, the title centred by the tab rule.
    std::string title = titleString;
    // Adding 0.5 and cutting rounds to the nearest column: a title of 20 characters gives 30.5 and
    // starts at 30, and so does one of 21.
    int start = int(40 - title.size() / 2.0 + 0.5);
    EXPECT_EQ(rowText(1).substr(start - 1, title.size()), title);
    for (int column = 1; column <= 80; ++column)
        EXPECT_EQ(attributeAt(1, column), design::titleBar.attribute()) << column;
    // Names in five columns.
    EXPECT_EQ(rowText(2).substr(0, 16), "m1000.map       ");
    // Cells start every 16 columns, so the fifth is at offset 64; m1104 is the 105th name, in the
    // last cell of row 22, and m1105 is left for page 2.
    EXPECT_EQ(rowText(2).substr(16, 5), "m1001");
    EXPECT_EQ(rowText(2).substr(64, 5), "m1004");
    EXPECT_EQ(rowText(22).substr(64, 5), "m1104");
    // Status bar.
    EXPECT_EQ(rowText(23).substr(0, 14), "  Page: 1 / 2 ");
    EXPECT_EQ(attributeAt(23, 1), design::pageCounter.attribute());
    EXPECT_EQ(rowText(23).substr(31, 16), "Maps found: 106 ");
    EXPECT_EQ(attributeAt(23, 32), design::mapCount.attribute());
    EXPECT_EQ(rowText(24).substr(0, 21), "  Press [F1] for Help");
    EXPECT_EQ(attributeAt(24, 3), design::helpHint.attribute());
    EXPECT_EQ(attributeAt(23, 20), design::blankStatusBar.attribute());
    EXPECT_EQ(attributeAt(24, 40), design::blankStatusBar.attribute());
    EXPECT_EQ(rowText(23).substr(61, 18), "Size: 0 KB        ");
    EXPECT_EQ(attributeAt(23, 62), design::sizeField.attribute());
    // The highlight on the first cell, the rest light grey on black.
    for (int column = 1; column <= 16; ++column)
        EXPECT_EQ(attributeAt(2, column), design::nameHighlight.attribute());
    EXPECT_EQ(attributeAt(2, 17), design::pageText.attribute());
    EXPECT_EQ(state_.selectedName, "m1000.map   ");
}

TEST_F(BrowserTest, AnEmptyPageAndAnEmptyCell) {
    makeMaps(105);
    startAndShowFirstPage();
    state_.currentPage = 2;
    displayPage(state_, machine_.services);
    for (int row = 2; row <= 22; ++row)
        EXPECT_EQ(rowText(row), std::string(80, ' ')) << row;
    // The highlight is still drawn on a page without names, in the pair for an empty cell: 5 * 16
    // + 0 = 80.
    EXPECT_EQ(state_.highlightAttribute, float(design::emptyCellHighlight.attribute()));
    EXPECT_EQ(attributeAt(2, 1), design::emptyCellHighlight.attribute());
    EXPECT_EQ(rowText(23).substr(61, 18), "Size: -----       ");
}

TEST_F(BrowserTest, SizesInKilobytes) {
    // Kilobytes are rounded to the nearest, halves to the even number: 0.5 gives 0, 1.5 gives 2
    // and 2.5 gives 2; 12345 bytes are 12.06, so 12.
    struct Case {
        const char* name;
        std::size_t bytes;
        const char* field;
    } cases[] = {{"a0.map", 512, "Size: 0 KB   "},
                 {"a1.map", 1536, "Size: 2 KB   "},
                 {"a2.map", 2560, "Size: 2 KB   "},
                 {"a3.map", 12345, "Size: 12 KB   "}};
    for (auto c : cases)
        makeFile(c.name, c.bytes);
    startAndShowFirstPage();
    for (int i = 0; i < 4; ++i) {
        state_.cellColumn = float(i);
        showHighlight(state_, machine_.services);
        std::string field = cases[i].field;
        EXPECT_EQ(rowText(23).substr(61, field.size()), field) << cases[i].name;
    }
}

// Past seven digits in kilobytes the field would run beyond column 80 and scroll the screen:
// larger files are shown in MB, GB or TB, rounded as kilobytes are. Sparse files of each size.
TEST_F(BrowserTest, LargeFilesKeepTheSizeFieldOnItsRow) {
    constexpr std::uintmax_t KiB = 1024, MiB = KiB * KiB;
    // The field has the 19 columns from 62 to 80, and "Size:" with seven digits, the unit and its
    // blanks fills them. Halves go to the even number here too: 10240.5 MB shows 10240, 10241.5
    // shows 10242.
    struct Case {
        std::uintmax_t bytes;
        const char* field; // from column 62 to 80
    } cases[] = {
        {9'999'999 * KiB, "Size: 9999999 KB   "},
        {10'000'000 * KiB, "Size: 9766 MB      "}, // 9765.625 MB
        {10'240 * MiB, "Size: 10240 MB     "},     // 10 GiB
        {10'240 * MiB + MiB / 2, "Size: 10240 MB     "},
        {10'241 * MiB + MiB / 2, "Size: 10242 MB     "},
        {9'999'999 * MiB, "Size: 9999999 MB   "},
        {10'000'000 * MiB, "Size: 9766 GB      "},
    };
    const int count = int(std::size(cases));
    for (int i = 0; i < count; ++i) {
        const std::string name = "big" + std::to_string(i) + ".map";
        makeFile(name, 0);
        std::error_code error;
        // The length is set without writing data, so terabytes take almost no room; a file system
        // with a lower limit on file length fails here with its own message.
        fs::resize_file(name, cases[i].bytes, error);
        ASSERT_FALSE(error) << "a sparse file of " << cases[i].bytes
                            << " bytes: " << error.message();
    }
    startAndShowFirstPage();
    const std::string title = rowText(1), hint = rowText(24), bottom = rowText(25);
    for (int i = 0; i < count; ++i) {
        state_.cellColumn = float(i % 5);
        state_.cellRow = float(i / 5);
        ASSERT_EQ(showHighlight(state_, machine_.services), BrowserScreen::keyLoop);
        EXPECT_EQ(rowText(23).substr(61), cases[i].field) << cases[i].bytes << " bytes";
        ASSERT_EQ(rowText(1), title) << "the screen scrolled at " << cases[i].bytes << " bytes";
        EXPECT_EQ(rowText(24), hint);
        EXPECT_EQ(rowText(25), bottom);
    }
}

// The field is printed once: the screen and the cursor and colours after it are what printing
// the placeholder and then the size over it leaves, over names of each length of size, an empty
// cell and a file gone since the list was made.
TEST_F(BrowserTest, TheSizeFieldIsThePlaceholderWithTheSizePrintedOverIt) {
    constexpr std::uintmax_t KiB = 1024;
    const std::uintmax_t sizes[] = {
        0, 1536, 123 * KiB, 99'999 * KiB, 9'999'999 * KiB, 10'000'000 * KiB};
    const int count = int(std::size(sizes));
    for (int i = 0; i < count; ++i) {
        const std::string name = "s" + std::to_string(i) + ".map";
        makeFile(name, 0);
        std::error_code error;
        fs::resize_file(name, sizes[i], error);
        ASSERT_FALSE(error) << error.message();
    }
    // sz.map sorts after s0.map to s5.map and so takes cell 6; it is removed once it is on the
    // page, and cell 7 has no name.
    makeFile("sz.map", 1);
    startAndShowFirstPage();
    fs::remove("sz.map");
    for (int cell = 0; cell <= count + 1; ++cell) { // the maps, the one gone, an empty cell
        state_.cellColumn = float(cell % 5);
        state_.cellRow = float(cell / 5);
        ASSERT_EQ(showHighlight(state_, machine_.services), BrowserScreen::keyLoop);
        const bool measured = cell < count;
        // The two prints go to a copy of the finished screen, so machine_'s console stays as
        // showHighlight left it for the comparison.
        Console printedTwice = machine_.console;
        Console& c = printedTwice;
        locate(c, 23, 62);
        setColor(c, 7, 1);
        printText(c, "Size: -----       ");
        endLine(c);
        locate(c, 23, 62);
        setColor(c, 7, 1);
        if (measured) {
            const SizeInUnits size = sizeForField(state_.selectedSize);
            printText(c, "Size:");
            printWholeNumber(c, size.amount);
            printText(c, size.unit);
            printText(c, "   ");
            endLine(c);
        }
        setColor(c, 7, 0);
        SCOPED_TRACE("cell " + std::to_string(cell));
        EXPECT_TRUE(machine_.console.buffer == printedTwice.buffer) << rowText(23);
        const ScreenState& now = machine_.console.state;
        const ScreenState& before = printedTwice.state;
        EXPECT_EQ(now.cursorRow, before.cursorRow);
        EXPECT_EQ(now.cursorColumn, before.cursorColumn);
        EXPECT_EQ(now.foreground, before.foreground);
        EXPECT_EQ(now.background, before.background);
        EXPECT_EQ(now.textAttribute, before.textAttribute);
    }
}

TEST(SizeForField, KilobytesUpToSevenDigitsThenTheFirstUnitThatFits) {
    // KB, MB and GB each hold up to 9999999 before the next unit takes over: 2.5 GiB times 4096 is
    // 10240 GiB, which is 10485760 MB, eight digits, so the unit is GB.
    constexpr long double KiB = 1024, MiB = KiB * KiB, GiB = MiB * KiB, TiB = GiB * KiB;
    struct Case {
        long double bytes;
        long long amount;
        std::string_view unit;
    } cases[] = {
        {0, 0, "KB"},
        {512, 0, "KB"},
        {1536, 2, "KB"},
        {2560, 2, "KB"},
        {32767 * KiB, 32767, "KB"},
        {32768 * KiB, 32768, "KB"},
        {9'999'999 * KiB, 9'999'999, "KB"},
        {10'000'000 * KiB, 9766, "MB"},
        {9'999'999 * MiB, 9'999'999, "MB"},
        {10'000'000 * MiB, 9766, "GB"},
        {2.5L * GiB * 4096, 10240, "GB"},
        {9'999'999 * GiB, 9'999'999, "GB"},
        {10'000'000 * GiB, 9766, "TB"},
        {8'388'608 * TiB, 8'388'608, "TB"}, // 2^63 bytes, past any file's length
    };
    for (const Case& c : cases) {
        const SizeInUnits size = sizeForField(Number(c.bytes));
        EXPECT_EQ(size.amount, c.amount) << double(c.bytes) << " bytes";
        EXPECT_EQ(size.unit, c.unit) << double(c.bytes) << " bytes";
    }
}

TEST_F(BrowserTest, AFileGoneSinceStartUpShowsNoSize) {
    makeFile("gone.map", 5000);
    makeFile("here.map", 5000);
    startAndShowFirstPage();
    fs::remove("gone.map");
    // Showing here.map first puts 5 KB in the field, so the test also sees that the placeholder
    // replaces an older size.
    state_.cellColumn = 1;
    showHighlight(state_, machine_.services);
    state_.cellColumn = 0;
    EXPECT_EQ(showHighlight(state_, machine_.services), BrowserScreen::keyLoop);
    EXPECT_EQ(state_.highlightAttribute, float(design::nameHighlight.attribute()));
    EXPECT_EQ(rowText(23).substr(61, 18), "Size: -----       ");
}

TEST_F(BrowserTest, HighlightWrapsOverRowsAndPages) {
    makeMaps(300); // three pages, the last one partly filled
    startAndShowFirstPage();
    // Each step starts where the one before ended, so a step added or removed can change what the
    // later ones expect. Rows and columns are those of the grid, from 0.
    struct Step {
        const char* key;
        float page, row, column;
    } steps[] = {
        {"\x1b[D", 3, 20, 4}, // Left from the first cell: the last cell of the last page
        {"\x1b[C", 1, 0, 0},  // and back
        {"\x1b[A", 3, 20, 0}, // Up from row 0
        {"\x1b[B", 1, 0, 0},  // Down from row 20
        {"\x1b[C\x1b[C\x1b[C\x1b[C\x1b[C", 1, 1, 0}, // Right from column 4: the next row
        {"\x1b[D", 1, 0, 4},
        {"\x1b[6~", 2, 0, 4}, // page keys keep the position
        {"\x1b[4~", 3, 0, 4},
        {"\x1b[1~", 1, 0, 4},
        {"\x1b[5~", 3, 0, 4},
        {"\x1b[6~", 1, 0, 4},
    };
    for (auto& step : steps) {
        SCOPED_TRACE(step.key);
        type(step.key);
        // Run the screens until every byte typed so far has been taken and the key loop waits
        // again.
        BrowserScreen screen = BrowserScreen::keyLoop;
        // A page key returns pageDisplay, which has to run before the screen and state are
        // compared, and one step may hold several keys, so both the screen and the input decide
        // when to stop.
        do {
            screen = enterScreen(screen, state_, machine_.services);
            ASSERT_TRUE(screen == BrowserScreen::keyLoop || screen == BrowserScreen::pageDisplay);
        } while (screen != BrowserScreen::keyLoop || inputPending());
        EXPECT_EQ(state_.currentPage, step.page);
        EXPECT_EQ(state_.cellRow, step.row);
        EXPECT_EQ(state_.cellColumn, step.column);
        // Grid row 0 is screen row 2, and grid column 4 starts at screen column 4 * 16 + 1 = 65.
        int row = int(step.row) + 2, column = int(step.column) * 16 + 1;
        // The page's own text tells which colours to expect: page 3 has 90 names, 18 rows, so row
        // 20 there is empty.
        bool name = rowText(row)[column - 1] != ' ';
        EXPECT_EQ(attributeAt(row, column),
                  (name ? design::nameHighlight : design::emptyCellHighlight).attribute());
    }
}

TEST_F(BrowserTest, TwelveCharacterNameHasNoTrailingBlank) {
    makeFile("abcdefgh.map", 3);
    startAndShowFirstPage();
    EXPECT_EQ(state_.selectedName, "abcdefgh.map");
}

TEST_F(BrowserTest, PlayOnAnEmptyCellDoesNothing) {
    makeMaps(1);
    startAndShowFirstPage();
    state_.cellColumn = 3;
    showHighlight(state_, machine_.services);
    // keyLoop acts on one key a call, so the two letters need two calls, and both must leave the
    // browser in the key loop.
    type("pM");
    EXPECT_EQ(keyLoop(state_, machine_.services), BrowserScreen::keyLoop);
    EXPECT_EQ(keyLoop(state_, machine_.services), BrowserScreen::keyLoop);
    // The P waits in the pipe while the highlight moves back to the map, so it is acted on there.
    type("P");
    state_.cellColumn = 0;
    showHighlight(state_, machine_.services);
    EXPECT_EQ(keyLoop(state_, machine_.services), BrowserScreen::play);
}

TEST_F(BrowserTest, QuittingPutsTheDirectoryBack) {
    std::ofstream("newboard.map") << "board";
    makeMaps(3);
    startAndShowFirstPage();
    runKeys("");
    EXPECT_FALSE(fs::exists("dirlist.kvq"));
    EXPECT_TRUE(fs::exists("newboard.map"));
    EXPECT_FALSE(fs::exists("newboard.kvq"));
    EXPECT_EQ(rowText(1), std::string(80, char(220)));
    EXPECT_EQ(rowText(2), creditLine);
    EXPECT_EQ(attributeAt(2, 1), design::credits.attribute());
    EXPECT_EQ(std::string(creditLine).size(), 80u);
}

TEST_F(BrowserTest, HelpTakesAnyKey) {
    makeMaps(3);
    startAndShowFirstPage();
    type("\x1bOP");
    EXPECT_EQ(keyLoop(state_, machine_.services), BrowserScreen::help);
    type("\x1b[6~");
    // The four bytes of the page key are taken as one key that closes the help, and the page is to
    // be drawn again.
    EXPECT_EQ(showHelp(state_, machine_.services), BrowserScreen::pageDisplay);
    EXPECT_EQ(state_.currentPage, 1.0f); // the page key was not acted on
}

} // namespace
} // namespace mb
