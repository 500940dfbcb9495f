// The floor under the page back after a game: the least a program must do from a key that starts
// the game to its page drawn again, for the benchmark driver to time beside the browser. It draws
// the page of the current directory's map names; then on P it forks, the child execs the game
// ./zorvel with the first name, the parent waits for it, asks the terminal for the cursor
// position once (ESC [ 6 n) and reads the reply, and writes the whole page again (the same bytes,
// made once) in one synchronized update. A lone Esc puts the terminal back and ends it.
#include "floor_screen.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* game = "./zorvel";

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "game_floor: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

void writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(1, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("write");
        bytes.remove_prefix(std::size_t(n));
    }
}

std::string upperCased(std::string name) {
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return name;
}

// The names of the current directory that end in ".map" in any letter case, sorted by their
// upper-cased bytes, each ended by CR LF: as the browser's list file holds them.
std::string mapList() {
    DIR* dir = ::opendir(".");
    if (dir == nullptr)
        fail("opendir .");
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() >= 4 && upperCased(name.substr(name.size() - 4)) == ".MAP")
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return upperCased(a) < upperCased(b);
    });
    std::string list;
    for (const std::string& name : names)
        list += name + "\r\n";
    return list;
}

// The game with the first name, waited for.
void play(const std::string& first) {
    const pid_t child = ::fork();
    if (child < 0)
        fail("fork");
    if (child == 0) {
        ::execl(game, "zorvel", first.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// Asks for the cursor position and reads the reply, ESC [ row ; column R.
void askCursor() {
    writeAll("\x1b[6n");
    for (char b = 0; b != 'R';) {
        const ssize_t n = ::read(0, &b, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the terminal went away
    }
}

} // namespace

int main() {
    bench_floor::RawTerminal terminal;
    const std::string list = mapList();
    const std::string first = list.substr(0, list.find("\r\n"));
    const std::string page = bench_floor::frame(list);
    writeAll(page);
    for (;;) {
        char b = 0;
        const ssize_t n = ::read(0, &b, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || (b == '\x1b' && bench_floor::loneEsc()))
            break;
        if (b == 'p' || b == 'P') {
            play(first);
            askCursor();
            writeAll(page);
        }
    }
    writeAll("\x1b[0m\x1b[2J\x1b[H\x1b[?25h");
    terminal.restore();
    return 0;
}
