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

void EventLoop::readInput() {
    char bytes[512];
    const ssize_t n = read(keyboard_.inputFd, bytes, sizeof bytes);
    if (n > 0) {
        takeInputBytes(keyboard_, terminal_, std::string_view(bytes, std::size_t(n)));
        return;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (!keyboard_.consoleInput) {
        noteEndOfInput(keyboard_);
        return;
    }
    // The terminal went away without a hang-up signal: it is one all the same.
    throw EndOfRun::bySignal(SIGHUP);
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
