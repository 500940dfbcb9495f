// Moving the highlight and turning the pages, and the size of the highlighted map.
#include "browser_screen.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace e2e {
namespace {

namespace fs = std::filesystem;

struct Step {
    std::string_view key;
    int page;
    Highlight at;
};

// Types each key in turn and waits for its page and highlight.
void walk(Terminal& t, int lastPage, std::initializer_list<Step> steps) {
    int n = 0;
    for (const Step& s : steps) {
        ++n;
        t.typeKey(s.key);
        ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, s.page, lastPage, s.at); }))
            << "step " << n << " (" << s.key << "): expected page " << s.page << ", "
            << describe(s.at) << "; shows " << describe(highlightOf(t));
    }
}

TEST(Highlight, MovesAndWrapsWithinThePage) {
    TestDir dir;
    const auto names = writeMaps(dir, 12);
    auto t = startBrowser(dir);
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, {0, 0, true}); }));
    walk(t, 1,
         {{"Right", 1, {1, 0, true}},
          {"Right", 1, {2, 0, true}},
          {"Right", 1, {3, 0, true}},
          {"Right", 1, {4, 0, true}},
          {"Right", 1, {0, 1, true}}, // past the row's end: first cell of the next row
          {"Left", 1, {4, 0, true}},  // and back
          {"Down", 1, {4, 1, true}},
          {"Down", 1, {4, 2, false}}, // an empty cell: black on magenta
          {"Left", 1, {3, 2, false}},
          {"Left", 1, {2, 2, false}},
          {"Left", 1, {1, 2, true}},
          {"Up", 1, {1, 1, true}},
          {"Insert", 1, {1, 1, true}}, // keys without a use change nothing
          {"Up", 1, {1, 0, true}}});
    t.type("x");
    walk(t, 1, {{"Left", 1, {0, 0, true}}});
    EXPECT_TRUE(pageIsDrawn(t, 1, 1, 12, names, {0, 0, true}, 0));
    // One page: leaving it at the top comes back to it at the bottom.
    walk(t, 1,
         {{"Up", 1, {0, 20, false}},
          {"Down", 1, {0, 0, true}},
          {"Left", 1, {4, 20, false}},
          {"Right", 1, {0, 0, true}}});
}

TEST(Highlight, WrapsAcrossPagesAndBetweenTheLastPageAndTheFirst) {
    TestDir dir;
    const auto names = writeMaps(dir, 300); // pages of 105, 105 and 90 names
    auto t = startBrowser(dir);
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 3, {0, 0, true}); }));
    walk(t, 3,
         {{"Left", 3, {4, 20, false}}, // before the first cell of page 1: last cell of page 3
          {"Right", 1, {0, 0, true}},  // and past it back to page 1
          {"Up", 3, {0, 20, false}},
          {"Down", 1, {0, 0, true}},
          {"PageUp", 3, {0, 0, true}},
          {"PageDown", 1, {0, 0, true}},
          {"Down", 1, {0, 1, true}},
          {"Up", 1, {0, 0, true}},
          {"Up", 3, {0, 20, false}},
          {"Home", 1, {0, 20, true}},
          {"Down", 2, {0, 0, true}}, // below the page: same column, top of the next page
          {"Up", 1, {0, 20, true}},
          {"Right", 1, {1, 20, true}},
          {"Right", 1, {2, 20, true}},
          {"Right", 1, {3, 20, true}},
          {"Right", 1, {4, 20, true}},
          {"Right", 2, {0, 0, true}}, // past the last cell: first cell of the next page
          {"Left", 1, {4, 20, true}}});
    EXPECT_TRUE(pageIsDrawn(t, 1, 3, 300, std::vector(names.begin(), names.begin() + 105),
                            {4, 20, true}, 0));
}

TEST(PageKeys, TurnPagesAndKeepTheHighlightPosition) {
    TestDir dir;
    const auto names = writeMaps(dir, 300);
    auto t = startBrowser(dir);
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 3, {0, 0, true}); }));
    walk(t, 3,
         {{"Right", 1, {1, 0, true}},
          {"Right", 1, {2, 0, true}},
          {"Down", 1, {2, 1, true}},
          {"Down", 1, {2, 2, true}},
          {"Down", 1, {2, 3, true}},
          {"PageDown", 2, {2, 3, true}},
          {"PageDown", 3, {2, 3, true}},
          {"PageDown", 1, {2, 3, true}}, // after the last page, the first
          {"PageUp", 3, {2, 3, true}},   // before the first, the last
          {"PageUp", 2, {2, 3, true}},
          {"Home", 1, {2, 3, true}},
          {"End", 3, {2, 3, true}},
          {"End", 3, {2, 3, true}}});
    EXPECT_TRUE(
        pageIsDrawn(t, 3, 3, 300, std::vector(names.begin() + 210, names.end()), {2, 3, true}, 0));
    // The same position on a page where it is empty.
    walk(t, 3,
         {{"Up", 3, {2, 2, true}},
          {"Up", 3, {2, 1, true}},
          {"Up", 3, {2, 0, true}},
          {"Up", 2, {2, 20, true}},
          {"End", 3, {2, 20, false}},
          {"PageDown", 1, {2, 20, true}}});
}

TEST(SizeField, ShowsTheHighlightedMapInKilobytesRoundedHalfToEven) {
    TestDir dir;
    dir.writeSized("A.MAP", 512);   // 0.5 KB
    dir.writeSized("B.MAP", 1536);  // 1.5 KB
    dir.writeSized("C.MAP", 2560);  // 2.5 KB
    dir.writeSized("D.MAP", 12345); // 12.06 KB
    dir.writeSized("E.MAP", 0);
    dir.writeSized("F.MAP", 1024 * 300); // 300 KB
    auto t = startBrowser(dir);
    struct Case {
        std::string_view key; // typed before the check; empty for the first page
        Highlight at;
        std::optional<int> kilobytes;
    } cases[] = {{"", {0, 0, true}, 0},
                 {"Right", {1, 0, true}, 2},
                 {"Right", {2, 0, true}, 2},
                 {"Right", {3, 0, true}, 12},
                 {"Right", {4, 0, true}, 0},
                 {"Right", {0, 1, true}, 300},
                 {"Right", {1, 1, false}, std::nullopt}, // an empty cell: the placeholder
                 {"Left", {0, 1, true}, 300}};
    for (const Case& c : cases) {
        if (!c.key.empty())
            t.typeKey(c.key);
        ASSERT_TRUE(t.waitFor([&] {
            return showsPageAt(t, 1, 1, c.at) && t.rowText(23, 62, 79) == sizeField(c.kilobytes);
        })) << describe(c.at)
            << ": size field \"" << t.rowText(23, 62, 79) << "\", not \"" << sizeField(c.kilobytes)
            << "\"";
    }
    EXPECT_TRUE(pageIsDrawn(t, 1, 1, 6, {"A.MAP", "B.MAP", "C.MAP", "D.MAP", "E.MAP", "F.MAP"},
                            {0, 1, true}, 300));
}

// A size with more than seven digits in kilobytes would run past column 80 and scroll the
// screen: 10 GiB is shown in megabytes, and the page stays whole.
TEST(SizeField, AVeryLargeFileIsShownInMegabytesOnItsRow) {
    TestDir dir;
    dir.writeSized("A.MAP", 1024);
    dir.writeSized("B.MAP", 0);
    fs::resize_file(dir.file("B.MAP"), std::uintmax_t(10) << 30); // sparse
    dir.writeSized("C.MAP", 2048);
    const std::vector<std::string> names{"A.MAP", "B.MAP", "C.MAP"};
    auto t = startBrowser(dir);
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, {0, 0, true}); }));
    t.typeKey("Right");
    ASSERT_TRUE(t.waitFor([&] {
        return showsPageAt(t, 1, 1, {1, 0, true}) && t.rowText(23, 62, 80) == "Size: 10240 MB     ";
    })) << t.dump();
    EXPECT_TRUE(t.rowText(2).starts_with("A.MAP")) << "the screen scrolled\n" << t.dump();
    // The screen is where it was: the next name is read and measured from its own row.
    t.typeKey("Right");
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, {2, 0, true}); })) << t.dump();
    EXPECT_TRUE(pageIsDrawn(t, 1, 1, 3, names, {2, 0, true}, 2));
}

// Names replaced, while the browser runs, by things that are no file to measure: each shows
// the placeholder alone when highlighted, and nothing waits on them or ends the run.
TEST(SizeField, SpecialFilesInPlaceOfListedMapsShowThePlaceholder) {
    TestDir dir;
    const std::vector<std::string> names{"A.MAP", "B.MAP", "C.MAP", "D.MAP", "E.MAP"};
    for (const std::string& name : names)
        dir.writeSized(name, 3072);
    auto t = startBrowser(dir);
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, {0, 0, true}); }));

    fs::remove(dir.file("B.MAP"));
    ASSERT_EQ(::mkfifo(dir.file("B.MAP").c_str(), 0600), 0); // no writer
    fs::remove(dir.file("C.MAP"));
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = dir.file("C.MAP").string();
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    fs::remove(dir.file("D.MAP"));
    fs::create_symlink("/dev/tty", dir.file("D.MAP"));

    for (int column = 1; column <= 3; ++column) {
        t.typeKey("Right");
        ASSERT_TRUE(t.waitFor([&] {
            return showsPageAt(t, 1, 1, {column, 0, true}) &&
                   t.rowText(23, 62, 79) == sizeField(std::nullopt);
        })) << names[std::size_t(column)]
            << "\n"
            << t.dump();
        EXPECT_TRUE(t.running());
    }
    t.typeKey("Right");
    ASSERT_TRUE(t.waitFor([&] { return showsPageAt(t, 1, 1, {4, 0, true}); })) << t.dump();
    EXPECT_TRUE(pageIsDrawn(t, 1, 1, 5, names, {4, 0, true}, 3));
    t.typeKey("Esc");
    EXPECT_EQ(t.waitForExit(), 0) << t.dump();
    ::close(sock);
}

} // namespace
} // namespace e2e
