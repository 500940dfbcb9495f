// The end of the run before the browser has quit: thrown where it is found (the end of redirected
// input, a signal that ends the program, a terminal that went away) and caught only in main, which
// puts the directory back, restores the terminal and returns the exit status. Nothing below main
// ends the process.
#pragma once

namespace mb {

class EndOfRun {
public:
    // Redirected standard input has no more bytes: exit status 0.
    static EndOfRun inputEnded() { return EndOfRun(0); }
    // SIGHUP, SIGTERM, SIGINT, SIGQUIT and the like, or a hang-up: exit status 128 + signal.
    static EndOfRun bySignal(int signal) { return EndOfRun(signal); }

    // 0 at the end of the input.
    int signal() const { return signal_; }
    int exitStatus() const { return signal_ == 0 ? 0 : 128 + signal_; }

private:
    explicit EndOfRun(int signal) : signal_(signal) {}
    int signal_;
};

} // namespace mb
