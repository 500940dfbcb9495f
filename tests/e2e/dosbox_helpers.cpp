/*
 * Finds programs on PATH, runs a program while collecting its standard output, and lists processes
 * from /proc. The version query joins the first two: the path found becomes the program to run,
 * and its output is searched for the version. Failures come back as empty results, so callers test
 * the value returned.
 */
#include "dosbox_helpers.h"

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

namespace {
using Clock = std::chrono::steady_clock;
constexpr auto toolDeadline = std::chrono::seconds(10);
} // namespace

std::string programOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        auto colon = rest.find(':');
        std::string directory(rest.substr(0, colon));
        // With "/usr/bin:/bin" the first pass leaves "/bin"; the last entry has no colon and
        // leaves nothing, which ends the loop.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (!directory.empty() && ::access((directory + "/" + name).c_str(), X_OK) == 0)
            return directory + "/" + name;
    }
    return {};
}

// Runs a program to its end with exactly the environment given and returns its standard
// output; nothing when it cannot start, fails, or outlasts the deadline.
std::optional<std::string> runTool(const std::vector<std::string>& argv,
                                   const std::vector<std::string>& env) {
    int ends[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy made on descriptor 1 does not
    // inherit the flag and stays open there.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    std::vector<char*> args, envp;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // Both arrays must end in a null pointer, and they only borrow the strings of argv and env.
    args.push_back(nullptr);
    for (const auto& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t child = 0;
    const int failed =
        ::posix_spawn(&child, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
    // The parent's write end is closed before reading: while it stayed open, read would never
    // report end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    std::string out;
    const auto end = Clock::now() + toolDeadline;
    while (failed == 0 && Clock::now() < end) {
        pollfd in{ends[0], POLLIN, 0};
        // Waiting at most 100 ms at a time lets the loop check the deadline even when the child
        // prints nothing.
        if (::poll(&in, 1, 100) <= 0)
            continue;
        char bytes[4096];
        const ssize_t got = ::read(ends[0], bytes, sizeof bytes);
        if (got <= 0)
            break;
        out.append(bytes, std::size_t(got));
    }
    ::close(ends[0]);
    if (failed != 0)
        return std::nullopt;
    int status = 0;
    if (Clock::now() >= end)
        ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    // A child killed by a signal has not exited normally, so its partial output is dropped here.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return out;
}

std::string dosboxVersion() {
    const char* path = std::getenv("PATH");
    auto out = runTool({programOnPath("dosbox"), "-version"},
                       {"PATH=" + std::string(path ? path : "/usr/bin:/bin")});
    const std::string tag = "DOSBox version ";
    if (!out || out->find(tag) == std::string::npos)
        return {};
    // From "DOSBox version 0.74-3, ..." this keeps "0.74-3".
    std::string rest = out->substr(out->find(tag) + tag.size());
    return rest.substr(0, rest.find_first_of(", \n"));
}

std::vector<ProcessEntry> processes() {
    std::vector<ProcessEntry> found;
    std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
    while (const dirent* e = proc ? ::readdir(proc.get()) : nullptr) {
        // Names that are not numbers, such as "self", give 0 and are skipped.
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The name in parentheses may hold anything: the fields start after its last ")".
        const auto close = line.rfind(')');
        // A process that ended since the directory was read leaves the line empty, and is passed
        // over.
        if (close == std::string::npos)
            continue;
        std::istringstream fields(line.substr(close + 1));
        ProcessEntry entry;
        entry.pid = pid;
        pid_t group = 0;
        // The group is read only to reach the session after it.
        fields >> entry.state >> entry.parent >> group >> entry.session;
        if (fields)
            found.push_back(entry);
    }
    return found;
}

} // namespace e2e
