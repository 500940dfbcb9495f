// The floor under a key's update: a raw-mode program that answers every read of the terminal
// with one write of the bytes in the file it is given (the browser's update of one move, as the
// driver caught it). It shows "echo floor ready" in one synchronized update at start, and ends
// on a read of a lone Esc.
//
//   echo_floor UPDATE-FILE
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

bool writeAll(const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes, size);
        if (n <= 0)
            return false;
        bytes += n;
        size -= std::size_t(n);
    }
    return true;
}

std::string readFile(const char* path) {
    std::string bytes;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, std::size_t(n));
    ::close(fd);
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: echo_floor UPDATE-FILE\n");
        return 2;
    }
    const std::string update = readFile(argv[1]);
    if (update.empty()) {
        std::fprintf(stderr, "echo_floor: nothing to write in %s\n", argv[1]);
        return 1;
    }
    termios saved{};
    if (::tcgetattr(STDIN_FILENO, &saved) != 0)
        return 1;
    termios raw = saved;
    ::cfmakeraw(&raw);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    static constexpr char ready[] = "\x1b[?2026h\x1b[H\x1b[2Jecho floor ready\x1b[?2026l";
    writeAll(ready, sizeof ready - 1);
    char keys[256];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, keys, sizeof keys);
        if (n <= 0 || (n == 1 && keys[0] == '\x1b'))
            break;
        if (!writeAll(update.data(), update.size()))
            break;
    }
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return 0;
}
