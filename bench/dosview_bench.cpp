// The DOS view's figures (bench/run --dosview): the browser on a pseudo-terminal without a
// display plays a DOS program of the tests (tests/dos/view_probe.asm) and the DOS demo game
// through mapbrowser-dosview, the real DOSBox in the real Xvfb; the same probe played by DOSBox in
// a window of its own on an Xvfb of the driver's is the reference for the start. What the
// terminal shows is libvterm's screen (screen_model.h); DOSBox's window is read from the X
// server's framebuffer file.
#include "proc_stats.h"
#include "pty_session.h"
#include "screen_model.h"
#include "stats.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t msNs = 1'000'000;
constexpr std::int64_t pageTimeoutNs = 10'000 * msNs;
constexpr std::int64_t gameTimeoutNs = 60'000 * msNs;
// After each key, quiet for longer than the view holds a key down (about 70 ms), so that the
// next is a new press.
constexpr std::int64_t keyQuietNs = 150 * msNs;
// And a little more, in steps over one of DOSBox's frames (70 a second): a key typed a fixed
// time after the last one was seen would reach DOSBox always at the same point of its frame,
// and the figure would say more of that point than of the view.
constexpr std::int64_t dosboxFrameNs = 1'000'000'000 / 70;
constexpr int keyPhases = 10;
constexpr std::int64_t framePollNs = 1 * msNs;

// What the probe and the demo show (tests/dos/view_probe.asm, demo/zorvel.asm).
constexpr const char* pageShown = "Page: 1 / 1";
constexpr const char* probeFirstRow = "mapbrowser view probe: text";
constexpr int echoRow = 10;
constexpr const char* demoShown = "Press any key to return to the browser";

// The framebuffer file of Xvfb -fbdir: an XWD image, 25 big-endian 32-bit header fields, the
// colour map, then pixels as B, G, R, 0. DOSBox's window is at the top left (no window
// manager), its text cells 8 x 16 pixels; the probe's row 5 starts with 12 cells of red
// background (AA0000).
constexpr std::size_t xwdHeaderSizeField = 0;
constexpr std::size_t xwdBytesPerLineField = 12;
constexpr std::size_t xwdColourCountField = 19;
constexpr std::size_t xwdColourEntryBytes = 12;
constexpr int cellWidth = 8, cellHeight = 16;
constexpr int redRow = 5, redCells = 12;
constexpr std::uint8_t pcRed = 0xAA;

struct Options {
    std::string browser, viewer, probe, demo, xvfb, work;
    int runs = 5;
    int keys = 30;
    double idleSeconds = 3;
    bool verbose = false;
};

int usage() {
    std::fprintf(stderr, "usage: dosview_bench --browser PATH --viewer PATH --probe VIEWPROBE.COM\n"
                         "         --demo ZORVEL.COM --xvfb PATH --work DIR [--runs N] [--keys N]\n"
                         "         [--idle SECONDS] [--verbose]\n");
    return 2;
}

// The browser on a pseudo-terminal of its own, everything it writes fed to a terminal model
// and counted.
class Watched {
public:
    explicit Watched(const LaunchPlan& plan) : session_(plan), screen_(plan.rows, plan.columns) {}

    // Reads until the screen satisfies the condition; when the output that did so arrived, or 0
    // when the time ran out or the terminal closed.
    std::int64_t until(const std::function<bool(const ScreenModel&)>& condition,
                       std::int64_t timeoutNs) {
        if (condition(screen_))
            return nowNs();
        const std::int64_t deadline = nowNs() + timeoutNs;
        while (nowNs() < deadline) {
            std::string chunk;
            std::int64_t arrival = 0;
            if (!session_.readSome(chunk, deadline - nowNs(), &arrival)) {
                if (session_.closed())
                    return 0;
                continue;
            }
            take(chunk);
            if (condition(screen_))
                return arrival;
        }
        return 0;
    }
    std::int64_t untilShown(const char* text, std::int64_t timeoutNs) {
        return until([&](const ScreenModel& s) { return s.shows(text); }, timeoutNs);
    }
    // Reads whatever comes for the time given.
    void drain(std::int64_t durationNs) {
        const std::int64_t end = nowNs() + durationNs;
        while (nowNs() < end) {
            std::string chunk;
            if (session_.readSome(chunk, end - nowNs()))
                take(chunk);
            else if (session_.closed())
                return;
        }
    }
    void write(std::string_view bytes) { session_.write(bytes); }
    std::size_t bytes() const { return bytes_; }
    pid_t pid() const { return session_.pid(); }
    const ScreenModel& screen() const { return screen_; }
    void finish() { session_.finish("\x1b", 2'000 * msNs); }

private:
    void take(const std::string& chunk) {
        bytes_ += chunk.size();
        screen_.feed(chunk);
    }
    PtySession session_;
    ScreenModel screen_;
    std::size_t bytes_ = 0;
};

// The processes whose parent is the one given, with their names (/proc/PID/comm).
std::vector<std::pair<pid_t, std::string>> childrenOf(pid_t parent) {
    std::vector<std::pair<pid_t, std::string>> children;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(')');
        if (close == std::string::npos || close + 4 >= line.size())
            continue;
        // ") S PPID ...": the state, then the parent.
        const pid_t ppid = std::atoi(line.c_str() + close + 4);
        if (ppid != parent)
            continue;
        std::ifstream comm(entry.path() / "comm");
        std::string command;
        std::getline(comm, command);
        children.emplace_back(std::atoi(name.c_str()), command);
    }
    return children;
}

std::optional<pid_t> childNamed(pid_t parent, std::string_view prefix) {
    for (const auto& [pid, name] : childrenOf(parent))
        if (name.starts_with(prefix))
            return pid;
    return std::nullopt;
}

LaunchPlan browserPlan(const Options& o, const fs::path& dir) {
    LaunchPlan plan;
    plan.argv = {o.browser};
    plan.directory = dir.string();
    plan.unsetVariables = {"DISPLAY",
                           "WAYLAND_DISPLAY",
                           "XAUTHORITY",
                           "COLORTERM",
                           "NO_COLOR",
                           "COMSPEC",
                           "DOSBOX",
                           "TMUX",
                           "SDL_VIDEODRIVER",
                           "MAPBROWSER_DOS_VIEW",
                           "MAPBROWSER_DOSVIEW"};
    plan.setVariables = {{"TERM", "xterm-256color"},
                         {"LC_ALL", "C.UTF-8"},
                         {"ESCDELAY", "10"},
                         {"HOME", (fs::path(o.work) / "home").string()},
                         {"MAPBROWSER_DOSVIEW", o.viewer}};
    return plan;
}

// A directory with one map and the game.
fs::path gameDirectory(const Options& o, const std::string& name, const std::string& game,
                       const std::string& map) {
    const fs::path dir = fs::path(o.work) / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(game, dir / "ZORVEL.COM");
    std::ofstream(dir / map) << "first line of the map\r\nsecond line\r\n";
    return dir;
}

struct ViewRun {
    double firstFrameMs = NAN;
    double stillBytesPerSecond = NAN;
    double viewerPercent = NAN, dosboxPercent = NAN, xvfbPercent = NAN;
    std::vector<double> keyMs;
    double typingBytesPerSecond = NAN;
};

double percentOfCore(std::int64_t beforeNs, std::int64_t afterNs, std::int64_t wallNs) {
    if (beforeNs < 0 || afterNs < 0 || wallNs <= 0)
        return NAN;
    return 100.0 * double(afterNs - beforeNs) / double(wallNs);
}

// The probe's echo screen through the view: P to its first frame, its still screen (bytes and
// processor time), then keys, each to its character on the screen.
ViewRun viewRun(const Options& o) {
    ViewRun result;
    const fs::path dir = gameDirectory(o, "view", o.probe, "ECHO.MAP");
    Watched w(browserPlan(o, dir));
    if (!w.untilShown(pageShown, pageTimeoutNs))
        throw std::runtime_error("the browser showed no page");
    const std::int64_t pressed = nowNs();
    w.write("p");
    const std::int64_t shown = w.untilShown(probeFirstRow, gameTimeoutNs);
    if (!shown)
        throw std::runtime_error("the DOS view showed no frame of the probe");
    result.firstFrameMs = double(shown - pressed) / double(msNs);

    // Still: the view's processes over the idle time, once everything has settled.
    w.drain(500 * msNs);
    const auto viewer = childNamed(w.pid(), "mapbrowser-dosv");
    if (!viewer)
        throw std::runtime_error("no mapbrowser-dosview under the browser");
    const auto dosbox = childNamed(*viewer, "dosbox");
    const auto xvfb = childNamed(*viewer, "Xvfb");
    auto scheduled = [](std::optional<pid_t> pid) { return pid ? scheduledNs(*pid) : -1; };
    const std::array<std::int64_t, 3> before = {scheduled(viewer), scheduled(dosbox),
                                                scheduled(xvfb)};
    const std::size_t bytesBefore = w.bytes();
    const std::int64_t idleStart = nowNs();
    w.drain(std::int64_t(o.idleSeconds * 1e9));
    const std::int64_t idleNs = nowNs() - idleStart;
    result.stillBytesPerSecond = double(w.bytes() - bytesBefore) * 1e9 / double(idleNs);
    result.viewerPercent = percentOfCore(before[0], scheduled(viewer), idleNs);
    result.dosboxPercent = percentOfCore(before[1], scheduled(dosbox), idleNs);
    result.xvfbPercent = percentOfCore(before[2], scheduled(xvfb), idleNs);

    const std::size_t typingBytes = w.bytes();
    const std::int64_t typingStart = nowNs();
    for (int k = 0; k < o.keys; ++k) {
        const char key = k % 2 ? 'b' : 'a';
        const std::int64_t sent = nowNs();
        w.write(std::string(1, key));
        const std::int64_t arrived =
            w.until([&](const ScreenModel& s) { return s.rowText(echoRow).starts_with(key); },
                    pageTimeoutNs);
        if (!arrived)
            throw std::runtime_error("a key typed did not reach the probe's screen");
        result.keyMs.push_back(double(arrived - sent) / double(msNs));
        w.drain(keyQuietNs + (k % keyPhases) * dosboxFrameNs / keyPhases);
    }
    result.typingBytesPerSecond =
        double(w.bytes() - typingBytes) * 1e9 / double(nowNs() - typingStart);
    w.write(".");
    if (!w.untilShown(pageShown, gameTimeoutNs))
        throw std::runtime_error("the page did not come back after the probe");
    w.finish();
    return result;
}

struct DemoRun {
    double firstFrameMs = NAN;
    double bytesPerSecond = NAN;
};

// The demo game through the view: P to its screen, and the bytes of P and the first seconds.
DemoRun demoRun(const Options& o) {
    DemoRun result;
    const fs::path dir = gameDirectory(o, "demo", o.demo, "A.MAP");
    Watched w(browserPlan(o, dir));
    if (!w.untilShown(pageShown, pageTimeoutNs))
        throw std::runtime_error("the browser showed no page");
    const std::size_t bytesBefore = w.bytes();
    const std::int64_t pressed = nowNs();
    w.write("p");
    const std::int64_t shown = w.untilShown(demoShown, gameTimeoutNs);
    if (!shown)
        throw std::runtime_error("the DOS view showed no frame of the demo");
    result.firstFrameMs = double(shown - pressed) / double(msNs);
    w.drain(std::int64_t(o.idleSeconds * 1e9));
    result.bytesPerSecond = double(w.bytes() - bytesBefore) * 1e9 / double(nowNs() - pressed);
    w.write("x");
    if (!w.untilShown(pageShown, gameTimeoutNs))
        throw std::runtime_error("the page did not come back after the demo");
    w.finish();
    return result;
}

// An Xvfb of the driver's own, its framebuffer in a file, for DOSBox's window.
class XServer {
public:
    XServer(const Options& o, const fs::path& fbdir) {
        fs::create_directories(fbdir);
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> args = {o.xvfb, "-displayfd",  "3",         "-nolisten",
                                         "tcp",  "-noreset",    "-nocursor", "-screen",
                                         "0",    "1024x768x24", "-fbdir",    fbdir.string()};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int failed =
            posix_spawn(&pid_, o.xvfb.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        std::string number;
        const std::int64_t deadline = nowNs() + pageTimeoutNs;
        while (failed == 0 && number.find('\n') == std::string::npos && nowNs() < deadline) {
            pollfd in{ends[0], POLLIN, 0};
            if (poll(&in, 1, 100) <= 0)
                continue;
            char c[16];
            const ssize_t n = read(ends[0], c, sizeof c);
            if (n <= 0)
                break;
            number.append(c, std::size_t(n));
        }
        close(ends[0]);
        if (failed != 0 || number.find('\n') == std::string::npos)
            throw std::runtime_error("Xvfb did not start");
        display_ = ":" + number.substr(0, number.find('\n'));
        framebuffer_ = fbdir / "Xvfb_screen0";
    }
    ~XServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    const std::string& display() const { return display_; }
    const fs::path& framebuffer() const { return framebuffer_; }

private:
    pid_t pid_ = -1;
    std::string display_;
    fs::path framebuffer_;
};

std::uint32_t bigEndianField(const std::uint8_t* image, std::size_t field) {
    const std::uint8_t* p = image + 4 * field;
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Whether the probe's red cells are in the window: most of the pixels of their top row.
bool probeInFramebuffer(const std::uint8_t* image, std::size_t size) {
    const std::size_t pixels = bigEndianField(image, xwdHeaderSizeField) +
                               xwdColourEntryBytes * bigEndianField(image, xwdColourCountField);
    const std::size_t line = bigEndianField(image, xwdBytesPerLineField);
    const std::size_t y = std::size_t(redRow * cellHeight);
    int red = 0;
    for (int x = 0; x < redCells * cellWidth; ++x) {
        const std::size_t at = pixels + y * line + std::size_t(x) * 4;
        if (at + 3 > size)
            return false;
        red += image[at] == 0 && image[at + 1] == 0 && image[at + 2] == pcRed;
    }
    return red > redCells * cellWidth / 2;
}

// P to the probe's first frame in DOSBox's own window on the driver's X server.
double windowRun(const Options& o, const XServer& x) {
    const fs::path dir = gameDirectory(o, "window", o.probe, "TEXT.MAP");
    LaunchPlan plan = browserPlan(o, dir);
    plan.setVariables.push_back({"DISPLAY", x.display()});
    plan.setVariables.push_back({"MAPBROWSER_DOS_VIEW", "window"});
    plan.setVariables.push_back({"SDL_AUDIODRIVER", "dummy"});
    Watched w(plan);
    if (!w.untilShown(pageShown, pageTimeoutNs))
        throw std::runtime_error("the browser showed no page");
    const int fd = open(x.framebuffer().c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0)
        throw std::runtime_error("no framebuffer file " + x.framebuffer().string());
    void* mapped = mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (mapped == MAP_FAILED)
        throw std::runtime_error("the framebuffer cannot be mapped");
    const auto* image = static_cast<const std::uint8_t*>(mapped);
    const std::int64_t pressed = nowNs();
    w.write("p");
    std::int64_t shown = 0;
    while (!shown && nowNs() - pressed < gameTimeoutNs) {
        if (probeInFramebuffer(image, std::size_t(st.st_size)))
            shown = nowNs();
        else
            w.drain(framePollNs);
    }
    munmap(mapped, std::size_t(st.st_size));
    if (!shown)
        throw std::runtime_error("DOSBox's window never showed the probe");
    return double(shown - pressed) / double(msNs); // the process group ends with w
}

void row(const char* figure, double value, const char* goal = "", int decimals = 1) {
    std::printf("| %-48s | %9.*f | %-18s |\n", figure, decimals, value, goal);
}

std::string judged(double value, double limit, const char* text) {
    return std::string(text) + (value <= limit ? " (met)" : " (MISSED)");
}

int run(const Options& o) {
    std::vector<double> viewFrame, windowFrame, still, typing, viewer, dosbox, xvfb, keys,
        demoFrame, demoBytes;
    XServer x(o, fs::path(o.work) / "fb");
    for (int r = 0; r < o.runs; ++r) {
        const ViewRun v = viewRun(o);
        const double wf = windowRun(o, x);
        const DemoRun d = demoRun(o);
        viewFrame.push_back(v.firstFrameMs);
        windowFrame.push_back(wf);
        still.push_back(v.stillBytesPerSecond);
        typing.push_back(v.typingBytesPerSecond);
        viewer.push_back(v.viewerPercent);
        dosbox.push_back(v.dosboxPercent);
        xvfb.push_back(v.xvfbPercent);
        keys.insert(keys.end(), v.keyMs.begin(), v.keyMs.end());
        demoFrame.push_back(d.firstFrameMs);
        demoBytes.push_back(d.bytesPerSecond);
        if (o.verbose)
            std::fprintf(stderr,
                         "run %d: view %.0f ms, window %.0f ms, still %.0f B/s, viewer %.2f%%, "
                         "key median %.1f ms, demo %.0f ms %.0f B/s\n",
                         r + 1, v.firstFrameMs, wf, v.stillBytesPerSecond, v.viewerPercent,
                         median(v.keyMs), d.firstFrameMs, d.bytesPerSecond);
    }
    const double view = median(viewFrame), window = median(windowFrame);
    const double keyMedian = median(keys), stillBytes = median(still), idle = median(viewer);
    std::printf("The DOS view: medians of %d runs (%zu keys in all)\n\n", o.runs, keys.size());
    std::printf("| %-48s | %9s | %-18s |\n", "figure", "median", "goal");
    std::printf("|%s|%s|%s|\n", std::string(50, '-').c_str(),
                std::string(10, '-').append(":").c_str(), std::string(20, '-').c_str());
    row("P to the first readable frame, view, ms", view, judged(view, 1200, "<= 1200").c_str(), 0);
    row("  DOSBox in a window alone, ms", window, "", 0);
    row("  view - window, ms", view - window, judged(view - window, 400, "<= 400").c_str(), 0);
    row("  the demo game through the view, ms", median(demoFrame), "", 0);
    row("key to screen, ms", keyMedian, judged(keyMedian, 30, "<= 30").c_str());
    row("  95th percentile, ms", percentile(keys, 0.95));
    row("bytes to the terminal per second, still text", stillBytes,
        judged(stillBytes, 5120, "<= 5120").c_str(), 0);
    row("  while a key is typed every 150 ms", median(typing), "", 0);
    row("  the demo game, P and its first seconds", median(demoBytes),
        judged(median(demoBytes), 5120, "<= 5120").c_str(), 0);
    row("viewer's processor time when idle, % of a core", idle, judged(idle, 5, "<= 5").c_str(), 2);
    row("  DOSBox's, %", median(dosbox), "", 2);
    row("  Xvfb's, %", median(xvfb), "", 2);
    return 0;
}

} // namespace
} // namespace bench

int main(int argc, char** argv) {
    bench::Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--verbose") {
            o.verbose = true;
            continue;
        }
        if (i + 1 >= argc)
            return bench::usage();
        const std::string value = argv[++i];
        if (option == "--browser")
            o.browser = value;
        else if (option == "--viewer")
            o.viewer = value;
        else if (option == "--probe")
            o.probe = value;
        else if (option == "--demo")
            o.demo = value;
        else if (option == "--xvfb")
            o.xvfb = value;
        else if (option == "--work")
            o.work = value;
        else if (option == "--runs")
            o.runs = std::atoi(value.c_str());
        else if (option == "--keys")
            o.keys = std::atoi(value.c_str());
        else if (option == "--idle")
            o.idleSeconds = std::atof(value.c_str());
        else
            return bench::usage();
    }
    if (o.browser.empty() || o.viewer.empty() || o.probe.empty() || o.demo.empty() ||
        o.xvfb.empty() || o.work.empty() || o.runs < 1 || o.keys < 1)
        return bench::usage();
    try {
        return bench::run(o);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dosview_bench: %s\n", e.what());
        return 1;
    }
}
