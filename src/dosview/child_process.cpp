/*
 * Starts a program by fork and exec, and reads the status it ends with. startChild prepares the
 * argument arrays and the null device before the fork, as allocating memory in the child is not
 * async-signal-safe; runChild then sets up signals and descriptors and becomes the program.
 * Waiting for the process is left to the caller, who passes the wait status to statusOf.
 */
#include "dosview/child_process.h"

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mb::dosview {
namespace {

constexpr int kExtraFd = 3;
constexpr int kCannotRun = 127;
constexpr int kSignalStatusBase = 128;

[[noreturn]] void runChild(char* const* argv, char* const* envp, int extraFd, int nullFd,
                           pid_t parent) {
    // Only async-signal-safe calls between the fork and the exec.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A process group of its own: the terminal's hang-up reaches the viewer alone, which ends
    // DOSBox before the X server it draws in.
    setpgid(0, 0);
    // If the parent died before prctl took effect, no death signal would ever come; a changed
    // parent shows this.
    if (getppid() != parent)
        _exit(kCannotRun);
    struct sigaction dflt {};
    dflt.sa_handler = SIG_DFL;
    // Ignored signals would stay ignored across the exec. The calls that fail, as for SIGKILL, do
    // no harm.
    for (int s = 1; s < NSIG; ++s)
        sigaction(s, &dflt, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    dup2(nullFd, 0);
    dup2(2, 1);
    if (extraFd >= 0) {
        // dup2 onto the same number changes nothing, so close-on-exec is cleared by hand; a copy
        // on a new number starts without it.
        if (extraFd == kExtraFd) {
            const int flags = fcntl(extraFd, F_GETFD);
            fcntl(extraFd, F_SETFD, flags & ~FD_CLOEXEC);
        } else {
            dup2(extraFd, kExtraFd);
        }
    }
    execvpe(argv[0], argv, envp);
    _exit(kCannotRun);
}

} // namespace

pid_t startChild(const ChildSetup& setup) {
    std::vector<char*> argv;
    for (const std::string& a : setup.arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : setup.environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    const int nullFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nullFd < 0)
        return -1;
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0)
        runChild(argv.data(), envp.data(), setup.extraFd, nullFd, parent);
    close(nullFd);
    return pid;
}

std::vector<std::string> environmentWithout(const std::vector<std::string>& names) {
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        // An entry without '=' counts as a name in full.
        const std::string name = entry.substr(0, entry.find('='));
        bool dropped = false;
        for (const std::string& n : names)
            dropped = dropped || n == name;
        if (!dropped)
            out.push_back(entry);
    }
    return out;
}

int statusOf(int waitStatus) {
    // A process killed by SIGKILL, number 9, gives 137.
    if (WIFSIGNALED(waitStatus))
        return kSignalStatusBase + WTERMSIG(waitStatus);
    return WEXITSTATUS(waitStatus);
}

} // namespace mb::dosview
