// Real tmux around a program under test: a server of the test's own, its keys and its screen as
// text. Every wait is a poll with a deadline.
#pragma once

#include "harness.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace e2e {

// A tmux server of its own in `dir`, one session of 80 x 25 with no status line, for as long as
// the object lives.
class Tmux {
public:
    explicit Tmux(const TestDir& dir) : dir_(dir), socket_(dir.file("tmux.socket").string()) {
        dir.write("tmux.conf", "set -g status off\n");
    }
    ~Tmux() { run({"kill-server"}); }
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    bool start(const std::string& command) {
        return run({"-f", dir_.file("tmux.conf").string(), "new-session", "-d", "-x", "80", "-y",
                    "25", "-c", dir_.path().string(), command}) == 0;
    }
    int sendKeys(const std::vector<std::string>& keys) {
        std::vector<std::string> args{"send-keys", "-t", "0"};
        args.insert(args.end(), keys.begin(), keys.end());
        return run(args);
    }
    std::string capture() {
        const std::string out = dir_.file("capture.txt").string();
        run({"capture-pane", "-p", "-t", "0"}, out);
        return dir_.read("capture.txt");
    }
    // Polls until the predicate holds; false at the deadline.
    static bool poll(const std::function<bool()>& holds,
                     std::chrono::milliseconds deadline = defaultDeadline) {
        const auto until = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < until) {
            if (holds())
                return true;
            ::usleep(20000);
        }
        return false;
    }
    bool waitForText(std::string_view text) {
        return poll([&] { return capture().find(text) != std::string::npos; });
    }

private:
    int run(std::vector<std::string> args, const std::string& output = "/dev/null") {
        args.insert(args.begin(), {"tmux", "-S", socket_});
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            if (FILE* f = std::freopen(output.c_str(), "w", stdout); f == nullptr)
                ::_exit(126);
            ::execvp("tmux", argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const TestDir& dir_;
    std::string socket_;
};

inline bool haveTmux() {
    return std::system("tmux -V >/dev/null 2>&1") == 0;
}

} // namespace e2e
