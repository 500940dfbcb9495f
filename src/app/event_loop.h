// The browser's wait for keys: on the terminal and the signalfd, with the keyboard's pending
// ESC as the timeout. What happens becomes events: bytes and the end of the input for the
// keyboard, signals acted on here. The screen is brought up to date before each wait. The few
// other waits, each for one thing inside one step, are listed in CONTRIBUTING.md.
#pragma once

#include "console/events.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/terminal.h"

namespace mb {

class EventLoop final : public EventWait {
public:
    EventLoop(Console& console, TerminalSession& terminal, KeyboardState& keyboard)
        : console_(console), terminal_(terminal), keyboard_(keyboard) {}

    void waitForEvents() override;
    // A termination unwinds to main; a stop hands the terminal back, stops, and takes it again
    // when continued; a continue or a resize repaints the whole screen.
    void actOnSignals() override;

private:
    void readInput();

    Console& console_;
    TerminalSession& terminal_;
    KeyboardState& keyboard_;
};

} // namespace mb
