// A DOS game's picture through the DOS view in a real terminal that draws sixel images: xterm as
// a VT340 on Xvfb, the browser in it with MAPBROWSER_DOS_VIEW=terminal, the real DOSBox in the
// view's own Xvfb. The game is the tests' DOS probe (tests/dos/view_probe.asm) in mode 13h: four
// quarters of the PC's red, green, blue and white. A sixel image shows the PC's exact colours
// (AA0000 red); cells coloured by the palette would show xterm's own (CD0000), so the screenshot
// tells the two apart.
#include "harness.h"
#include "missing_tool.h"
#include "poll_until.h"
#include "x_session.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto gameDeadline = 40s;
constexpr std::string_view windowClass = "mapbrowser-sixel-test";
// How far a screenshot's channel may be from the PC's colour.
constexpr int channelSlack = 8;

struct Quarter {
    const char* name;
    double x, y; // the quarter's centre, as a share of the window's width and height
    std::array<int, 3> rgb;
};
// The picture fills the window but for its last row of cells, which the view leaves free.
constexpr std::array<Quarter, 4> quarters = {{{"red", 0.25, 0.25, {0xAA, 0, 0}},
                                              {"green", 0.75, 0.25, {0, 0xAA, 0}},
                                              {"blue", 0.25, 0.70, {0, 0, 0xAA}},
                                              {"white", 0.75, 0.70, {0xFF, 0xFF, 0xFF}}}};

std::optional<std::string> missingTool(std::vector<std::string>& paths) {
    for (const char* name : {"Xvfb", "xterm", "xdotool", "import", "dosbox"}) {
        paths.push_back(x11::findProgram(name));
        if (paths.back().empty())
            return std::string(name) +
                   " is not on PATH (Debian: xvfb, xterm, xdotool, imagemagick, dosbox)";
    }
    for (const std::string program : {MAPBROWSER_DOSVIEW_BINARY, MAPBROWSER_DOS_VIEW_PROBE})
        if (program.empty() || !fs::exists(program))
            return "mapbrowser-dosview or the DOS probe was not built (libx11-dev, libxtst-dev, "
                   "libxdamage-dev, nasm)";
    return std::nullopt;
}

std::string colourText(const std::uint8_t* p) {
    std::ostringstream out;
    out << std::hex << int(p[0]) << ',' << int(p[1]) << ',' << int(p[2]);
    return out.str();
}

// Whether the screenshot shows each quarter in the PC's exact colour; what it shows instead.
::testing::AssertionResult showsExactQuarters(const x11::Image& image) {
    std::string shown;
    bool all = true;
    for (const auto& q : quarters) {
        const std::uint8_t* p = image.at(int(q.x * image.width), int(q.y * image.height));
        bool near = true;
        for (std::size_t c = 0; c < 3; ++c)
            near = near && std::abs(int(p[c]) - q.rgb[c]) <= channelSlack;
        all = all && near;
        shown += std::string(q.name) + "=" + colourText(p) + " ";
    }
    if (all)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the quarters show " << shown;
}

TEST(DosViewSixel, XtermAsAVt340DrawsThePictureInItsExactColours) {
    std::vector<std::string> tools;
    if (auto missing = missingTool(tools))
        FAIL_IN_CI_ELSE_SKIP(*missing);
    const std::string xvfb = tools[0], xterm = tools[1], xdotool = tools[2], import = tools[3];
    e2e::TestDir work, maps;
    fs::create_directory(work.file("home"));
    maps.write("PICTURE.MAP", "map");
    fs::copy_file(MAPBROWSER_DOS_VIEW_PROBE, maps.file("ZORVEL.COM"));
    auto display = std::make_unique<x11::VirtualDisplay>(xvfb, work.file("xvfb.log"));
    std::vector<std::string> env = {"HOME=" + work.file("home").string(),
                                    "DISPLAY=" + display->name(), "LANG=C.UTF-8", "SHELL=/bin/sh"};
    for (const char* name : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    // The view draws in the terminal although there is a display; it finds the window's cell
    // size with CSI 16 t, which xterm answers only with allowWindowOps.
    const fs::path wrapper = work.file("run-browser");
    std::ofstream(wrapper) << "#!/bin/sh\ncd '" << maps.path().string()
                           << "' || exit 126\nMAPBROWSER_DOS_VIEW=terminal MAPBROWSER_DOSVIEW='"
                           << MAPBROWSER_DOSVIEW_BINARY << "' exec '" << MAPBROWSER_BINARY << "'\n";
    fs::permissions(wrapper, fs::perms::owner_all, fs::perm_options::add);
    const pid_t terminal = x11::startProcess(
        {xterm, "-name", std::string(windowClass), "-ti", "vt340", "-tn", "xterm-256color", "-xrm",
         "XTerm*allowWindowOps: true", "-geometry", "80x25", "-e", wrapper.string()},
        env, work.path(), work.file("terminal.log"));
    struct EndTerminal {
        pid_t pid;
        ~EndTerminal() { x11::endProcessGroup(pid); }
    } endTerminal{terminal};

    std::string window;
    ASSERT_TRUE(pollUntil(
        [&] {
            const auto r = x11::run(
                {xdotool, "search", "--onlyvisible", "--classname", std::string(windowClass)}, env,
                5s);
            std::istringstream ids(r.output);
            return r.ok() && (ids >> window) && !window.empty();
        },
        20s))
        << "no xterm window";
    ASSERT_TRUE(pollUntil([&] { return maps.exists("dirlist.kvq"); }, 20s)) << "no page";
    ASSERT_TRUE(x11::run({xdotool, "windowfocus", "--sync", window, "key", "p"}, env, 10s).ok());
    ASSERT_TRUE(pollUntil([&] { return maps.exists("READY.TXT"); }, gameDeadline))
        << "the game did not start";

    const fs::path shot = work.file("screenshot.ppm");
    ::testing::AssertionResult last = ::testing::AssertionFailure() << "no screenshot";
    pollUntil(
        [&] {
            const auto r = x11::run(
                {import, "-window", window, "-depth", "8", "ppm:" + shot.string()}, env, 10s);
            const auto image = r.ok() ? x11::readPpm(shot) : std::nullopt;
            last = image ? showsExactQuarters(*image)
                         : ::testing::AssertionFailure() << "import failed: " << r.output;
            return bool(last);
        },
        gameDeadline);
    EXPECT_TRUE(last);
    if (!last) {
        const fs::path kept = fs::temp_directory_path() / "mapbrowser-sixel-failure.ppm";
        std::error_code ignored;
        fs::copy_file(shot, kept, fs::copy_options::overwrite_existing, ignored);
        std::cerr << "The screenshot is kept as " << kept.string() << "\n";
    }
    // A key ends the probe, and the page comes back: the list file is still the browser's.
    ASSERT_TRUE(x11::run({xdotool, "windowfocus", "--sync", window, "key", "x"}, env, 10s).ok());
    EXPECT_TRUE(pollUntil(
        [&] {
            const auto r = x11::run(
                {import, "-window", window, "-depth", "8", "ppm:" + shot.string()}, env, 10s);
            const auto image = r.ok() ? x11::readPpm(shot) : std::nullopt;
            return image && !showsExactQuarters(*image);
        },
        gameDeadline))
        << "the picture stayed after the game";
}

} // namespace
