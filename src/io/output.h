// Output that never holds the program for good. A terminal can stop taking output (Ctrl+S with
// flow control on, Scroll Lock, a window that stopped reading), and then a blocking write(2)
// waits until it resumes, signals or no signals. So the screen is written through a descriptor
// of the program's own, non-blocking, and when it takes no more the program waits with poll for
// room and for the signalfd: a signal that ends the program ends the wait.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

namespace mb {

class Signals;

// How a descriptor that could not be opened afresh (standard output as given) is written: a
// socket with MSG_DONTWAIT, a terminal or pipe with a write that a timer interrupts
// (Signals::writeInterruptibly). Either way its shared file status flags are left alone, and a
// write never holds the program past a signal that ends it.
enum class SharedOutput { none, socket, mayBlock };

// A descriptor to write to, and how it is written.
struct OutputDescriptor {
    int fd = 1;
    SharedOutput shared = SharedOutput::none;
};

// A descriptor of this process's own, non-blocking and close-on-exec, for the terminal or pipe
// on fd: an open file description of its own, so that its O_NONBLOCK is not seen by the shell
// and the programs that share fd's. The terminal is opened again by the name of fd, or as
// /dev/tty when that is fd's terminal and the name may not be opened (the terminal of another
// user, after su). -1 when fd is neither a terminal nor a pipe, or cannot be opened again: fd
// is then written as it is, as `shared` says. isTerminal: whether fd is a terminal (isatty),
// known to the caller.
int openOwnOutput(int fd, bool isTerminal, SharedOutput& shared);

// Writes all of bytes to fd, retrying short and interrupted writes. When fd takes no more, waits
// for room (Signals::waitForOutputRoom): without `until` as long as it takes, unless a signal that
// ends the program comes; with it, only until then. Returns how many bytes were written; when
// short, errno tells why (EAGAIN: the wait ended first).
std::size_t writeOutput(Signals& signals, OutputDescriptor to, std::string_view bytes,
                        std::optional<std::chrono::steady_clock::time_point> until = {});

// What a terminal that takes no output gets for the last bytes of the run, at its end.
inline constexpr std::chrono::milliseconds lastOutputGrace{200};

// The same for an end that may not allocate (a fatal signal's handler): system calls alone
// (async-signal-safe), a shared descriptor written without blocking for good (a socket with
// MSG_DONTWAIT; a terminal or pipe with writes that a timer of its own interrupts, SIGALRM then
// taken for it: the process is ending), and for no longer than lastOutputGrace in all.
void writeOutputSignalSafe(OutputDescriptor to, std::string_view bytes) noexcept;

} // namespace mb
