/*
 * Runs programs under deadlines, owns a virtual X server, and classifies screenshot pixels by hue.
 * Both startProcess and run launch through forkExec; the first sends output to a log and leaves
 * the child to the caller, who ends it with endProcessGroup, while the second collects output
 * through a pipe and reaps the child itself. VirtualDisplay builds on the first pair, one call in
 * its constructor and the other in its destructor. On the picture side, readPpm yields an Image,
 * hueOf sorts its pixels into families, and boundingBox, shareOf and firstBand turn those into
 * boxes and shares.
 */
#include "x_session.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace x11 {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The result points into the strings of `texts`, so that vector must outlive it and stay
// unchanged. The closing null pointer is how execve finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (std::string& t : texts)
        result.push_back(t.data());
    result.push_back(nullptr);
    return result;
}

// Forks and runs argv with env; the child's standard output and error go to `outputFd`, its
// standard input comes from /dev/null, and `passFd` (when not -1) becomes its descriptor 3.
pid_t forkExec(std::vector<std::string> argv, std::vector<std::string> env,
               const std::string& workDir, int outputFd, int passFd) {
    // Both arrays are built before the fork, because building them allocates memory and the child
    // may not do that before execve.
    std::vector<char*> argp = pointers(argv);
    std::vector<char*> envp = pointers(env);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed: " + std::string(std::strerror(errno)));
    if (pid > 0)
        return pid;
    // The child: only async-signal-safe calls from here on.
    ::setpgid(0, 0);
    // Out of the way first: with a standard descriptor closed, these may be any of 0 to 3.
    const int output = ::fcntl(outputFd, F_DUPFD_CLOEXEC, 10);
    // F_DUPFD_CLOEXEC picks a free number from 10 up, so the dup2 calls onto 0 to 3 cannot
    // overwrite these copies. The duplicates on 1, 2 and 3 lose close-on-exec and survive execve,
    // while the high copies close there.
    const int pass = passFd >= 0 ? ::fcntl(passFd, F_DUPFD_CLOEXEC, 10) : -1;
    const int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Failed preparation ends the child with 126 and a failed execve with 127; the parent sees
    // either as an ordinary exit status.
    if (output < 0 || null < 0 || ::dup2(null, 0) < 0 || ::dup2(output, 1) < 0 ||
        ::dup2(output, 2) < 0)
        ::_exit(126);
    if (passFd >= 0 && (pass < 0 || ::dup2(pass, 3) < 0))
        ::_exit(126);
    // An ignored signal stays ignored across execve, and so does a blocked one, so both are reset;
    // otherwise a SIGTERM ignored or blocked by the test runner would have no effect on the child.
    // The call fails for SIGKILL and SIGSTOP, which needs no handling.
    for (int s = 1; s < NSIG; ++s)
        ::signal(s, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!workDir.empty() && ::chdir(workDir.c_str()) != 0)
        ::_exit(126);
    ::execve(argp[0], argp.data(), envp.data());
    ::_exit(127);
}

// Waits for the child to end until the deadline; its status (128 + n after signal n), or
// nullopt when it is still running.
std::optional<int> waitForChild(pid_t pid, std::chrono::milliseconds deadline) {
    std::optional<int> result;
    pollUntil(
        [&] {
            int status = 0;
            const pid_t r = ::waitpid(pid, &status, WNOHANG);
            // Exit code 3 gives 3, and death by SIGKILL (9) gives 137. An interrupted call leaves
            // the result empty for another try; another error, such as a child already reaped,
            // gives -1 instead of waiting out the deadline.
            if (r == pid)
                result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            else if (r < 0 && errno != EINTR)
                result = -1;
            return result.has_value();
        },
        deadline);
    return result;
}

} // namespace

std::string findProgram(std::string_view name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        if (dir.empty())
            continue;
        const fs::path candidate = fs::path(dir) / name;
        // The execute bit on a directory means it may be searched, so access alone would accept a
        // directory of that name.
        if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate))
            return candidate.string();
    }
    return "";
}

pid_t startProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   const fs::path& workDir, const fs::path& log, int passFd) {
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (out < 0)
        throw std::runtime_error("cannot open " + log.string());
    // The group is set in the child and again here, whichever comes first, so a caller can signal
    // -pid as soon as this returns.
    const pid_t pid = forkExec(argv, env, workDir.string(), out, passFd);
    ::close(out);
    ::setpgid(pid, pid);
    return pid;
}

// The leader's end is seen without reaping it (WNOWAIT), so that its zombie keeps the group's
// number its own while what it left behind in its group is killed; then it is reaped.
void endProcessGroup(pid_t leader, std::chrono::milliseconds grace) {
    // Negated, 0 would signal the caller's own group and -1 would signal process 1.
    if (leader <= 0)
        return;
    const auto ended = [leader](std::chrono::milliseconds deadline) {
        return pollUntil(
            [&] {
                // With WNOHANG, a leader still running leaves si_pid at 0. A failing waitid counts
                // as ended, since there is then no child to wait for.
                siginfo_t info{};
                return ::waitid(P_PID, id_t(leader), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
                       info.si_pid == leader;
            },
            deadline);
    };
    ::kill(-leader, SIGTERM);
    if (!ended(grace)) {
        ::kill(-leader, SIGKILL);
        ended(5s);
    }
    ::kill(-leader, SIGKILL); // what the leader left behind in its group
    waitForChild(leader, 5s);
}

bool childRunning(pid_t pid) {
    int status = 0;
    // Zero means still running. Once this has returned false the child is reaped and its exit
    // status is gone.
    return ::waitpid(pid, &status, WNOHANG) == 0;
}

RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
              std::chrono::milliseconds deadline) {
    RunResult result;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    // The parent's write end is closed right after the fork; left open, it would keep read from
    // ever reporting the end of the output.
    const pid_t pid = forkExec(argv, env, "", ends[1], -1);
    ::close(ends[1]);
    const auto end = Clock::now() + deadline;
    for (;;) {
        // The time left is worked out anew each round, so neither interruptions nor steady output
        // can stretch the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{ends[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[4096];
        const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the program and whatever it started have closed their output
        result.output.append(buffer, std::size_t(n));
    }
    ::close(ends[0]);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    // Output can close shortly before the program exits, so at least 50 ms are allowed even when
    // the deadline is used up.
    result.status = waitForChild(pid, std::max(left, std::chrono::milliseconds(50)));
    // The status of the killed program is dropped, so `status` stays empty and marks the timeout.
    if (!result.status) {
        ::kill(-pid, SIGKILL);
        waitForChild(pid, 5s);
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// The virtual display

VirtualDisplay::VirtualDisplay(const std::string& xvfb, const fs::path& log) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe2 failed");
    std::vector<std::string> env;
    if (const char* path = std::getenv("PATH"))
        env.push_back(std::string("PATH=") + path);
    // Xvfb writes the number of the display it took to descriptor 3 once it takes clients.
    pid_ = startProcess(
        {xvfb, "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
        env, "/", log, ends[1]);
    ::close(ends[1]);
    std::string number;
    pollUntil(
        [&] {
            // The zero timeout makes each check return at once and leaves the waiting to
            // pollUntil. The number may come in pieces; the newline shows that it is complete.
            pollfd p{ends[0], POLLIN, 0};
            if (::poll(&p, 1, 0) > 0) {
                char buffer[32];
                const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
                if (n <= 0)
                    return true; // Xvfb ended
                number.append(buffer, std::size_t(n));
            }
            return number.find('\n') != std::string::npos;
        },
        15s);
    ::close(ends[0]);
    // The destructor does not run when a constructor throws, so the server is ended here. On
    // success "99\n" becomes ":99".
    if (number.find('\n') == std::string::npos) {
        endProcessGroup(pid_);
        throw std::runtime_error("Xvfb did not start; its output is in " + log.string());
    }
    name_ = ":" + number.substr(0, number.find('\n'));
}

VirtualDisplay::~VirtualDisplay() {
    endProcessGroup(pid_);
}

// ---------------------------------------------------------------------------------------------
// Pictures

std::optional<Image> readPpm(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    in >> magic;
    if (magic != "P6")
        return std::nullopt;
    int numbers[3] = {0, 0, 0};
    for (int& n : numbers) {
        in >> std::ws;
        // Comment lines may stand before each of the three numbers, several in a row.
        while (in.peek() == '#') { // a comment line
            std::string ignored;
            std::getline(in, ignored);
            in >> std::ws;
        }
        in >> n;
    }
    if (!in || numbers[0] <= 0 || numbers[1] <= 0 || numbers[2] != 255)
        return std::nullopt;
    // Exactly one byte is skipped: the first pixel byte may itself have the value of a blank, and
    // skipping whitespace would swallow it.
    in.get(); // the one blank after the header
    Image image;
    image.width = numbers[0];
    image.height = numbers[1];
    image.rgb.resize(std::size_t(image.width) * std::size_t(image.height) * 3);
    in.read(reinterpret_cast<char*>(image.rgb.data()), std::streamsize(image.rgb.size()));
    // A file with fewer pixel bytes than the header promises fails here.
    if (!in)
        return std::nullopt;
    return image;
}

Hue hueOf(const std::uint8_t* rgb) {
    const int r = rgb[0], g = rgb[1], b = rgb[2];
    // The spread must be at least half the brightest channel: 200,120,120 has 80 * 2 = 160 < 200
    // and is Other, while 200,90,90 has 220 and counts as coloured.
    const int high = std::max({r, g, b});
    const int low = std::min({r, g, b});
    // Dark, or grey to white (text, anti-aliased glyph edges): no colour of the three.
    if (high < 80 || (high - low) * 2 < high)
        return Hue::Other;
    double hue = 0;
    // At least 40 after the test above, so the divisions never meet zero.
    const double span = high - low;
    if (high == r)
        hue = 60.0 * ((g - b) / span);
    else if (high == g)
        hue = 60.0 * ((b - r) / span + 2);
    else
        hue = 60.0 * ((r - g) / span + 4);
    // 205,0,205 gives 60 * -1 = -60, which becomes 300: Magenta.
    if (hue < 0)
        hue += 360;
    // The gaps between the ranges, 330 to 340 and 260 to 270, fall to Other, so a borderline shade
    // counts for neither neighbour.
    if (hue < 20 || hue >= 340)
        return Hue::Red;
    if (hue >= 270 && hue < 330)
        return Hue::Magenta;
    if (hue >= 210 && hue < 260)
        return Hue::Blue;
    return Hue::Other;
}

std::string_view hueName(Hue hue) {
    switch (hue) {
    case Hue::Red:
        return "red";
    case Hue::Magenta:
        return "magenta";
    case Hue::Blue:
        return "blue";
    case Hue::Other:
        break;
    }
    return "other";
}

std::string describe(const Box& box) {
    // Prints inclusive ends: left 0 and right 80 read "x 0..79".
    return "x " + std::to_string(box.left) + ".." + std::to_string(box.right - 1) + ", y " +
           std::to_string(box.top) + ".." + std::to_string(box.bottom - 1);
}

namespace {

// Left and top are clamped first because they are the lower limits for right and bottom. A box
// wholly outside becomes empty: on a width of 1280, 1500..1600 turns into 1280..1280.
Box clipped(const Image& image, Box box) {
    box.left = std::clamp(box.left, 0, image.width);
    box.right = std::clamp(box.right, box.left, image.width);
    box.top = std::clamp(box.top, 0, image.height);
    box.bottom = std::clamp(box.bottom, box.top, image.height);
    return box;
}

} // namespace

std::optional<Box> boundingBox(const Image& image, Hue hue, Box within) {
    within = clipped(image, within);
    std::optional<Box> found;
    for (int y = within.top; y < within.bottom; ++y)
        for (int x = within.left; x < within.right; ++x) {
            if (hueOf(image.at(x, y)) != hue)
                continue;
            if (!found) {
                found = Box{x, y, x + 1, y + 1};
                continue;
            }
            found->left = std::min(found->left, x);
            found->right = std::max(found->right, x + 1);
            found->top = std::min(found->top, y);
            found->bottom = std::max(found->bottom, y + 1);
        }
    return found;
}

std::optional<Box> firstBand(const Image& image, Hue hue) {
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height && bottom < 0; ++y) {
        // Half a row is enough, so glyphs drawn over the background do not break the band.
        const bool mostly = shareOf(image, hue, Box{0, y, image.width, y + 1}) >= 0.5;
        if (mostly && top < 0)
            top = y;
        // The first row below half after the start is the exclusive end: rows 10 to 25 give top 10
        // and bottom 26. Setting it also stops the loop.
        if (!mostly && top >= 0)
            bottom = y;
    }
    if (top < 0)
        return std::nullopt;
    // The band runs to the last row of the picture.
    if (bottom < 0)
        bottom = image.height;
    return boundingBox(image, hue, Box{0, top, image.width, bottom});
}

double shareOf(const Image& image, Hue hue, Box box) {
    box = clipped(image, box);
    long all = 0, matching = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) {
            ++all;
            matching += hueOf(image.at(x, y)) == hue;
        }
    // An empty box has share 0, which also keeps the division from meeting zero.
    return all == 0 ? 0.0 : double(matching) / double(all);
}

std::string meanColour(const Image& image, Box box) {
    box = clipped(image, box);
    long sum[3] = {0, 0, 0};
    long all = 0;
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) {
            for (int c = 0; c < 3; ++c)
                sum[c] += image.at(x, y)[c];
            ++all;
        }
    if (all == 0)
        return "(no pixels)";
    // Room for '#', six digits and the closing null; each mean is at most 255, so two digits are
    // enough. The division drops fractions.
    char text[8];
    std::snprintf(text, sizeof text, "#%02lx%02lx%02lx", sum[0] / all, sum[1] / all, sum[2] / all);
    return text;
}

} // namespace x11
