// The browser in real terminal emulators: xterm, rxvt-unicode, st, and tmux and GNU screen
// inside xterm, each on a virtual X display of its own and typed at with real X key events.
// What is checked is what the program does: the game it starts on the map that a walk of keys
// leads to, its exit status and the directory it leaves, and the colours of a screenshot.
#include "browser_screen.h"
#include "fault_helpers.h"
#include "missing_tool.h"
#include "stand_ins.h"
#include "x_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2e::TestDir;
using x11::Box;
using x11::Hue;

// ---------------------------------------------------------------------------------------------
// The terminals

enum class Kind { Xterm, Rxvt, St, TmuxInXterm, ScreenInXterm, Eterm };

struct RealTerminal {
    std::string_view name;
    Kind kind;
    // Shift+Page Down scrolls the terminal's own history: the program never sees it.
    bool shiftPageDownScrolls;
    // Alt+Page Down is sent as plain Page Down.
    bool altPageDownIsPageDown;
};

void PrintTo(const RealTerminal& t, std::ostream* out) {
    *out << t.name;
}

const RealTerminal realTerminals[] = {
    {"xterm", Kind::Xterm, true, false},
    {"rxvt_unicode", Kind::Rxvt, true, false},
    {"st", Kind::St, false, true},
    {"tmux_in_xterm", Kind::TmuxInXterm, true, false},
    {"screen_in_xterm", Kind::ScreenInXterm, true, false},
};

// The programs a terminal needs, each with the names it may have on PATH.
std::vector<std::vector<std::string_view>> programsFor(Kind kind) {
    std::vector<std::vector<std::string_view>> needed = {{"Xvfb"}, {"xdotool"}, {"import"}};
    switch (kind) {
    case Kind::Xterm:
        needed.push_back({"xterm"});
        break;
    case Kind::Rxvt:
        needed.push_back({"urxvt", "rxvt-unicode"});
        break;
    case Kind::St:
        needed.push_back({"stterm", "st"});
        break;
    case Kind::TmuxInXterm:
        needed.push_back({"xterm"});
        needed.push_back({"tmux"});
        break;
    case Kind::ScreenInXterm:
        needed.push_back({"xterm"});
        needed.push_back({"screen"});
        break;
    case Kind::Eterm:
        needed.push_back({"Eterm"});
        break;
    }
    return needed;
}

// The Debian package that holds a program of programsFor, for the message when it is missing.
std::string_view debianPackageOf(std::string_view program) {
    if (program == "Xvfb")
        return "xvfb";
    if (program == "import")
        return "imagemagick";
    if (program == "urxvt")
        return "rxvt-unicode";
    if (program == "Eterm")
        return "eterm";
    return program; // xdotool, xterm, stterm, tmux, screen
}

// ---------------------------------------------------------------------------------------------
// The walk

// 300 maps: pages of 105, 105 and 90 names.
constexpr int mapCount = 300;
constexpr int lastPage = 3;

int wrappedPage(int page) {
    return (page - 1 + lastPage) % lastPage + 1;
}

// The map in a cell: five cells a row, 21 rows a page.
std::string mapAt(int page, int column, int row) {
    return e2e::mapName((page - 1) * 105 + row * 5 + column + 1);
}

struct Segment {
    std::string_view what;
    int page, column, row;         // where the keys before the last leave the highlight
    bool noEnemies;                // the last key is M
    std::vector<std::string> keys; // X key names as xdotool takes them; the last one plays
};

// Each segment starts where the one before left the highlight (the browser comes back from the
// game to the same cell); the first starts on page 1, row 0, column 0. Keys that the browser
// ignores are there to show that they leave the highlight where it is.
// clang-format off
std::vector<Segment> walkFor(const RealTerminal& t) {
    const int modifiedPageDowns = int(!t.shiftPageDownScrolls) + int(t.altPageDownIsPageDown);
    return {
        {"the arrows, over the ends of rows and pages",
         1, 0, 2, false,
         {"Right", "Right", "Right", "Right", "Right", // past the row's end: row 1, column 0
          "Left",  // before the row's start: row 0, column 4
          "Up",    // above row 0 of page 1: row 20 of the last page (an empty cell)
          "Right", // past the last cell of the last page: page 1, row 0, column 0
          "Left",  // and back before it: page 3, row 20, column 4
          "Up", "Up", "Up",                       // page 3, row 17, column 4: the last map
          "Down", "Down", "Down", "Down", "Down", // below row 20: page 1, row 0; then row 1
          "Right",                                // past the row's end: row 2, column 0
          "P"}},
        {"Page Up and Page Down with their wrap, Home and End",
         2, 0, 2, true,
         {"Prior", // before page 1: page 3
          "Next",  // after page 3: page 1
          "Next", "End", "Home", "End", "Next", "Next", // 2, 3, 1, 3, 1, 2
          "m"}},
        {"the keypad's keys with NumLock off",
         3, 1, 2, false,
         {"KP_Right", "KP_Down",                                 // row 3, column 1
          "KP_Next", "KP_Home", "KP_End", "KP_Prior", "KP_Next", // pages 3, 1, 3, 2, 3
          "KP_Left", "KP_Up", "KP_Right",                        // row 2, column 1
          "KP_Begin",                                            // ignored
          "p"}},
        {"F1, then a key that the help screen takes and nothing else",
         3, 1, 3, false,
         {"F1", "Right", // the help screen takes Right: no move
          "F1", "p",     // and P: no game
          "Down",        // row 3
          "p"}},
        {"Shift, Ctrl and Alt with the arrows, and Ctrl+C",
         3, 3, 3, false,
         {"shift+Right", "shift+Down", // Shift+arrow moves as the arrow: row 4, column 2
          "ctrl+Right", "ctrl+Left", "ctrl+Up", "ctrl+Down", // ignored
          "alt+Right", "alt+Left", "alt+Up", "alt+Down",     // ignored
          "ctrl+c",                                          // ignored
          "shift+Right", "shift+Up",                         // row 3, column 3
          "P"}},
        {"Shift, Ctrl and Alt with Page Down",
         wrappedPage(3 + modifiedPageDowns), 3, 4, true,
         {"shift+Next", // kept by most terminals for their scrollback; Page Down in st
          "ctrl+Next",  // ignored
          "alt+Next",   // ignored; st sends it as Page Down
          "Down",       // row 4
          "M"}},
    };
}
// clang-format on

std::string joined(const std::vector<std::string>& keys) {
    std::string text;
    for (const std::string& k : keys)
        text += (text.empty() ? "" : " ") + k;
    return text;
}

// ---------------------------------------------------------------------------------------------
// The screenshot

// The title bar magenta, the highlight on (column, row) of the page red, the status bar blue,
// found as regions: the title bar gives the text area's left edge and top and the size of a
// character cell.
::testing::AssertionResult showsBrowserColours(const x11::Image& image, int column, int row) {
    const Box all{0, 0, image.width, image.height};
    const auto title = x11::firstBand(image, Hue::Magenta);
    if (!title)
        return ::testing::AssertionFailure() << "no row of magenta: no title bar";
    const double cellWidth = title->width() / 80.0;
    const int cellHeight = title->height();
    if (cellWidth < 4 || cellHeight < 6 || cellHeight > 4 * cellWidth)
        return ::testing::AssertionFailure() << "the magenta region (" << x11::describe(*title)
                                             << ") is not one row of 80 character cells";
    // Screen row `r`, columns `from` to `to` (counted from 1), less a margin of `inset` pixels.
    auto cells = [&](int r, int from, int to, int inset) {
        return Box{title->left + int(std::lround((from - 1) * cellWidth)) + inset,
                   title->top + (r - 1) * cellHeight + inset,
                   title->left + int(std::lround(to * cellWidth)) - inset,
                   title->top + r * cellHeight - inset};
    };
    std::ostringstream faults;
    const struct {
        std::string_view what;
        Box box;
        Hue hue;
    } probes[] = {
        {"the title bar's blanks (row 1, columns 1 to 12)", cells(1, 1, 12, 1), Hue::Magenta},
        {"the highlight's blanks after the name",
         cells(row + 2, 16 * column + 11, 16 * column + 16, 1), Hue::Red},
        {"the status bar's blanks on row 23 (columns 16 to 30)", cells(23, 16, 30, 1), Hue::Blue},
        {"the status bar's blanks on row 24 (columns 30 to 79)", cells(24, 30, 79, 1), Hue::Blue},
    };
    for (const auto& p : probes) {
        const double share = x11::shareOf(image, p.hue, p.box);
        if (share < 0.9)
            faults << "\n  " << p.what << " at " << x11::describe(p.box) << ": "
                   << x11::meanColour(image, p.box) << " on the mean, " << int(share * 100) << "% "
                   << x11::hueName(p.hue);
    }
    // Red on the page is the highlight and nothing else: exactly the one cell.
    auto rows = [&](int first, int last) {
        return Box{cells(first, 1, 80, 0).left, cells(first, 1, 80, 0).top,
                   cells(last, 1, 80, 0).right, cells(last, 1, 80, 0).bottom};
    };
    const Box cell = cells(row + 2, 16 * column + 1, 16 * column + 16, 0);
    const auto redOnPage = x11::boundingBox(image, Hue::Red, rows(2, 22));
    const int slack = std::max(2, int(cellWidth / 2));
    if (!redOnPage)
        faults << "\n  nothing red on rows 2 to 22";
    else if (std::abs(redOnPage->left - cell.left) > slack ||
             std::abs(redOnPage->right - cell.right) > slack ||
             std::abs(redOnPage->top - cell.top) > slack ||
             std::abs(redOnPage->bottom - cell.bottom) > slack)
        faults << "\n  red on rows 2 to 22 covers " << x11::describe(*redOnPage)
               << ", not just the cell of column " << column << ", row " << row << " ("
               << x11::describe(cell) << ")";
    // Blue is the status bar: rows 23 and 24, the last two of 25.
    const auto blue = x11::boundingBox(image, Hue::Blue, all);
    const Box bar = rows(23, 24);
    if (blue &&
        (std::abs(blue->top - bar.top) > slack || std::abs(blue->bottom - bar.bottom) > slack))
        faults << "\n  blue covers " << x11::describe(*blue) << ", not rows 23 and 24 ("
               << x11::describe(bar) << ")";
    if (!faults.str().empty())
        return ::testing::AssertionFailure()
               << "with character cells of " << cellWidth << " x " << cellHeight
               << " pixels from the title bar at " << x11::describe(*title) << ":" << faults.str();
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------------------------
// One terminal on its own display, running the browser

constexpr std::string_view windowClass = "mapbrowser-test";

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void writeFile(const fs::path& path, std::string_view text, bool executable = false) {
    std::ofstream(path, std::ios::binary) << text;
    if (executable)
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add);
}

// The processes whose parent is `parent`.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = readFile(entry.path() / "stat");
        const std::size_t end = stat.rfind(')');
        if (end == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(end + 1));
        char state = 0;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent)
            children.push_back(pid_t(std::stol(name)));
    }
    return children;
}

class TerminalRun {
public:
    TerminalRun(const RealTerminal& terminal, std::map<std::string, std::string> programs)
        : terminal_(terminal), programs_(std::move(programs)) {
        std::string pattern = (fs::temp_directory_path() /
                               ("mapbrowser-x11-" + std::string(terminal.name) + "-XXXXXX"))
                                  .string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        work_ = pattern;
        fs::create_directory(work_ / "home");
        fs::create_directory(work_ / "screen");
        fs::permissions(work_ / "screen", fs::perms::owner_all, fs::perm_options::replace);
        display_ = std::make_unique<x11::VirtualDisplay>(programs_["Xvfb"], work_ / "xvfb.log");

        // SHELL, which tmux and screen run their command with: else the user's login shell, which
        // for a system user such as nobody is nologin.
        env_ = {"HOME=" + (work_ / "home").string(), "DISPLAY=" + display_->name(), "LANG=C.UTF-8",
                "SCREENDIR=" + (work_ / "screen").string(), "SHELL=/bin/sh"};
        for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = std::getenv(name))
                env_.push_back(std::string(name) + "=" + value);
    }

    ~TerminalRun() {
        const bool failed = ::testing::Test::HasFailure();
        if (failed && !evidenceKept_)
            keepEvidence();
        if (terminal_.kind == Kind::TmuxInXterm && fs::exists(work_ / "tmux.socket"))
            x11::run({programs_["tmux"], "-S", (work_ / "tmux.socket").string(), "kill-server"},
                     env_, 5s);
        if (terminal_.kind == Kind::ScreenInXterm)
            x11::run({programs_["screen"], "-S", "mapbrowser", "-X", "quit"}, env_, 5s);
        if (fs::exists(work_ / "wrapper.pid")) {
            const pid_t wrapper = pid_t(std::atol(readFile(work_ / "wrapper.pid").c_str()));
            for (pid_t browser : childrenOf(wrapper))
                ::kill(browser, SIGKILL);
        }
        x11::endProcessGroup(terminalPid_);
        display_.reset();
        if (failed) {
            std::cerr << "Kept for a look: " << work_.string() << "\n";
        } else {
            std::error_code ignored;
            fs::remove_all(work_, ignored);
        }
    }

    // Starts the terminal with the browser in `maps` as its program.
    void start(const TestDir& maps) {
        maps_ = &maps;
        const fs::path wrapper = work_ / "run-browser";
        const std::string w = work_.string();
        writeFile(wrapper,
                  "#!/bin/sh\n"
                  "# The terminal's program: the browser, and what only this side can see.\n"
                  "cd '" +
                      maps.path().string() +
                      "' || exit 126\n"
                      "tty > '" +
                      w + "/tty.part' && mv '" + w + "/tty.part' '" + w +
                      "/tty'\n"
                      "echo $$ > '" +
                      w +
                      "/wrapper.pid'\n"
                      "'" MAPBROWSER_BINARY "'\n"
                      "echo $? > '" +
                      w + "/status.part' && mv '" + w + "/status.part' '" + w + "/status'\n",
                  true);
        const std::string cls(windowClass);
        auto xterm = [&] {
            return std::vector<std::string>{programs_["xterm"], "-name",     cls,     "-tn",
                                            "xterm-256color",   "-geometry", "80x25", "-e"};
        };
        std::vector<std::string> argv;
        switch (terminal_.kind) {
        case Kind::Xterm:
            argv = xterm();
            argv.push_back(wrapper.string());
            break;
        case Kind::Rxvt:
            argv = {programs_["urxvt"], "-name", cls, "-geometry", "80x25", "-e", wrapper.string()};
            break;
        case Kind::St:
            argv = {programs_["stterm"], "-n", cls, "-g", "80x25", "-e", wrapper.string()};
            break;
        case Kind::Eterm: // TERM=Eterm, as Eterm sets it
            argv = {programs_["Eterm"], "-n", cls, "-g", "80x25", "-e", wrapper.string()};
            break;
        case Kind::TmuxInXterm:
            // No status line, so that the browser has all 25 rows.
            writeFile(work_ / "tmux.conf", "set -g status off\n");
            argv = xterm();
            argv.insert(argv.end(),
                        {programs_["tmux"], "-S", (work_ / "tmux.socket").string(), "-f",
                         (work_ / "tmux.conf").string(), "new-session", wrapper.string()});
            break;
        case Kind::ScreenInXterm:
            writeFile(work_ / "screenrc", "startup_message off\n");
            argv = xterm();
            argv.insert(argv.end(), {programs_["screen"], "-S", "mapbrowser", "-c",
                                     (work_ / "screenrc").string(), wrapper.string()});
            break;
        }
        terminalPid_ = x11::startProcess(argv, env_, work_, work_ / "terminal.log");
    }

    // The terminal's window is on the display.
    ::testing::AssertionResult waitForWindow() {
        bool terminalEnded = false;
        const bool found = pollUntil(
            [&] {
                if (!x11::childRunning(terminalPid_))
                    return terminalEnded = true;
                const auto r = x11::run({programs_["xdotool"], "search", "--onlyvisible",
                                         "--classname", std::string(windowClass)},
                                        env_, 5s);
                std::istringstream ids(r.output);
                return r.ok() && (ids >> window_) && !window_.empty();
            },
            20s);
        if (terminalEnded)
            return ::testing::AssertionFailure() << "the terminal ended before its window showed";
        if (!found)
            return ::testing::AssertionFailure() << "no window of the terminal within 20 s";
        return ::testing::AssertionSuccess();
    }

    // The browser has listed the maps and waits for keys (its terminal in raw mode).
    ::testing::AssertionResult waitForBrowser() {
        const bool ready =
            pollUntil([&] { return maps_->exists("dirlist.kvq") && browserHasTerminal(); }, 20s);
        if (!ready)
            return ::testing::AssertionFailure()
                   << "the browser did not come to its key loop within 20 s" << whereItIs();
        return ::testing::AssertionSuccess();
    }

    // Real key events to the focused window.
    ::testing::AssertionResult type(const std::vector<std::string>& keys) {
        std::vector<std::string> argv = {
            programs_["xdotool"], "windowfocus", "--sync", window_, "key", "--delay", "30"};
        argv.insert(argv.end(), keys.begin(), keys.end());
        const auto r = x11::run(argv, env_, 30s);
        if (!r.ok())
            return ::testing::AssertionFailure() << "xdotool failed: " << r.output;
        return ::testing::AssertionSuccess();
    }

    // Types the segment, waits for the game it starts and for the browser to be back.
    ::testing::AssertionResult play(const Segment& s) {
        const std::size_t before = e2e::gameStarts(*maps_).size();
        // A browser that ends on one of the keys takes the window away from the rest.
        const auto typed = type(s.keys);
        if (!typed && !ended())
            return typed;
        const bool started =
            pollUntil([&] { return e2e::gameStarts(*maps_).size() > before || ended(); }, 20s);
        if (ended())
            return ::testing::AssertionFailure() << "the browser ended during \"" << s.what
                                                 << "\" (" << joined(s.keys) << ")" << whereItIs();
        if (!started)
            return ::testing::AssertionFailure() << "no game within 20 s after \"" << s.what
                                                 << "\" (" << joined(s.keys) << ")" << whereItIs();
        if (!pollUntil([&] { return browserHasTerminal(); }, 20s))
            return ::testing::AssertionFailure()
                   << "the browser did not come back from the game within 20 s" << whereItIs();
        const auto starts = e2e::gameStarts(*maps_);
        std::vector<std::string> expected = {mapAt(s.page, s.column, s.row)};
        if (s.noEnemies)
            expected.push_back("noenemies");
        if (starts.size() != before + 1 || starts.back() != expected)
            return ::testing::AssertionFailure()
                   << "after \"" << s.what << "\" (" << joined(s.keys) << ") the game should run "
                   << joined(expected) << " (page " << s.page << ", column " << s.column << ", row "
                   << s.row << ")" << whereItIs();
        return ::testing::AssertionSuccess();
    }

    // Screenshots until the browser's colours show, with the highlight on (column, row).
    ::testing::AssertionResult showsColours(int column, int row) {
        ::testing::AssertionResult last = ::testing::AssertionFailure() << "no screenshot";
        pollUntil(
            [&] {
                const fs::path shot = work_ / "screenshot.ppm";
                const auto r = x11::run({programs_["import"], "-window", window_, "-depth", "8",
                                         "ppm:" + shot.string()},
                                        env_, 10s);
                const auto image = r.ok() ? x11::readPpm(shot) : std::nullopt;
                if (!image)
                    last = ::testing::AssertionFailure() << "import failed: " << r.output;
                else
                    last = showsBrowserColours(*image, column, row);
                return bool(last);
            },
            15s);
        if (!last) {
            last << "\n  screenshot: " << (work_ / "screenshot.ppm").string();
            keepEvidence();
        }
        return last;
    }

    // Waits for the browser's end and its exit status.
    std::optional<int> waitForExit() {
        if (!pollUntil([&] { return ended(); }, 20s))
            return std::nullopt;
        return std::atoi(readFile(work_ / "status").c_str());
    }

    std::string whereItIs() {
        std::ostringstream out;
        out << "\n  games started:";
        for (const auto& start : e2e::gameStarts(*maps_))
            out << " [" << joined(start) << "]";
        if (ended())
            out << "\n  the browser has ended with exit status " << readFile(work_ / "status");
        return out.str();
    }

private:
    bool ended() const { return fs::exists(work_ / "status"); }

    bool browserHasTerminal() const {
        if (!fs::exists(work_ / "tty"))
            return false;
        std::string tty = readFile(work_ / "tty");
        tty = tty.substr(0, tty.find('\n'));
        const auto settings = e2e::terminalSettings(tty);
        return settings && e2e::isRaw(*settings);
    }

    // The screen as a picture, and as text where the terminal can give it, and the terminal's
    // own output.
    void keepEvidence() {
        evidenceKept_ = true;
        const bool window = !window_.empty() && x11::childRunning(terminalPid_);
        if (window) {
            const fs::path shot = work_ / "failure.png";
            const auto r =
                x11::run({programs_["import"], "-window", window_, shot.string()}, env_, 10s);
            std::cerr << (r.ok() ? "Screenshot at the failure: " + shot.string()
                                 : "No screenshot at the failure: " + r.output)
                      << "\n";
        }
        if (const std::string xwininfo = x11::findProgram("xwininfo"); !xwininfo.empty() && window)
            std::cerr << "The window:" << x11::run({xwininfo, "-id", window_}, env_, 5s).output;
        std::string text;
        if (terminal_.kind == Kind::TmuxInXterm)
            text = x11::run({programs_["tmux"], "-S", (work_ / "tmux.socket").string(),
                             "capture-pane", "-p"},
                            env_, 5s)
                       .output;
        if (terminal_.kind == Kind::ScreenInXterm) {
            const fs::path copy = work_ / "screen.txt";
            x11::run({programs_["screen"], "-S", "mapbrowser", "-X", "hardcopy", copy.string()},
                     env_, 5s);
            pollUntil([&] { return fs::exists(copy); }, 2s);
            text = readFile(copy);
        }
        if (!text.empty())
            std::cerr << "Screen text:\n" << text << "\n";
        const std::string output = readFile(work_ / "terminal.log");
        std::cerr << "Output of the terminal (" << (work_ / "terminal.log").string()
                  << (output.size() > 2000 ? "), its end" : ")") << ":\n"
                  << (output.size() > 2000 ? output.substr(output.size() - 2000) : output) << "\n";
    }

    const RealTerminal& terminal_;
    std::map<std::string, std::string> programs_;
    fs::path work_;
    std::unique_ptr<x11::VirtualDisplay> display_;
    std::vector<std::string> env_;
    pid_t terminalPid_ = -1;
    std::string window_;
    const TestDir* maps_ = nullptr;
    bool evidenceKept_ = false;
};

// Finds the programs a terminal needs (by the first of their names); what to say when some are
// missing, or nothing.
std::string missingPrograms(Kind kind, std::map<std::string, std::string>& programs) {
    std::string missing;
    for (const auto& names : programsFor(kind)) {
        std::string found;
        for (std::string_view name : names)
            if (found.empty())
                found = x11::findProgram(name);
        if (found.empty())
            missing += " " + std::string(debianPackageOf(names.front()));
        programs[std::string(names.front())] = found;
    }
    if (missing.empty())
        return {};
    return "missing Debian packages:" + missing + " (tools/install-build-deps installs them)";
}

class RealTerminals : public ::testing::TestWithParam<RealTerminal> {};

TEST_P(RealTerminals, WalkToAMapPlayItAndQuit) {
    const RealTerminal& t = GetParam();
    std::map<std::string, std::string> programs;
    if (const std::string missing = missingPrograms(t.kind, programs); !missing.empty())
        FAIL_IN_CI_ELSE_SKIP(missing);
    // GNU screen's access lists take the name "nobody" for everyone not named: run by a user of
    // that name, it refuses the user's own keys ("permission denied (user nobody)").
    if (t.kind == Kind::ScreenInXterm) {
        const passwd* user = ::getpwuid(::geteuid());
        if (user != nullptr && std::string_view(user->pw_name) == "nobody")
            GTEST_SKIP() << "GNU screen cannot be used by the user named nobody";
    }

    TestDir maps;
    e2e::writeMaps(maps, mapCount);
    maps.write("newboard.map", "the game's own board\n");
    e2e::writeGame(maps, false);

    TerminalRun run(t, programs);
    run.start(maps);
    ASSERT_TRUE(run.waitForWindow());
    ASSERT_TRUE(run.waitForBrowser());
    for (const Segment& s : walkFor(t))
        ASSERT_TRUE(run.play(s));
    const Segment last = walkFor(t).back();
    EXPECT_TRUE(run.showsColours(last.column, last.row));

    const auto typed = run.type({"Escape"}); // may find the window gone as the browser ends
    EXPECT_EQ(run.waitForExit(), 0) << run.whereItIs() << "\n  " << typed.message();
    EXPECT_TRUE(e2e::directoryIsBack(maps, "the game's own board\n"));
    EXPECT_EQ(e2e::gameStarts(maps).size(), walkFor(t).size()) << run.whereItIs();
}

INSTANTIATE_TEST_SUITE_P(X11, RealTerminals, ::testing::ValuesIn(realTerminals),
                         [](const auto& test) { return std::string(test.param.name); });

// Eterm's terminfo entries swap Shift+Up and Shift+Down (kri and kind); the real Eterm sends
// rxvt's ESC [ a and ESC [ b, and the browser goes by what it sends.
TEST(RealEterm, ShiftArrowsMoveAsTheTerminalSendsThem) {
    const RealTerminal eterm{"eterm", Kind::Eterm, true, false};
    std::map<std::string, std::string> programs;
    if (const std::string missing = missingPrograms(eterm.kind, programs); !missing.empty())
        FAIL_IN_CI_ELSE_SKIP(missing);
    TestDir maps;
    e2e::writeGame(maps, false);
    e2e::writeMaps(maps, mapCount); // from page 1, row 0: Up goes to the last page
    TerminalRun run(eterm, programs);
    run.start(maps);
    ASSERT_TRUE(run.waitForWindow());
    ASSERT_TRUE(run.waitForBrowser());
    ASSERT_TRUE(run.play({"Shift+Down", 1, 0, 1, false, {"shift+Down", "p"}}));
    ASSERT_TRUE(run.play({"Shift+Up", 1, 0, 0, false, {"shift+Up", "p"}}));
    run.type({"Escape"}); // may find the window gone as the browser ends
    EXPECT_EQ(run.waitForExit(), 0) << run.whereItIs();
}

} // namespace
