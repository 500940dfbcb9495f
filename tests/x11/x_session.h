// What the tests in real terminal emulators need around them: programs started and ended with
// deadlines, a virtual X display (Xvfb), and screenshots read back as pixels. Every wait is a
// poll with a deadline.
#pragma once

#include "poll_until.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace x11 {

using namespace std::chrono_literals;

// The full path of a program on PATH, or empty when there is none.
std::string findProgram(std::string_view name);

// Starts argv[0] (a full path) in a process group of its own, in `workDir`, with exactly the
// variables of `env`, standard input from /dev/null and its output appended to `log`. When
// `passFd` is given, the child has it as descriptor 3. Throws when it cannot be started.
pid_t startProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const std::filesystem::path& workDir, const std::filesystem::path& log,
                   int passFd = -1);
// Ends the process group of `leader`: SIGTERM, then SIGKILL when the leader is still there
// after `grace`, and reaps the leader.
void endProcessGroup(pid_t leader, std::chrono::milliseconds grace = 2s);
// True while the child `pid` has not ended (it is reaped when it has).
bool childRunning(pid_t pid);

struct RunResult {
    std::optional<int> status; // nullopt: killed at the deadline
    std::string output;        // standard output and standard error
    bool ok() const { return status == 0; }
};
// Runs a program to its end, or kills it at the deadline.
RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
              std::chrono::milliseconds deadline = 10s);

// An X server of its own (Xvfb) on the first free display, for as long as the object lives.
class VirtualDisplay {
public:
    // Throws when Xvfb cannot be started or does not name its display within the deadline.
    VirtualDisplay(const std::string& xvfb, const std::filesystem::path& log);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    const std::string& name() const { return name_; } // ":N"

private:
    pid_t pid_ = -1;
    std::string name_;
};

// An RGB picture, 8 bits a channel.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* at(int x, int y) const {
        return &rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
    }
};
// Reads a binary PPM (P6, maximum 255); nullopt when the file is not one.
std::optional<Image> readPpm(const std::filesystem::path& path);

// The colour families the browser's screen is checked for, by hue: a terminal's palette has
// its own shades of them.
enum class Hue { Other, Red, Magenta, Blue };
Hue hueOf(const std::uint8_t* rgb);
std::string_view hueName(Hue hue);

// A rectangle of pixels, right and bottom exclusive.
struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};
std::string describe(const Box& box);
// The smallest box around the pixels of `hue` within `within`; nullopt when there are none.
std::optional<Box> boundingBox(const Image& image, Hue hue, Box within);
// The first band of pixel rows, from the top, in which at least half of the pixels are of
// `hue`: a row of character cells with that background. Its box spans the band's pixels of
// `hue` from the leftmost to the rightmost; nullopt when there is no such band.
std::optional<Box> firstBand(const Image& image, Hue hue);
// The share of the pixels in `box` that are of `hue`, 0 to 1.
double shareOf(const Image& image, Hue hue, Box box);
// The mean colour of the box, as "#rrggbb", for messages.
std::string meanColour(const Image& image, Box box);

} // namespace x11
