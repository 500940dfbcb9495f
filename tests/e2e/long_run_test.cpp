// A long run of random keys through the terminal: page and cursor keys as different terminals
// send them, the help screen and its any-key, games that end at once, junk bytes and unknown
// sequences. Afterwards the browser is alive, answers, shows a sane page, and its memory and
// stack are no bigger than they were early in the run. A few thousand keys by default; set
// MAPBROWSER_LONG_RUN_KEYS for a longer run (and MAPBROWSER_LONG_RUN_SEED for another one).
#include "browser_screen.h"
#include "fault_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace e2e {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool underAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool underAddressSanitizer = true;
#else
constexpr bool underAddressSanitizer = false;
#endif
#else
constexpr bool underAddressSanitizer = false;
#endif

long fromEnvironment(const char* name, long fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return *end == '\0' && value > 0 ? value : fallback;
}

constexpr int mapCount = 230; // pages of 105, 105 and 20 names: empty cells on the last

class RandomKeys {
public:
    explicit RandomKeys(unsigned seed) : random_(seed) {}

    int below(int n) { return int(random_() % unsigned(n)); }

    std::string navigation() {
        static const char* const names[] = {"Up",  "Down",   "Left",     "Right",  "Home",
                                            "End", "PageUp", "PageDown", "Insert", "Delete"};
        static const KeyStyle styles[] = {KeyStyle::Xterm, KeyStyle::XtermApp, KeyStyle::Tmux,
                                          KeyStyle::LinuxConsole, KeyStyle::Rxvt};
        return keyBytes(names[below(10)], styles[below(5)]);
    }

    // A key the help screen takes as its any-key.
    std::string anyKey() {
        static const char* const keys[] = {"x", " ", "\r", "1", "q", "\x1b[A", "\x1bOB", "\x1b[6~"};
        return keys[below(8)];
    }

    // One byte that is no key of the browser: never ESC (it would start a sequence or be Esc),
    // nor P or M, nor the lead byte of the UTF-8 form of the arrow that code page 437 holds as
    // byte 27.
    std::string junkByte() {
        for (;;) {
            const unsigned char b = static_cast<unsigned char>(below(256));
            if (b != 0x1b && b != 'p' && b != 'P' && b != 'm' && b != 'M' && b != 0xe2)
                return std::string(1, char(b));
        }
    }

    // Complete sequences that name no key of the PC, or no key of the browser.
    std::string unknownSequence() {
        static const char* const sequences[] = {
            "\x1b[99~",    "\x1b[1;9A",
            "\x1bOZ",      "\x1b[>c",
            "\x1b[200~",   "\x1b[201~",
            "\x1b[I",      "\x1b[O",
            "\x1b[24;1R",  "\x1bx",
            "\x1b[[Z",     "\x1b[1;5P",
            "\x1b[15;2~",  "\x1b[3$",
            "\x1bOa",      "\x1b[Z",
            "\xc3\xa9",    "\xf0\x9f\x98\x80",
            "\x1b[0;0;0H", "\x1b[12345678901234567890123456789012345678901234567890~"};
        return sequences[below(int(std::size(sequences)))];
    }

private:
    std::mt19937 random_;
};

std::optional<int> shownPage(const Terminal& t);

// Waits until the browser has done everything typed so far and waits on its page: the help
// screen is asked for, which only the key loop answers, and left again; then the page must
// stand still a moment, so that what the emulator shows is the browser's last update.
::testing::AssertionResult settle(LaunchedBrowser& browser) {
    Terminal& t = browser.terminal();
    auto ended = [&] {
        return ::testing::AssertionFailure() << "the browser has ended with status "
                                             << browser.waitForExit(0ms).value_or(-1) << "\n"
                                             << t.dump();
    };
    t.typeKey("F1");
    if (!t.waitForRowText(24, "any key to continue..."))
        return t.running() ? ::testing::AssertionFailure() << "no help screen\n"
                                                           << t.dump()
                           : ended();
    t.type("x");
    std::string last;
    auto since = std::chrono::steady_clock::now();
    const bool still = t.waitFor([&] {
        if (browser.unreadInput() != 0 || !shownPage(t) || !highlightOf(t))
            return false;
        std::string now = t.screenText() + describe(highlightOf(t));
        if (now != last) {
            last = std::move(now);
            since = std::chrono::steady_clock::now();
            return false;
        }
        return std::chrono::steady_clock::now() - since >= 10ms;
    });
    if (!still)
        return t.running() ? ::testing::AssertionFailure() << "no page after the help screen\n"
                                                           << t.dump()
                           : ended();
    return ::testing::AssertionSuccess();
}

std::optional<int> shownPage(const Terminal& t) {
    for (int page = 1; page <= 3; ++page)
        if (showsPage(t, page, 3))
            return page;
    return std::nullopt;
}

TEST(LongRun, RandomKeysLeaveTheBrowserAliveAnsweringAndNoBigger) {
    const long keys = fromEnvironment("MAPBROWSER_LONG_RUN_KEYS", 3000);
    const auto seed = unsigned(fromEnvironment("MAPBROWSER_LONG_RUN_SEED", 20240611));
    SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(keys) + " keys");
    TestDir dir;
    for (int i = 1; i <= mapCount; ++i)
        dir.write(mapName(i), std::string(std::size_t(i * 397 % 20000), 'x'));
    writeGame(dir, false);
    BrowserLaunch launch;
    if (underAddressSanitizer) {
        // Freed memory is kept aside before it is used again; a small store of it lets the
        // resident size settle early in the run.
        const char* inherited = std::getenv("ASAN_OPTIONS");
        launch.options.env["ASAN_OPTIONS"] =
            std::string(inherited ? inherited : "") + ":quarantine_size_mb=4";
    }
    LaunchedBrowser browser(dir, launch);
    Terminal& t = browser.terminal();
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 3); }));

    RandomKeys random(seed);
    std::string batch;
    auto flush = [&] {
        t.type(batch);
        batch.clear();
        return t.waitFor([&] { return browser.unreadInput() == 0; });
    };
    MemoryUse early;
    int games = 0;
    for (long typed = 0; typed < keys; ++typed) {
        if (typed == keys / 5) {
            ASSERT_TRUE(flush());
            ASSERT_TRUE(settle(browser));
            early = memoryUse(browser.pid());
        }
        const int kind = random.below(100);
        if (kind < 60) {
            batch += random.navigation();
        } else if (kind < 75) {
            batch += random.junkByte();
        } else if (kind < 87) {
            batch += random.unknownSequence();
        } else if (kind < 91) {
            batch += keyBytes("F1", KeyStyle(random.below(5)));
            batch += random.anyKey();
            ++typed;
        } else if (kind < 93) {
            // A game: typed only once the browser is known to wait on the page, so that no key
            // goes to the game's terminal.
            ASSERT_TRUE(flush());
            ASSERT_TRUE(settle(browser));
            const auto at = highlightOf(t);
            ASSERT_TRUE(at && shownPage(t)) << "typed " << typed << "\n" << t.dump();
            t.type(random.below(2) ? (random.below(2) ? "p" : "P") : (random.below(2) ? "m" : "M"));
            if (at->onName) {
                ++games;
                ASSERT_TRUE(t.waitFor([&] { return gamesStarted(dir) == games; }))
                    << "no game on a name, typed " << typed;
                // Back from the game once the terminal is in raw mode again: keys typed before
                // would go to the game's terminal.
                ASSERT_TRUE(t.waitFor([&] {
                    const auto settings = browser.settingsNow();
                    return settings && isRaw(*settings);
                }));
                ASSERT_TRUE(settle(browser));
                EXPECT_EQ(highlightOf(t), at) << "typed " << typed;
            }
        } else {
            static const char* const plain[] = {"x", "Q", "\r", " ", "5", "\t", "\x7f", "\x03"};
            batch += plain[random.below(8)];
        }
        if (batch.size() >= 256) {
            ASSERT_TRUE(flush()) << "typed " << typed;
        }
    }
    ASSERT_TRUE(flush());
    ASSERT_TRUE(settle(browser));

    // Alive, answering, and on a sane page.
    ASSERT_TRUE(t.running());
    ASSERT_TRUE(shownPage(t)) << t.dump();
    ASSERT_TRUE(highlightOf(t)) << t.dump();
    t.typeKey("Home");
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 3); }));
    t.typeKey("F1");
    ASSERT_TRUE(t.waitForText("any key to continue..."));
    t.type("x");
    ASSERT_TRUE(t.waitFor([&] { return showsPage(t, 1, 3); }));
    ASSERT_TRUE(settle(browser));
    const MemoryUse late = memoryUse(browser.pid());
    EXPECT_GT(games, 0);

    const long allowedKb = underAddressSanitizer ? 8 * 1024 : 1024;
    EXPECT_LE(late.residentKb - early.residentKb, allowedKb)
        << early.residentKb << " kB -> " << late.residentKb << " kB";
    EXPECT_LE(late.peakResidentKb - early.peakResidentKb, allowedKb)
        << early.peakResidentKb << " kB -> " << late.peakResidentKb << " kB";
    EXPECT_LE(late.stackKb - early.stackKb, 8) << early.stackKb << " kB -> " << late.stackKb;
    RecordProperty("games", games);
    RecordProperty("rss_early_kb", int(early.residentKb));
    RecordProperty("rss_late_kb", int(late.residentKb));
    RecordProperty("stack_early_kb", int(early.stackKb));
    RecordProperty("stack_late_kb", int(late.stackKb));

    // A clean end: under the sanitizers a leak report would make the status other than 0.
    t.typeKey("Esc");
    EXPECT_EQ(browser.waitForExit(), 0);
    EXPECT_TRUE(creditsAreShown(t));
    EXPECT_FALSE(dir.exists("dirlist.kvq"));
}

} // namespace
} // namespace e2e
