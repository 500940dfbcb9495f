#include "dosview/fatal_signals.h"

#include "console/terminal_settings.h"

#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace mb::dosview {
namespace {

constexpr char kGiveTerminalBack[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

// What the fault handler must reach; a handler can be given nothing else. Written before the
// handler can need it, and read only there.
struct FaultRecord {
    volatile sig_atomic_t haveTerminal = 0;
    int inputFd = -1;
    int outputFd = -1;
    bool haveSettings = false;
    termios settings{};
    volatile pid_t children[2] = {-1, -1};
};
FaultRecord faultRecord; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

void onFault(int signal) {
    if (faultRecord.haveTerminal != 0) {
        [[maybe_unused]] const ssize_t n =
            write(faultRecord.outputFd, kGiveTerminalBack, sizeof kGiveTerminalBack - 1);
        if (faultRecord.haveSettings)
            applyTerminalSettings(faultRecord.inputFd, faultRecord.settings);
    }
    for (const pid_t child : faultRecord.children)
        if (child > 0)
            kill(child, SIGKILL);
    struct sigaction dflt {};
    dflt.sa_handler = SIG_DFL;
    sigaction(signal, &dflt, nullptr);
    raise(signal);
}

} // namespace

void installFaultHandlers() {
    struct sigaction action {};
    action.sa_handler = onFault;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        sigaction(s, &action, nullptr);
}

void noteTerminalForFaults(const TerminalSession* terminal) {
    faultRecord.haveTerminal = 0;
    if (terminal == nullptr)
        return;
    faultRecord.inputFd = terminal->inputFd;
    faultRecord.outputFd = terminal->outputFd;
    faultRecord.haveSettings = terminal->haveSavedSettings;
    faultRecord.settings = terminal->savedSettings;
    faultRecord.haveTerminal = 1;
}

void noteChildrenForFaults(pid_t xServer, pid_t dosbox) {
    faultRecord.children[0] = xServer;
    faultRecord.children[1] = dosbox;
}

} // namespace mb::dosview
