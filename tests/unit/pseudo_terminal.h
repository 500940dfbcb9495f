// A pseudo-terminal for the tests of the terminal's reads and writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace mb {

// A pseudo-terminal: the program's side is `program`, the test plays the terminal on `screen`.
struct PseudoTerminal {
    int screen = -1;
    int program = -1;

    PseudoTerminal() {
        screen = posix_openpt(O_RDWR | O_NOCTTY);
        if (screen < 0 || grantpt(screen) != 0 || unlockpt(screen) != 0)
            return;
        program = open(ptsname(screen), O_RDWR | O_NOCTTY);
    }
    ~PseudoTerminal() {
        if (program >= 0)
            close(program);
        if (screen >= 0)
            close(screen);
    }
    void type(const std::string& bytes) const {
        ASSERT_EQ(write(screen, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // What the program's side holds unread now, without waiting.
    std::string unread() const { return drain(program, 0); }
    // What the program wrote, as far as it is there within a short while.
    std::string shown() const { return drain(screen, 50); }

private:
    // Everything readable on fd, each read waited for up to waitMs.
    static std::string drain(int fd, int waitMs) {
        std::string all;
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, waitMs) > 0 && (p.revents & POLLIN) != 0) {
            char buffer[4096];
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            all.append(buffer, std::size_t(got));
        }
        return all;
    }
};

} // namespace mb
