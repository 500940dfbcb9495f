// A terminal's settings set at once, in one system call. The C library's tcsetattr reads the
// settings before and after setting them, two more calls each time the terminal is handed to a
// command and taken back; nothing here needs what they tell.
#pragma once

#include <termios.h>

namespace mb {

// As tcsetattr(fd, TCSANOW, &settings): 0, or -1 with errno set.
int applyTerminalSettings(int fd, const termios& settings) noexcept;

} // namespace mb
