// The floor under the browser's start-up: the least the browser must do from its start to its
// first page, for the benchmark driver to time beside it. One pass over the current directory,
// the names ending in ".map" in any letter case kept (no other check of the name), sorted by
// their upper-cased bytes, written to dirlist.kvq in one write and read back through 512-byte
// reads, one frame of 80 x 25 drawn in one write, and then a wait for keys until a lone Esc,
// which removes the list file, puts the terminal back and ends the program.
#include "floor_screen.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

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

// Waits for keys until a lone Esc: nothing follows it within 10 ms, as with ESCDELAY=10.
void waitForEsc() {
    for (;;) {
        char b = 0;
        const ssize_t n = ::read(0, &b, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the terminal went away
        if (b == '\x1b' && bench_floor::loneEsc())
            return;
    }
}

} // namespace

int main() {
    bench_floor::RawTerminal terminal;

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
    writeAll(1, bench_floor::frame(readBack()));
    waitForEsc();

    ::unlink(listFile);
    writeAll(1, "\x1b[0m\x1b[2J\x1b[H\x1b[?25h");
    terminal.restore();
    return 0;
}
