// The terminal the screen is shown on: its settings (raw mode and back), its size, the cursor,
// the cursor position report, and the writing of screen updates. A thin layer of I/O around the
// renderer.
#pragma once

#include "console/renderer.h"
#include "console/screen.h"
#include "console/terminal_keys.h"
#include "io/output.h"
#include "io/signals.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <termios.h>
#include <vector>

namespace mb {

struct TerminalSession {
    explicit TerminalSession(Signals& runSignals) : signals(runSignals) {}

    // The run's signals: a wait on the terminal, for input or for room to write, ends on one.
    Signals& signals;
    int inputFd = 0;
    // Where the screen is written: once opened, a descriptor of the session's own for the
    // terminal (openOwnOutput), or the one given when there is none, written as sharedOutput
    // says.
    int outputFd = 1;
    SharedOutput sharedOutput = SharedOutput::none;
    bool ownOutput = false; // outputFd was opened by openTerminal: closeTerminal closes it
    // Set for the last writes after a signal: they wait for room only until then.
    std::optional<std::chrono::steady_clock::time_point> writesGiveUpAt;
    bool inputIsTerminal = false;
    bool outputIsTerminal = false;
    bool haveSavedSettings = false; // settings of the input terminal as found at start
    termios savedSettings{};
    bool raw = false;
    // Whether the terminal has answered a cursor position query in this run: one that never has
    // is not asked again (nor waited for) after its first silence.
    enum class CursorReports { notAsked, answered, unanswered };
    CursorReports cursorReports = CursorReports::notAsked;
    int rows = 25; // the terminal's size; 80 x 25 when standard output is not a terminal
    int columns = 80;
    RenderOptions options;
    TerminalKeyTable keys; // the key sequences of TERM's terminfo entry, for the key decoder
    TerminalPicture picture;
    std::string update; // the last update's bytes: the room a move's update is built in
};

// The most room TerminalSession::update keeps from one update to the next: a move's, not a
// repaint's.
inline constexpr std::size_t keptUpdateRoom = 1024;

// Looks at the descriptors and the environment (TERM and its terminfo entry, COLORTERM,
// NO_COLOR, the locale's character set) and reads the size. Saves the terminal's settings. A
// terminal or pipe on outputFd is written through a descriptor of the session's own.
void openTerminal(TerminalSession& terminal, int inputFd = 0, int outputFd = 1);
// Closes what openTerminal opened.
void closeTerminal(TerminalSession& terminal);
void readTerminalSize(TerminalSession& terminal);

// False while the terminal is too small for the screen: the user sees the notice asking for a
// larger one, not the screen.
bool screenIsShown(const TerminalSession& terminal);
// How the screen's descriptor is written.
inline OutputDescriptor screenOutput(const TerminalSession& terminal) {
    return {terminal.outputFd, terminal.sharedOutput};
}

// Sends what changed on the screen since the last update, in one write.
void updateTerminal(TerminalSession& terminal, Console& console);
// What the terminal shows is no longer known: the next change repaints everything.
void forgetPicture(TerminalSession& terminal);
// Repaints everything now (after a resize or a return from a stop).
void repaintTerminal(TerminalSession& terminal, Console& console);

// Writes text from the console's cursor as DOS writes to the display (writeKeepingColours): the
// characters take the colours of the cells they land in, and a line advance on the last row
// scrolls the screen. Standard output that is no terminal, or a terminal too small to show the
// screen (whose console still takes the text), gets the bytes of the text as they are. The
// cursor is not moved to the console's.
void writeThroughDos(TerminalSession& terminal, Console& console, std::string_view text);
// writeThroughDos and then showCursorAt the console's cursor, in one write where the screen is
// shown.
void writeThroughDosShowingCursor(TerminalSession& terminal, Console& console,
                                  std::string_view text);

void showCursorAt(TerminalSession& terminal, int row, int column);
// The same, with `before` written first in the same write.
void showCursorAt(TerminalSession& terminal, int row, int column, std::string_view before);
// The screen as the run leaves it: brought up to date and the cursor shown at the console's
// cursor; on a terminal too small for the screen, in place of the notice, the rows above the
// console's cursor as far as the terminal holds them, the cursor shown below them.
void showLastScreen(TerminalSession& terminal, const Console& console);
// showCursorAt with the terminal's default colours put in force first (ESC [ 0 m), for whoever
// writes next: a command, the shell's prompt.
void showCursorInDefaultColours(TerminalSession& terminal, int row, int column);
void hideCursor(TerminalSession& terminal);

// Whether the terminal at fd has hung up (poll says so without waiting).
bool terminalHungUp(int fd);

// Asks the terminal where its cursor is (ESC [ 6 n) and waits up to about 100 ms for the answer.
// The bytes before the answer are appended to typed; those after it are not read: they stay in
// the terminal for whoever reads next. A terminal whose first query of the run went unanswered is
// not asked again: false at once.
bool askCursorPosition(TerminalSession& terminal, int& row, int& column, std::string& typed);

// Where the terminal's cursor stands after lines are written from where showCursorAt(row, column)
// put it, each line its text of printable ASCII (32 to 126) and CR LF: a text wraps after the
// terminal's last column, and a line advance on its last row scrolls. False, with row and column
// as they were, when a text holds any other byte.
bool cursorAfterLines(const TerminalSession& terminal, const std::vector<std::string>& lines,
                      int& row, int& column);

// Writes all of bytes (writeOutput): a terminal that takes no output is waited for until a
// signal ends the program, or until writesGiveUpAt; a terminal that went away is ignored.
void writeToTerminal(const TerminalSession& terminal, std::string_view bytes);

} // namespace mb
