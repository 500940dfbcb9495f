// What a caller that needs a key, or a command that has just ended, hands over to: the program's
// event loop, which waits on the terminal and the signalfd. Declared here so that the layers
// below the program can call it; the program implements it.
#pragma once

namespace mb {

class EventWait {
public:
    // Brings the terminal up to date with the screen and sleeps until the terminal has bytes, a
    // signal arrives or the keyboard's pending ESC is due; hands the bytes (or the end of the
    // input) to the keyboard, then acts on the signals. A signal that ends the program, and a
    // terminal that went away, unwind to main (EndOfRun).
    virtual void waitForEvents() = 0;
    // Acts on the signals that have arrived: ends the run (EndOfRun), stops it, or repaints.
    virtual void actOnSignals() = 0;

protected:
    ~EventWait() = default;
};

} // namespace mb
