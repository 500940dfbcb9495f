/*
 * Keeps one static record of what a crash must undo, filled in during normal running and read by
 * the signal handler. On a fault the handler restores the terminal, kills the noted children,
 * deletes the scratch files and folders, then raises the signal again under its default action.
 * Each part of the record starts out as none and is then skipped, so the handlers can be installed
 * before anything has been noted.
 */
#include "dosview/fatal_signals.h"

#include "console/terminal_settings.h"

#include <climits>
#include <csignal>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace mb::dosview {
namespace {

// Resets the text attributes, shows the cursor and leaves the alternate screen.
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
    char directory[PATH_MAX] = {}; // the temporary directory; empty: none
};

// What the viewer and its programs put in the temporary directory, files before the folders
// that hold them.
constexpr const char* kScratchFiles[] = {"xauthority",     "dosbox.conf",
                                         "keys.map",       "drive/FONTREAD.COM",
                                         "drive/FONT.BIN", "screen/Xvfb_screen0"};
// The empty name stands for the temporary directory itself; it comes last because rmdir removes a
// directory only once it is empty.
constexpr const char* kScratchFolders[] = {"drive", "screen", ""};

// directory/name into `path` (of size PATH_MAX + 32), by system-call-safe means.
void joinInto(char* path, const char* directory, const char* name) {
    // The limits leave room for the slash and the terminator: the last index written is at most
    // PATH_MAX + 30, inside the PATH_MAX + 32 bytes of the buffer.
    std::size_t n = 0;
    for (const char* c = directory; *c != '\0' && n < PATH_MAX; ++c)
        path[n++] = *c;
    if (*name != '\0')
        path[n++] = '/';
    for (const char* c = name; *c != '\0' && n < PATH_MAX + 30; ++c)
        path[n++] = *c;
    path[n] = '\0';
}

FaultRecord faultRecord; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

void removeScratch() {
    if (faultRecord.directory[0] == '\0')
        return;
    char path[PATH_MAX + 32];
    for (const char* name : kScratchFiles) {
        joinInto(path, faultRecord.directory, name);
        // Failures are ignored here and in rmdir, since a fault may come before some of these
        // exist.
        unlink(path);
    }
    for (const char* name : kScratchFolders) {
        joinInto(path, faultRecord.directory, name);
        rmdir(path);
    }
}

void onFault(int signal) {
    if (faultRecord.haveTerminal != 0) {
        [[maybe_unused]] const ssize_t n =
            write(faultRecord.outputFd, kGiveTerminalBack, sizeof kGiveTerminalBack - 1);
        if (faultRecord.haveSettings)
            applyTerminalSettings(faultRecord.inputFd, faultRecord.settings);
    }
    // The test matters: kill with -1 would signal every process the viewer may signal, and with 0
    // its own process group.
    for (const pid_t child : faultRecord.children)
        if (child > 0)
            kill(child, SIGKILL);
    removeScratch();
    struct sigaction dflt {};
    dflt.sa_handler = SIG_DFL;
    sigaction(signal, &dflt, nullptr);
    // The signal is blocked while its handler runs, so this one stays pending and ends the process
    // when the handler returns.
    raise(signal);
}

} // namespace

void installFaultHandlers() {
    struct sigaction action {};
    action.sa_handler = onFault;
    // The default action is back as soon as the handler starts, so a repeat of the same signal
    // does not run it again.
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        sigaction(s, &action, nullptr);
}

void noteTerminalForFaults(const TerminalSession* terminal) {
    // Cleared first and set last, so that a fault between the two finds no terminal rather than
    // half-written fields.
    faultRecord.haveTerminal = 0;
    if (terminal == nullptr)
        return;
    faultRecord.inputFd = terminal->inputFd;
    faultRecord.outputFd = terminal->outputFd;
    faultRecord.haveSettings = terminal->haveSavedSettings;
    faultRecord.settings = terminal->savedSettings;
    faultRecord.haveTerminal = 1;
}

void noteDirectoryForFaults(const std::string& directory) {
    faultRecord.directory[0] = '\0';
    // A path that leaves no byte for the terminator is not noted at all, as a shortened one could
    // name another directory.
    if (directory.size() >= sizeof faultRecord.directory)
        return;
    directory.copy(faultRecord.directory, directory.size());
    faultRecord.directory[directory.size()] = '\0';
}

void noteChildrenForFaults(pid_t xServer, pid_t dosbox) {
    faultRecord.children[0] = xServer;
    faultRecord.children[1] = dosbox;
}

} // namespace mb::dosview
