#include "console/terminal_modes.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace mb {

void breakCheckOff(TerminalSession& terminal) {
    if (!terminal.haveSavedSettings)
        return;
    termios raw = terminal.savedSettings;
    raw.c_lflag &= ~tcflag_t(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_iflag &= ~tcflag_t(IXON | IXOFF | ICRNL | INLCR | IGNCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    while (tcsetattr(terminal.inputFd, TCSANOW, &raw) != 0 && errno == EINTR) {
    }
    // Waiting is done with poll: reads must block, whatever an earlier program left behind.
    const int flags = fcntl(terminal.inputFd, F_GETFL);
    if (flags != -1 && (flags & O_NONBLOCK) != 0)
        fcntl(terminal.inputFd, F_SETFL, flags & ~O_NONBLOCK);
    terminal.raw = true;
}

void breakCheckRestore(TerminalSession& terminal) {
    if (!terminal.haveSavedSettings)
        return;
    while (tcsetattr(terminal.inputFd, TCSANOW, &terminal.savedSettings) != 0 && errno == EINTR) {
    }
    terminal.raw = false;
}

void handTerminalOver(TerminalSession& terminal, int cursorRow, int cursorColumn) {
    writeToTerminal(terminal, "\x1b[0m");
    showCursorAt(terminal, cursorRow, std::min(cursorColumn, screenColumns));
    breakCheckRestore(terminal);
}

void takeTerminalBack(TerminalSession& terminal) {
    breakCheckOff(terminal);
    hideCursor(terminal);
}

} // namespace mb
