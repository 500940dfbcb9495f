#include "console/terminal_modes.h"

#include "base/decimal_digits.h"
#include "base/posix_io.h"
#include "console/terminal_settings.h"
#include "io/output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace mb {
namespace {

constexpr char cancelSequence = '\x18'; // CAN: ends an escape sequence cut off halfway

void setSettings(int fd, const termios& settings) noexcept {
    while (applyTerminalSettings(fd, settings) != 0 && errno == EINTR) {
    }
}

// Text beyond the 32 bytes of the buffer is cut off, not written past its end.
void append(LeavingBytes& bytes, std::string_view text) noexcept {
    const std::size_t n = std::min(text.size(), sizeof bytes.text - bytes.size);
    text.copy(bytes.text + bytes.size, n);
    bytes.size += n;
}

} // namespace

void enterRawMode(TerminalSession& terminal) {
    if (!terminal.haveSavedSettings)
        return;
    termios raw = terminal.savedSettings;
    raw.c_lflag &= ~tcflag_t(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_iflag &= ~tcflag_t(IXON | IXOFF | ICRNL | INLCR | IGNCR);
    // A read gives what the terminal holds, and 0 at once when it holds nothing: the keyboard
    // reads a key's bytes one at a time and leaves the bytes past it in the terminal (the
    // waits are made in poll).
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    setSettings(terminal.inputFd, raw);
    // Waiting is done with poll: reads must block, whatever an earlier program left behind.
    const int flags = fcntl(terminal.inputFd, F_GETFL);
    if (flags != -1 && (flags & O_NONBLOCK) != 0)
        fcntl(terminal.inputFd, F_SETFL, flags & ~O_NONBLOCK);
    terminal.raw = true;
}

void restoreTerminalSettings(TerminalSession& terminal) {
    if (!terminal.haveSavedSettings)
        return;
    setSettings(terminal.inputFd, terminal.savedSettings);
    terminal.raw = false;
}

void handTerminalOver(TerminalSession& terminal, int cursorRow, int cursorColumn) {
    showCursorInDefaultColours(terminal, cursorRow, cursorColumn);
    restoreTerminalSettings(terminal);
}

void takeTerminalBack(TerminalSession& terminal) {
    enterRawMode(terminal);
    hideCursor(terminal);
}

LeavingBytes leavingBytes(int rows) noexcept {
    LeavingBytes bytes;
    append(bytes, "\x1b[0m\x1b[");
    append(bytes, DecimalDigits(static_cast<unsigned>(std::clamp(rows, 1, screenRows))).view());
    append(bytes, "H\x1b[?25h\r\n");
    return bytes;
}

void leaveTerminal(TerminalSession& terminal) {
    writeToTerminal(terminal, leavingBytes(terminal.rows).view());
    restoreTerminalSettings(terminal);
}

void leaveTerminalSignalSafe(const TerminalSession& terminal) noexcept {
    // One write, so that the whole of it gets the grace once.
    const LeavingBytes leaving = leavingBytes(terminal.rows);
    char bytes[1 + sizeof leaving.text];
    bytes[0] = cancelSequence;
    std::memcpy(bytes + 1, leaving.text, leaving.size);
    writeOutputSignalSafe(screenOutput(terminal), std::string_view(bytes, 1 + leaving.size));
    if (terminal.haveSavedSettings)
        setSettings(terminal.inputFd, terminal.savedSettings);
}

} // namespace mb
