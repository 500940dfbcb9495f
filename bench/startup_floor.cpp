// The floor under the browser's start-up: the least the browser must do from its start to its
// first page, for the benchmark driver to time beside it. One pass over the current directory,
// the names ending in ".map" in any letter case kept (no other check of the name), sorted by
// their upper-cased bytes, written to dirlist.kvq in one write and read back through 512-byte
// reads, one frame of 80 x 25 drawn in one write, and then a wait for keys until a lone Esc,
// which removes the list file, puts the terminal back and ends the program.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int columns = 80;
constexpr int nameRows = 21; // rows 2 to 22
constexpr int cellWidth = 16;
constexpr int namesPerPage = nameRows * (columns / cellWidth);
constexpr const char* listFile = "dirlist.kvq";

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "startup_floor: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("write");
        bytes.remove_prefix(std::size_t(n));
    }
}

char upper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool isMapName(std::string_view name) {
    static constexpr std::string_view suffix = ".MAP";
    if (name.size() < suffix.size())
        return false;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i)
        if (upper(tail[i]) != suffix[i])
            return false;
    return true;
}

// A name kept: where it is in the names buffer, and its first eight bytes upper-cased, packed
// so that comparing two keys compares those bytes.
struct Kept {
    std::uint64_t key;
    std::uint32_t start;
    std::uint32_t length;
};

std::uint64_t keyOf(std::string_view name) {
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 8; ++i)
        key = key << 8 | (i < name.size() ? static_cast<unsigned char>(upper(name[i])) : 0u);
    return key;
}

// The map names of the current directory, their bytes one after another in `buffer`.
std::vector<Kept> readMapNames(std::string& buffer) {
    const int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        fail("open .");
    std::vector<Kept> kept;
    alignas(dirent64) static char block[32768]; // as much as glibc's readdir reads at once
    for (;;) {
        const long got = ::syscall(SYS_getdents64, dir, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail("getdents64");
        if (got == 0)
            break;
        for (long at = 0; at < got;) {
            const auto* e = reinterpret_cast<const dirent64*>(block + at);
            const std::string_view name(e->d_name);
            if (isMapName(name)) {
                kept.push_back(
                    Kept{keyOf(name), std::uint32_t(buffer.size()), std::uint32_t(name.size())});
                buffer.append(name);
            }
            at += e->d_reclen;
        }
    }
    ::close(dir);
    return kept;
}

// The list file's content: the names sorted by their upper-cased bytes, each ended by CR LF.
std::string sortedList(const std::string& buffer, std::vector<Kept>& kept) {
    auto name = [&](const Kept& k) { return std::string_view(buffer).substr(k.start, k.length); };
    std::sort(kept.begin(), kept.end(), [&](const Kept& a, const Kept& b) {
        if (a.key != b.key)
            return a.key < b.key;
        const std::string_view x = name(a), y = name(b);
        for (std::size_t i = 8; i < x.size() && i < y.size(); ++i)
            if (upper(x[i]) != upper(y[i]))
                return static_cast<unsigned char>(upper(x[i])) <
                       static_cast<unsigned char>(upper(y[i]));
        return x.size() < y.size();
    });
    std::string list;
    list.reserve(buffer.size() + 2 * kept.size());
    for (const Kept& k : kept) {
        list += name(k);
        list += "\r\n";
    }
    return list;
}

// The list file's content read back, 512 bytes a read.
std::string readBack() {
    const int fd = ::open(listFile, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(listFile);
    std::string content;
    char block[512];
    for (;;) {
        const ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(listFile);
        if (n == 0)
            break;
        content.append(block, std::size_t(n));
    }
    ::close(fd);
    return content;
}

void moveTo(std::string& out, int row, int column) {
    out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// The browser's screen: a title bar, the first page of names with the first highlighted, and
// the status bar with the count; one synchronized update.
std::string frame(const std::string& list) {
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

// Waits for keys until a lone Esc: nothing follows it within 10 ms, as with ESCDELAY=10.
void waitForEsc() {
    for (;;) {
        char b = 0;
        const ssize_t n = ::read(0, &b, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the terminal went away
        if (b != '\x1b')
            continue;
        pollfd in{0, POLLIN, 0};
        if (::poll(&in, 1, 10) == 0)
            return;
        char rest[64];
        (void)!::read(0, rest, sizeof rest); // a key's sequence: not a lone Esc
    }
}

} // namespace

int main() {
    termios saved{};
    const bool terminal = ::tcgetattr(0, &saved) == 0;
    if (terminal) {
        termios raw = saved;
        ::cfmakeraw(&raw);
        ::tcsetattr(0, TCSANOW, &raw);
    }

    {
        std::string list;
        {
            std::string buffer;
            std::vector<Kept> kept = readMapNames(buffer);
            list = sortedList(buffer, kept);
        }
        const int out = ::open(listFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out < 0)
            fail(listFile);
        writeAll(out, list);
        ::close(out);
    }
    writeAll(1, frame(readBack()));
    waitForEsc();

    ::unlink(listFile);
    writeAll(1, "\x1b[0m\x1b[2J\x1b[H\x1b[?25h");
    if (terminal)
        ::tcsetattr(0, TCSANOW, &saved);
    return 0;
}
