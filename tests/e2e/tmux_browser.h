// The browser in a real terminal, tmux, without a display, as a player over ssh has it: for the
// tests that play DOS games in the terminal. The screen is read with capture-pane, keys typed
// with send-keys; every byte the pane is sent can be kept in a file.
#pragma once

#include "harness.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace e2e {

// A word for the shell (tmux's command, a script): in single quotes.
std::string shellQuoted(const std::string& word);

// A file's lines without their line ends (CR LF or LF); none when it is absent.
std::vector<std::string> fileLines(const std::filesystem::path& file);

class TmuxBrowser {
public:
    // The browser in dir, with HOME at home, PATH, TERM=xterm-256color, LANG=C.UTF-8, the
    // sanitizers' options and `env` ("NAME=value") in its environment, and nothing else (no
    // DISPLAY); the pane is columns by rows.
    TmuxBrowser(const TestDir& dir, const TestDir& home, const std::vector<std::string>& env = {},
                int columns = 80, int rows = 25);
    // A failing test gets the pane's screen printed; the pane's processes are killed.
    ~TmuxBrowser();
    TmuxBrowser(const TmuxBrowser&) = delete;
    TmuxBrowser& operator=(const TmuxBrowser&) = delete;

    bool started() const { return started_; }
    pid_t panePid() const { return panePid_; }
    std::optional<std::string> tmux(std::vector<std::string> arguments) const;
    // The pane's text, one line a row; with escapes, its colours as SGR sequences too.
    std::string screen(bool escapes = false) const;
    std::string title() const;
    // One key as tmux send-keys names it ("a", "F1", "C-a", "M-x", "Enter").
    void key(const std::string& name) const;
    bool shows(std::string_view text, std::chrono::milliseconds deadline = 10s) const;
    // From now on every byte the pane is sent is appended to file.
    bool recordOutput(const std::filesystem::path& file) const;

private:
    std::string tmux_;
    std::string socket_;
    std::vector<std::string> env_;
    bool started_ = false;
    pid_t panePid_ = 0;
};

struct TypedKey {
    const char* tmuxName; // as tmux send-keys names it
    const char* recorded; // scan code and character as the game gets them, in hex ("1E 61")
};

// Types each key once the one before has reached the game, that is, once the key probe's file
// keys holds one more line; returns the lines recorded.
std::vector<std::string> typeKeys(const TmuxBrowser& t, const std::filesystem::path& keys,
                                  const std::vector<TypedKey>& typed,
                                  std::chrono::milliseconds keyDeadline);

} // namespace e2e
