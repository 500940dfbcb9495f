#include "console/terminal.h"

#include "base/posix_io.h"
#include "console/locale_codeset.h"
#include "console/terminfo.h"
#include "io/output.h"
#include "io/signals.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace mb {
namespace {

constexpr char showCursorSequence[] = "\x1b[?25h";
constexpr char hideCursorSequence[] = "\x1b[?25l";
constexpr char defaultColoursSequence[] = "\x1b[0m";

// Matches a cursor position report, ESC [ row ; column R, in a stream of bytes; whatever is
// not part of one goes to `typed`.
class ReportScanner {
public:
    // Holds a reference, so the string must outlive the scanner.
    explicit ReportScanner(std::string& typed) : typed_(typed) {}

    // True when b completed a report.
    bool feed(char b) {
        // Bytes that may belong to a report wait in held_ until the match succeeds or fails. ESC [
        // 1 2 ; 5 R ends with row 12 and column 5, and none of it reaches the typed text.
        switch (state_) {
        case State::idle:
            if (b == '\x1b') {
                held_ = b;
                state_ = State::escape;
            } else {
                typed_ += b;
            }
            return false;
        case State::escape:
            if (b == '[') {
                held_ += b;
                state_ = State::row;
                row_ = 0;
                return false;
            }
            break;
        case State::row:
            // ESC and [ already count as two, so at most six row digits are taken and the number
            // cannot overflow.
            if (b >= '0' && b <= '9' && held_.size() < 8) {
                held_ += b;
                row_ = row_ * 10 + (b - '0');
                return false;
            }
            // More than two held bytes means that at least one row digit came before the
            // semicolon.
            if (b == ';' && held_.size() > 2) {
                held_ += b;
                state_ = State::column;
                column_ = 0;
                digits_ = 0;
                return false;
            }
            break;
        case State::column:
            if (b >= '0' && b <= '9' && digits_ < 5) {
                held_ += b;
                column_ = column_ * 10 + (b - '0');
                ++digits_;
                return false;
            }
            if (b == 'R' && digits_ > 0) {
                held_.clear();
                state_ = State::idle;
                return true;
            }
            break;
        }
        // Not a report after all: what was held is typed, and b starts afresh.
        flush();
        // Recurses once at most, since flush has set the idle state, which takes any byte. For ESC
        // ESC [ the first ESC is typed and the second starts a new match.
        return feed(b);
    }

    void flush() {
        typed_ += held_;
        held_.clear();
        state_ = State::idle;
    }

    int row() const { return row_; }
    int column() const { return column_; }

private:
    enum class State { idle, escape, row, column };
    std::string& typed_;
    std::string held_;
    State state_ = State::idle;
    int row_ = 0;
    int column_ = 0;
    int digits_ = 0;
};

} // namespace

void openTerminal(TerminalSession& terminal, int inputFd, int outputFd) {
    closeTerminal(terminal);
    terminal.inputFd = inputFd;
    terminal.outputFd = outputFd;
    // isatty is tcgetattr: the settings kept for the way back are what tells a terminal.
    terminal.haveSavedSettings = tcgetattr(inputFd, &terminal.savedSettings) == 0;
    terminal.inputIsTerminal = terminal.haveSavedSettings;
    terminal.outputIsTerminal =
        outputFd == inputFd ? terminal.inputIsTerminal : isatty(outputFd) == 1;
    terminal.raw = false;
    terminal.writesGiveUpAt.reset();
    if (const int own = openOwnOutput(outputFd, terminal.outputIsTerminal, terminal.sharedOutput);
        own >= 0) {
        terminal.outputFd = own;
        terminal.ownOutput = true;
    }

    TerminalDescription description = readTerminalDescription(std::getenv("TERM"));
    terminal.keys = std::move(description.keys);
    terminal.options =
        renderOptionsFor(std::getenv("TERM"), std::getenv("COLORTERM"), std::getenv("NO_COLOR"),
                         terminalCodeset().c_str(), description.colours);

    terminal.picture = TerminalPicture{};
    readTerminalSize(terminal);
}

void closeTerminal(TerminalSession& terminal) {
    if (terminal.ownOutput)
        close(terminal.outputFd);
    terminal.ownOutput = false;
}

void readTerminalSize(TerminalSession& terminal) {
    // The full 25 x 80 stands when the output is no terminal, the request fails or the terminal
    // reports a size of 0.
    terminal.rows = screenRows;
    terminal.columns = screenColumns;
    if (!terminal.outputIsTerminal)
        return;
    winsize size{};
    if (ioctl(terminal.outputFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        terminal.rows = size.ws_row;
        terminal.columns = size.ws_col;
    }
}

bool screenIsShown(const TerminalSession& terminal) {
    return screenFits(terminal.rows, terminal.columns);
}

namespace {

// The update of the cells the console marks changed, written in one call.
void writeUpdate(TerminalSession& terminal, const Console& console) {
    std::string& bytes = terminal.update;
    renderUpdate(bytes, terminal.picture, console.buffer, console.changed, terminal.rows,
                 terminal.columns, terminal.options);
    if (!bytes.empty())
        writeToTerminal(terminal, bytes);
    if (bytes.capacity() > keptUpdateRoom)
        bytes = std::string(); // a repaint's room is not kept
}

} // namespace

void updateTerminal(TerminalSession& terminal, Console& console) {
    writeUpdate(terminal, console);
    if (terminal.picture.known)
        console.changed.clear(); // the picture holds every cell of the screen now
}

void forgetPicture(TerminalSession& terminal) {
    forgetPicture(terminal.picture);
}

void repaintTerminal(TerminalSession& terminal, Console& console) {
    forgetPicture(terminal.picture);
    terminal.picture.painted = false;
    updateTerminal(terminal, console);
}

namespace {

// writeThroughDos up to the write: true and the bytes of the update when the screen is shown.
bool throughDosOnScreen(TerminalSession& terminal, Console& console, std::string_view text,
                        std::string& update) {
    // Here the text goes out as it is, and the false result tells the callers that there is no
    // update to write.
    if (!terminal.outputIsTerminal || !screenIsShown(terminal)) {
        if (terminal.outputIsTerminal)
            writeKeepingColours(console, text); // for the screen shown when the run ends
        writeToTerminal(terminal, text);
        return false;
    }
    TerminalPicture& picture = terminal.picture;
    if (!picture.known && picture.painted) {
        // After a command's output the terminal shows the screen with what the command wrote
        // over it, which the screen does not know: only the cells written now are sent.
        picture.cells = console.buffer;
        picture.known = true;
    }
    picture.attribute = unknownAttribute; // a command may have changed the colours in force
    // Has to follow the copy into picture.cells: the update is the difference between the two, and
    // copying afterwards would leave none.
    writeKeepingColours(console, text);
    update = renderUpdate(terminal.picture, console.buffer, terminal.rows, terminal.columns,
                          terminal.options);
    return true;
}

} // namespace

void writeThroughDos(TerminalSession& terminal, Console& console, std::string_view text) {
    std::string update;
    if (throughDosOnScreen(terminal, console, text, update) && !update.empty())
        writeToTerminal(terminal, update);
}

void writeThroughDosShowingCursor(TerminalSession& terminal, Console& console,
                                  std::string_view text) {
    std::string update;
    const bool onScreen = throughDosOnScreen(terminal, console, text, update);
    const ScreenState& at = console.state;
    // When the text has already gone out directly, only the cursor's position and its showing are
    // still to be sent.
    showCursorAt(terminal, at.cursorRow, at.cursorColumn, onScreen ? update : std::string());
}

void showCursorAt(TerminalSession& terminal, int row, int column) {
    showCursorAt(terminal, row, column, {});
}

void showCursorAt(TerminalSession& terminal, int row, int column, std::string_view before) {
    row = row < 1 ? 1 : (row > screenRows ? screenRows : row);
    // The console's column 81, just after a character in column 80, becomes 80 here.
    column = column < 1 ? 1 : (column > screenColumns ? screenColumns : column);
    // The update, the move and the showing of the cursor go out in a single call, in this order,
    // because painting cells moves the cursor.
    std::string bytes(before);
    bytes += cursorPosition(row, column);
    bytes += showCursorSequence;
    writeToTerminal(terminal, bytes);
    // Keeps the picture's cursor in step with this move, which the renderer did not make.
    if (terminal.picture.known) {
        terminal.picture.cursorRow = row;
        terminal.picture.cursorColumn = column;
    }
}

void showLastScreen(TerminalSession& terminal, const Console& console) {
    const ScreenState& at = console.state;
    if (terminal.outputIsTerminal && !screenIsShown(terminal)) {
        const int lastRow = at.cursorColumn == 1 ? at.cursorRow - 1 : at.cursorRow;
        writeToTerminal(terminal,
                        renderClippedScreen(terminal.picture, console.buffer, lastRow,
                                            terminal.rows, terminal.columns, terminal.options));
        writeToTerminal(terminal, showCursorSequence);
        return;
    }
    writeUpdate(terminal, console);
    showCursorInDefaultColours(terminal, at.cursorRow, at.cursorColumn);
}

void showCursorInDefaultColours(TerminalSession& terminal, int row, int column) {
    terminal.picture.attribute = resetAttribute;
    showCursorAt(terminal, row, std::min(column, screenColumns), defaultColoursSequence);
}

void hideCursor(TerminalSession& terminal) {
    writeToTerminal(terminal, hideCursorSequence);
}

bool terminalHungUp(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool askCursorPosition(TerminalSession& terminal, int& row, int& column, std::string& typed) {
    using Reports = TerminalSession::CursorReports;
    if (!terminal.inputIsTerminal || !terminal.outputIsTerminal ||
        terminal.cursorReports == Reports::unanswered)
        return false;
    writeToTerminal(terminal, "\x1b[6n");

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(100);
    ReportScanner scanner(typed);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() < 0)
            break;
        pollfd fds[2] = {{terminal.inputFd, POLLIN, 0}, {terminal.signals.wakeFd(), POLLIN, 0}};
        const int ready = poll(fds, fds[1].fd >= 0 ? 2 : 1, int(left.count()) + 1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready > 0 && (fds[1].revents & POLLIN) != 0) {
            terminal.signals.readSignals();
            if (terminal.signals.terminationPending())
                break; // the run ends: no answer is waited for
        }
        const pollfd& input = fds[0];
        if (ready <= 0 || (input.revents & POLLIN) == 0) {
            if (ready > 0 && input.revents == 0)
                continue; // only a signal
            break;
        }
        // A byte at a time, up to the answer's last: raw mode's reads return once the terminal
        // holds no more.
        char byte;
        ssize_t got;
        while ((got = readRetrying(terminal.inputFd, &byte, 1)) == 1) {
            if (scanner.feed(byte)) {
                row = scanner.row();
                column = scanner.column();
                terminal.cursorReports = Reports::answered;
                return true;
            }
        }
        if (got < 0 || terminalHungUp(terminal.inputFd))
            break;
    }
    scanner.flush();
    if (terminal.cursorReports == Reports::notAsked)
        terminal.cursorReports = Reports::unanswered;
    return false;
}

bool cursorAfterLines(const TerminalSession& terminal, const std::vector<std::string>& lines,
                      int& row, int& column) {
    for (const auto& line : lines) {
        // The count below takes one column per byte, which holds only for printable ASCII; a tab,
        // an escape or a UTF-8 byte makes the function give up with row and column unchanged.
        if (!std::all_of(line.begin(), line.end(), [](char c) { return c >= 32 && c <= 126; }))
            return false;
    }
    // At least 1 each, as columns is a divisor below.
    const int rows = std::max(terminal.rows, 1), columns = std::max(terminal.columns, 1);
    // showCursorAt's position, as far as the terminal reaches.
    int r = std::min(std::clamp(row, 1, screenRows), rows);
    int c = std::min(std::clamp(column, 1, screenColumns), columns);
    for (const auto& line : lines) {
        // The last character lands (c - 1 + length - 1) columns on from the start of the row; the
        // wrap after the last column is only made for a character that follows.
        const int advances =
            (line.empty() ? 0 : (c - 1 + int(line.size()) - 1) / columns) + 1; // and the LF
        // With 80 columns and c at 1, 80 characters give 79 / 80 + 1 = 1 advance and 81 give 80 /
        // 80 + 1 = 2. On the last row the terminal scrolls and the cursor stays there.
        r = std::min(r + advances, rows);
        c = 1; // the CR
    }
    row = r;
    column = c;
    return true;
}

void writeToTerminal(const TerminalSession& terminal, std::string_view bytes) {
    writeOutput(terminal.signals, screenOutput(terminal), bytes, terminal.writesGiveUpAt);
}

} // namespace mb
