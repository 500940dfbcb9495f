#include "app/event_loop.h"

#include "base/end_of_run_exception.h"
#include "console/terminal_modes.h"
#include "io/signals.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace mb {

void EventLoop::waitForEvents() {
    updateTerminal(terminal_, console_);
    // Waited exactly: at the deadline the pending ESC is due.
    if (terminal_.signals.waitForInputOrSignal(keyboard_.inputFd, timeUntilKeyDue(keyboard_)))
        readInput();
    actOnSignals();
}

// One byte at a time: redirected input gives one key a byte; a terminal is read while its bytes
// end inside a key (insideKey) and while it holds more (raw mode's reads return at once).
void EventLoop::readInput() {
    for (bool first = true;; first = false) {
        char byte;
        const ssize_t n = read(keyboard_.inputFd, &byte, 1);
        if (n == 1) {
            takeInputBytes(keyboard_, terminal_, std::string_view(&byte, 1));
            if (!insideKey(keyboard_))
                return;
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            return;
        if (!keyboard_.consoleInput) {
            noteEndOfInput(keyboard_);
            return;
        }
        // A terminal that holds no more bytes gives 0 at once; one that poll found ready and
        // that gives nothing, or fails, went away without a hang-up signal: it is one all the
        // same.
        if (n == 0 && !(first && terminalHungUp(keyboard_.inputFd)))
            return;
        throw EndOfRun::bySignal(SIGHUP);
    }
}

void EventLoop::actOnSignals() {
    Signals& signals = terminal_.signals;
    if (!signals.pending())
        return;
    PendingSignals p = signals.takePending();
    if (p.terminate)
        throw EndOfRun::bySignal(p.terminate);
    if (p.stop) {
        // Hand the terminal back before stopping, as the shell expects.
        handTerminalOver(terminal_, std::min(terminal_.rows, screenRows), 1);
        signals.stopUntilContinued();
        p.resume = true;
    }
    if (p.resume)
        takeTerminalBack(terminal_);
    if (p.resume || p.resize) {
        readTerminalSize(terminal_);
        repaintTerminal(terminal_, console_);
    }
}

} // namespace mb
