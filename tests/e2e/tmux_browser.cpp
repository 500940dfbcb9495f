#include "tmux_browser.h"

#include "dosbox_helpers.h"
#include "poll_until.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>

namespace e2e {

namespace fs = std::filesystem;

std::string shellQuoted(const std::string& word) {
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::vector<std::string> fileLines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TmuxBrowser::TmuxBrowser(const TestDir& dir, const TestDir& home,
                         const std::vector<std::string>& env, int columns, int rows)
    : tmux_(programOnPath("tmux")) {
    socket_ = (home.path() / "tmux.socket").string();
    const char* path = std::getenv("PATH");
    // SHELL names the shell tmux runs the pane's command with: without it tmux takes the user's
    // login shell, which for a system user such as nobody is nologin. The shell execs the
    // browser, so that the pane's process is the browser itself.
    env_ = {"PATH=" + std::string(path ? path : "/usr/bin:/bin"), "HOME=" + home.path().string(),
            "TERM=xterm-256color", "LANG=C.UTF-8", "SHELL=/bin/sh"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            env_.push_back(std::string(name) + "=" + value);
    env_.insert(env_.end(), env.begin(), env.end());
    started_ = tmux({"-f", "/dev/null", "new-session", "-d", "-x", std::to_string(columns), "-y",
                     std::to_string(rows), "-c", dir.path().string(),
                     "exec " + shellQuoted(MAPBROWSER_BINARY)})
                   .has_value();
    if (started_) {
        tmux({"set-option", "-g", "remain-on-exit", "on"});
        panePid_ = std::atoi(tmux({"display-message", "-p", "#{pane_pid}"}).value_or("").c_str());
    }
}

TmuxBrowser::~TmuxBrowser() {
    if (::testing::Test::HasFailure())
        std::cerr << "Screen of the browser in tmux:\n" << screen();
    // The pane leads a session and process group of its own, DOSBox's too: a game still
    // running ends with it (a hang-up reaches only the browser, which waits for DOSBox).
    if (panePid_ > 0)
        ::kill(-panePid_, SIGKILL);
    tmux({"kill-server"});
}

std::optional<std::string> TmuxBrowser::tmux(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), {tmux_, "-S", socket_});
    return runTool(arguments, env_);
}

std::string TmuxBrowser::screen(bool escapes) const {
    if (escapes)
        return tmux({"capture-pane", "-p", "-e"}).value_or("");
    return tmux({"capture-pane", "-p"}).value_or("");
}

std::string TmuxBrowser::title() const {
    return tmux({"display-message", "-p", "#{pane_title}"}).value_or("?");
}

void TmuxBrowser::key(const std::string& name) const {
    tmux({"send-keys", name});
}

bool TmuxBrowser::shows(std::string_view text, std::chrono::milliseconds deadline) const {
    return pollUntil([&] { return screen().find(text) != std::string::npos; }, deadline);
}

bool TmuxBrowser::recordOutput(const fs::path& file) const {
    return tmux({"pipe-pane", "-O", "cat >>" + shellQuoted(file.string())}).has_value();
}

std::vector<std::string> typeKeys(const TmuxBrowser& t, const fs::path& keys,
                                  const std::vector<TypedKey>& typed,
                                  std::chrono::milliseconds keyDeadline) {
    std::size_t count = 0;
    for (const auto& k : typed) {
        t.key(k.tmuxName);
        ++count;
        if (!pollUntil([&] { return fileLines(keys).size() >= count; }, keyDeadline))
            break;
    }
    return fileLines(keys);
}

} // namespace e2e
