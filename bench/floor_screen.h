// The screen of the floor programs: the terminal in raw mode, a lone Esc told from a key's
// sequence, and the page they draw (the browser's screen with the first page of names, the first
// highlighted, and the count, in one synchronized update).
#pragma once

#include <algorithm>
#include <cstddef>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace bench_floor {

// Standard input, where it is a terminal, in raw mode until restore().
class RawTerminal {
public:
    RawTerminal() : terminal_(::tcgetattr(0, &saved_) == 0) {
        if (terminal_) {
            termios raw = saved_;
            ::cfmakeraw(&raw);
            ::tcsetattr(0, TCSANOW, &raw);
        }
    }
    void restore() {
        if (terminal_)
            ::tcsetattr(0, TCSANOW, &saved_);
    }

private:
    termios saved_{};
    bool terminal_;
};

// After an Esc was read: true when nothing follows it within 10 ms (as with ESCDELAY=10), else
// the rest of the key's sequence is read and dropped.
inline bool loneEsc() {
    pollfd in{0, POLLIN, 0};
    if (::poll(&in, 1, 10) == 0)
        return true;
    char rest[64];
    (void)!::read(0, rest, sizeof rest); // a key's sequence: not a lone Esc
    return false;
}

constexpr int columns = 80;
constexpr int nameRows = 21; // rows 2 to 22
constexpr int cellWidth = 16;
constexpr int namesPerPage = nameRows * (columns / cellWidth);

inline void moveTo(std::string& out, int row, int column) {
    out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// The browser's screen from the list file's content (names each ended by CR LF): a title bar,
// the first page of names with the first highlighted, and the status bar with the count.
inline std::string frame(const std::string& list) {
    std::size_t count = 0;
    for (std::size_t at = list.find('\n'); at != std::string::npos; at = list.find('\n', at + 1))
        ++count;
    const std::size_t pages = std::max<std::size_t>(1, (count + namesPerPage - 1) / namesPerPage);
    std::string out = "\x1b[?2026h\x1b[?25l\x1b[0m\x1b[2J\x1b[H\x1b[97;105m";
    const std::string title = "MAP BROWSER";
    out += std::string((columns - title.size()) / 2, ' ') + title;
    out += std::string(columns - (columns - title.size()) / 2 - title.size(), ' ');
    out += "\x1b[37;40m";
    std::size_t at = 0;
    for (int i = 0; i < namesPerPage && std::size_t(i) < count; ++i) {
        const std::size_t end = list.find("\r\n", at);
        if (i % (columns / cellWidth) == 0)
            moveTo(out, 2 + i / (columns / cellWidth), 1);
        std::string cell = list.substr(at, std::min<std::size_t>(end - at, cellWidth));
        cell.resize(cellWidth, ' ');
        out += i == 0 ? "\x1b[97;41m" + cell + "\x1b[37;40m" : cell;
        at = end + 2;
    }
    moveTo(out, 23, 1);
    out += "\x1b[93;44m  Page: 1/" + std::to_string(pages);
    moveTo(out, 23, 32);
    out += "\x1b[96mMaps found: " + std::to_string(count) + " ";
    out += "\x1b[91m  Press [F1] for Help\x1b[K\x1b[37;40m\x1b[?2026l";
    return out;
}

} // namespace bench_floor
