// A DOS game's picture through the DOS view to a terminal of the kitty graphics protocol, checked
// by the bytes sent: the browser on a pseudo-terminal of the test's own, which says it is a kitty
// window (KITTY_WINDOW_ID) and answers the view's graphics query with OK, as kitty does. The game
// is the tests' DOS probe (tests/dos/view_probe.asm) in mode 13h: four quarters of the PC's red,
// green, blue and white. The image the view sends is decoded (base64, zlib) and its pixels
// checked; once the game ends, the image is deleted.
#include "dosbox_helpers.h"
#include "harness.h"
#include "missing_tool.h"
#include "poll_until.h"
#include "pty_launch.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#if __has_include(<zlib.h>)
#include <zlib.h>
#define MAPBROWSER_TEST_ZLIB 1
#endif

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto gameDeadline = 40s;

// The browser on a pseudo-terminal whose every byte of output is kept; the cursor position
// report is answered as a terminal would.
class KittyTerminal {
public:
    KittyTerminal(const TestDir& dir, const TestDir& home) {
        ptylaunch::Plan plan;
        plan.argv = {MAPBROWSER_BINARY};
        const char* path = std::getenv("PATH");
        plan.environment = {"PATH=" + std::string(path ? path : "/usr/bin:/bin"),
                            "HOME=" + home.path().string(),
                            "TERM=xterm-256color",
                            "LANG=C.UTF-8",
                            "KITTY_WINDOW_ID=1",
                            std::string("MAPBROWSER_DOSVIEW=") + MAPBROWSER_DOSVIEW_BINARY};
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = std::getenv(name))
                plan.environment.push_back(std::string(name) + "=" + value);
        plan.directory = dir.path().string();
        child_ = ptylaunch::launch(plan);
    }
    ~KittyTerminal() {
        if (::testing::Test::HasFailure())
            std::cerr << "The last bytes sent to the terminal:\n"
                      << printable(
                             output_.substr(output_.size() > 2000 ? output_.size() - 2000 : 0))
                      << "\n";
        if (child_.pid > 0) {
            ::kill(-child_.pid, SIGKILL);
            ::waitpid(child_.pid, nullptr, 0);
        }
        if (child_.master >= 0)
            ::close(child_.master);
    }
    KittyTerminal(const KittyTerminal&) = delete;
    KittyTerminal& operator=(const KittyTerminal&) = delete;

    void write(std::string_view bytes) const {
        while (!bytes.empty()) {
            const ssize_t n = ::write(child_.master, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            bytes.remove_prefix(std::size_t(n));
        }
    }
    // Reads until the condition on all output so far holds; false at the deadline.
    bool until(const std::function<bool(const std::string&)>& condition,
               std::chrono::milliseconds deadline) {
        const auto end = Clock::now() + deadline;
        while (!condition(output_)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd in{child_.master, POLLIN, 0};
            if (::poll(&in, 1, int(std::min<long>(left.count(), 100))) <= 0)
                continue;
            char bytes[65536];
            const ssize_t n = ::read(child_.master, bytes, sizeof bytes);
            if (n <= 0)
                return false;
            const std::size_t before = output_.size();
            output_.append(bytes, std::size_t(n));
            // The cursor position report, which the browser asks for after a game.
            for (std::size_t at = output_.find("\x1b[6n", before >= 3 ? before - 3 : 0);
                 at != std::string::npos; at = output_.find("\x1b[6n", at + 1))
                write("\x1b[1;1R");
        }
        return true;
    }
    const std::string& output() const { return output_; }

private:
    static std::string printable(const std::string& bytes) {
        std::string out;
        for (unsigned char c : bytes)
            out += c == 0x1b ? std::string("\\e")
                   : c < 32  ? "^" + std::string(1, char(c + 64))
                             : std::string(1, char(c));
        return out;
    }
    ptylaunch::Child child_;
    std::string output_;
};

std::optional<std::string> missingTool() {
    if (programOnPath("dosbox").empty())
        return "DOSBox is not on PATH (Debian: apt-get install dosbox)";
    if (programOnPath("Xvfb").empty())
        return "Xvfb is not on PATH (Debian: apt-get install xvfb)";
    for (const std::string program : {MAPBROWSER_DOSVIEW_BINARY, MAPBROWSER_DOS_VIEW_PROBE})
        if (program.empty() || !fs::exists(program))
            return "mapbrowser-dosview or the DOS probe was not built (libx11-dev, libxtst-dev, "
                   "libxdamage-dev, "
                   "zlib1g-dev, nasm)";
#ifndef MAPBROWSER_TEST_ZLIB
    return "zlib's header is missing (Debian: apt-get install zlib1g-dev)";
#else
    return std::nullopt;
#endif
}

std::string base64Decoded(std::string_view text) {
    std::string out;
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
        int digit = -1;
        if (c >= 'A' && c <= 'Z')
            digit = c - 'A';
        else if (c >= 'a' && c <= 'z')
            digit = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            digit = c - '0' + 52;
        else if (c == '+')
            digit = 62;
        else if (c == '/')
            digit = 63;
        if (digit < 0)
            continue; // '=' and anything else
        value = (value << 6) | unsigned(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += char((value >> bits) & 0xFF);
        }
    }
    return out;
}

// One image of the kitty protocol sent as a=T: its keys (from the first chunk) and its payload
// (all chunks). Nothing when the output holds no whole one.
struct KittyImage {
    std::map<std::string, std::string> keys;
    std::string payload;
};

std::optional<KittyImage> imageAt(const std::string& output, std::size_t at) {
    KittyImage image;
    for (bool first = true;; first = false) {
        if (output.compare(at, 3, "\x1b_G") != 0)
            return std::nullopt;
        const std::size_t semicolon = output.find(';', at);
        const std::size_t end = output.find("\x1b\\", at);
        if (semicolon == std::string::npos || end == std::string::npos || semicolon > end)
            return std::nullopt;
        const std::string control = output.substr(at + 3, semicolon - at - 3);
        bool more = false;
        for (std::size_t from = 0; from <= control.size();) {
            const std::size_t comma = std::min(control.find(',', from), control.size());
            const std::string pair = control.substr(from, comma - from);
            const std::size_t equals = pair.find('=');
            if (equals != std::string::npos) {
                const std::string key = pair.substr(0, equals), value = pair.substr(equals + 1);
                if (first)
                    image.keys[key] = value;
                if (key == "m")
                    more = value == "1";
            }
            from = comma + 1;
        }
        image.payload += output.substr(semicolon + 1, end - semicolon - 1);
        at = end + 2;
        if (!more)
            return image;
    }
}

// The images sent whole so far, in order.
std::vector<KittyImage> imagesIn(const std::string& output) {
    std::vector<KittyImage> images;
    for (std::size_t at = output.find("\x1b_Ga=T"); at != std::string::npos;
         at = output.find("\x1b_Ga=T", at + 1))
        if (auto image = imageAt(output, at))
            images.push_back(std::move(*image));
    return images;
}

struct Quarter {
    const char* name;
    double x, y; // the quarter's centre, as a share of the picture's width and height
    std::array<unsigned char, 3> rgb;
};
constexpr std::array<Quarter, 4> quarters = {{{"red", 0.25, 0.25, {0xAA, 0, 0}},
                                              {"green", 0.75, 0.25, {0, 0xAA, 0}},
                                              {"blue", 0.25, 0.75, {0, 0, 0xAA}},
                                              {"white", 0.75, 0.75, {0xFF, 0xFF, 0xFF}}}};

// What is wrong with an image as the probe's picture; empty when nothing is.
std::string faultsOf(KittyImage image, const std::string& id) {
    if (image.keys["f"] != "24" || image.keys["o"] != "z" || image.keys["i"] != id)
        return "keys f=" + image.keys["f"] + " o=" + image.keys["o"] + " i=" + image.keys["i"];
    const int width = std::atoi(image.keys["s"].c_str());
    const int height = std::atoi(image.keys["v"].c_str());
    if (width <= 0 || height <= 0)
        return "a size of " + image.keys["s"] + " x " + image.keys["v"];
    const std::string compressed = base64Decoded(image.payload);
    std::string pixels(std::size_t(width) * std::size_t(height) * 3, '\0');
    uLongf size = uLongf(pixels.size());
    if (::uncompress(reinterpret_cast<Bytef*>(pixels.data()), &size,
                     reinterpret_cast<const Bytef*>(compressed.data()),
                     uLong(compressed.size())) != Z_OK ||
        size != pixels.size())
        return "a payload that is not zlib of " + std::to_string(pixels.size()) + " bytes";
    std::string faults;
    for (const Quarter& q : quarters) {
        const int x = int(q.x * width), y = int(q.y * height);
        const std::size_t p = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
        for (std::size_t c = 0; c < 3; ++c)
            if (static_cast<unsigned char>(pixels[p + c]) != q.rgb[c]) {
                faults += std::string(q.name) + " quarter wrong at " + std::to_string(x) + "," +
                          std::to_string(y) + "; ";
                break;
            }
    }
    return faults;
}

TEST(DosViewKitty, APictureGoesAsOneImageOfItsPixelsAndIsDeletedAfter) {
    if (auto missing = missingTool())
        FAIL_IN_CI_ELSE_SKIP(*missing);
#ifdef MAPBROWSER_TEST_ZLIB
    TestDir dir, home;
    dir.write("PICTURE.MAP", "map");
    fs::copy_file(MAPBROWSER_DOS_VIEW_PROBE, dir.file("ZORVEL.COM"));
    KittyTerminal t(dir, home);
    ASSERT_TRUE(pollUntil([&] { return dir.exists("dirlist.kvq"); }, 10s));
    ASSERT_TRUE(t.until(
        [](const std::string& o) { return o.find("Page: 1 / 1") != std::string::npos; }, 10s));
    t.write("p");
    // The view asks whether the terminal takes images, then for the cell size and the device
    // attributes; the answers come in that order, as kitty sends them (no sixel).
    const std::string query = "\x1b_Gi=";
    ASSERT_TRUE(t.until(
        [&](const std::string& o) {
            const auto at = o.find(query);
            return at != std::string::npos && o.find("a=q", at) != std::string::npos &&
                   o.find("\x1b[c", at) != std::string::npos;
        },
        gameDeadline))
        << "the view did not ask whether the terminal takes images";
    const std::size_t at = t.output().find(query) + query.size();
    const std::string id = t.output().substr(at, t.output().find_first_of(",;", at) - at);
    t.write("\x1b_Gi=" + id + ";OK\x1b\\\x1b[6;16;8t\x1b[?62;22c");

    ASSERT_TRUE(pollUntil([&] { return dir.exists("READY.TXT"); }, gameDeadline));
    // The picture's first frames may come before the probe has drawn: the last image sent is
    // looked at until it is the probe's.
    std::string faults = "no image was sent";
    EXPECT_TRUE(t.until(
        [&](const std::string& o) {
            const auto images = imagesIn(o);
            if (!images.empty())
                faults = faultsOf(images.back(), id);
            return faults.empty();
        },
        gameDeadline))
        << "the last image sent: " << faults;

    // A key ends the game: the image is deleted and the page comes back.
    const std::size_t sent = t.output().size();
    t.write("x");
    EXPECT_TRUE(t.until(
        [&](const std::string& o) {
            return o.find("\x1b_Ga=d", sent) != std::string::npos &&
                   o.find("Page: 1 / 1", sent) != std::string::npos;
        },
        gameDeadline))
        << "the image was not deleted, or the page did not come back";
#endif
}

} // namespace
} // namespace e2e
