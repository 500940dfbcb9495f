#include "base/paths.h"
#include "base/posix_io.h"
#include "base/texts.h"
#include "console/program_terminal.h"
#include "dos/dos_patterns.h"
#include "dos/file_kinds.h"
#include "dos/file_names.h"
#include "interpreter/builtin_commands.h"
#include "interpreter/interpreter.h"
#include "io/output.h"
#include "io/signals.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mb {

namespace {

constexpr std::string_view dosExtensions[] = {".COM", ".EXE", ".BAT"};

// Does the word name one DOS program file, such as "ZORVEL.EXE"?
bool hasDosProgramExtension(std::string_view word) {
    auto dot = word.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    std::string extension = upperCase(word.substr(dot));
    for (std::string_view e : dosExtensions)
        if (extension == e)
            return true;
    return false;
}

// The program of one directory that word names.
std::optional<FoundProgram> findIn(const std::string& directory, std::string_view word,
                                   DirectorySnapshot* snapshot) {
    auto found = [&](std::optional<std::string> entry, bool dos) -> std::optional<FoundProgram> {
        if (!entry)
            return std::nullopt;
        return FoundProgram{directory, std::move(*entry), dos};
    };
    // The entry's own status, from the look at its name, tells all but a link's kind.
    auto dosFile = [&](const std::string& name) {
        return isDosName(name)
                   ? found(findEntryInAnyCaseByStatus(directory, name, isRegularEntry, snapshot),
                           true)
                   : std::nullopt;
    };
    if (hasDosProgramExtension(word))
        return dosFile(std::string(word));
    if (auto host =
            found(findEntryInAnyCaseByStatus(directory, word, isExecutableEntry, snapshot), false))
        return host;
    for (std::string_view extension : dosExtensions)
        if (auto dos = dosFile(std::string(word) + std::string(extension)))
            return dos;
    return std::nullopt;
}

// A program started as vfork starts one: a clone that shares this process's memory and runs on a
// stack of its own until its exec, and then starts with every signal at its default action and
// none blocked. Only what is not so already is changed: the signals ignored (SIGPIPE, SIGXFSZ and
// any this process was started with ignored), which an exec keeps ignored, and the handlers of
// the faults, which would run in the shared memory until the exec. The signals this process acts
// on are blocked, not caught, and an exec leaves a blocked signal at its default.
struct ExecRequest {
    const char* path;
    char* const* argv;
    int outputFd;
    int errorFd;
    unsigned long long ignored; // bit s - 1 for signal s
    int error;                  // why the exec failed: set by the clone, read once it has gone
};

constexpr std::size_t execStackSize = 64 * 1024;
constexpr int faultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// The signals ignored, bit s - 1 for signal s: the SigIgn line of /proc/self/status, or each one
// asked for where that cannot be read. A mask of bits rather than a sigset_t, which cannot hold
// the C library's own signals 32 and 33: a program that started this one (make, dpkg) may leave
// those ignored, and the game must not inherit that.
unsigned long long lookUpIgnoredSignals() {
    unsigned long long mask = 0;
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        bool known = false;
        while (!known && std::fgets(line, sizeof line, status) != nullptr)
            known = std::sscanf(line, "SigIgn: %llx", &mask) == 1;
        std::fclose(status);
        if (known)
            return mask;
    }
    for (int s = 1; s < 64; ++s) {
        struct sigaction now {};
        if (::sigaction(s, nullptr, &now) == 0 && now.sa_handler == SIG_IGN)
            mask |= 1ULL << (s - 1);
    }
    return mask;
}

// Looked up at the first start and kept (InterpreterState::ignoredSignals).
unsigned long long ignoredSignals(InterpreterState& state) {
    if (!state.ignoredSignals)
        state.ignoredSignals = lookUpIgnoredSignals();
    return *state.ignoredSignals;
}

// The top of the stack a clone runs on until its exec; made at the first start and kept.
char* execStackTop(InterpreterState& state) {
    if (!state.execStack)
        state.execStack = std::make_unique<char[]>(execStackSize);
    return state.execStack.get() + execStackSize;
}

// Gives signal s its default action by the system call itself: the C library's sigaction
// refuses its own signals 32 and 33. The kernel's record: handler, flags, restorer, mask.
void setDefaultAction(int s) {
    struct {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)();
        unsigned long mask;
    } byDefault{SIG_DFL, 0, nullptr, 0};
    ::syscall(SYS_rt_sigaction, s, &byDefault, nullptr, sizeof byDefault.mask);
}

// Runs in the clone, on the exec stack, with every signal blocked: system calls alone.
extern "C" __attribute__((no_sanitize_address)) int execInClone(void* argument) {
    auto* request = static_cast<ExecRequest*>(argument);
    for (int s : faultSignals)
        setDefaultAction(s);
    for (int s = 1; s < 64; ++s)
        if ((request->ignored >> (s - 1) & 1) != 0)
            setDefaultAction(s);
    if ((request->outputFd >= 0 && request->outputFd != STDOUT_FILENO &&
         ::dup2(request->outputFd, STDOUT_FILENO) < 0) ||
        (request->errorFd >= 0 && request->errorFd != STDERR_FILENO &&
         ::dup2(request->errorFd, STDERR_FILENO) < 0)) {
        request->error = errno;
        ::_exit(127);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(request->path, request->argv, environ);
    request->error = errno;
    ::_exit(127);
}

// 0 and the process, or the error number of the clone or the exec.
int startProgram(InterpreterState& state, ExecRequest& request, pid_t& child) {
    char* const stackTop = execStackTop(state);
    sigset_t all, before;
    sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, &before);
    request.error = 0;
    child = ::clone(execInClone, stackTop, CLONE_VM | CLONE_VFORK | SIGCHLD, &request);
    const int cloneError = errno;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    if (child < 0)
        return cloneError;
    if (request.error != 0) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return request.error;
    }
    return 0;
}

// Waits for the program to end. A SIGTERM or SIGHUP sent to this process by kill (a supervisor
// ending it) is passed on to the program, once; those of the terminal went to the program as
// well already. The run ends once the program has (the signal stays recorded). The commands of
// the end itself, run once a signal has ended the run, get nothing passed on.
void waitFor(Signals& signals, pid_t child, bool passSignalsOn) {
    // Without the signalfd (signals not caught) waitpid itself waits.
    const int options = WUNTRACED | (signals.wakeFd() >= 0 ? WNOHANG : 0);
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(child, &status, options);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (r == 0) {
            // Woken by SIGCHLD (an end or a stop) or by any other signal.
            signals.waitForAnySignal();
            if (const int signal = signals.takeSignalToPassOn(); signal != 0 && passSignalsOn)
                ::kill(child, signal);
            continue;
        }
        if (WIFSTOPPED(status)) {
            // Stopped from the terminal (Ctrl+Z, or a read or write of the terminal from the
            // background): stop with it so that the shell gets the terminal back, and when
            // continued, continue the command too. A stop sent by kill is the sender's to undo;
            // whoever continues the command does not know of this process.
            const int stop = WSTOPSIG(status);
            if (stop == SIGTSTP || stop == SIGTTIN || stop == SIGTTOU) {
                ::raise(SIGSTOP);
                ::kill(child, SIGCONT);
            }
            continue;
        }
        return; // ended; how is not looked at
    }
}

} // namespace

bool forEachPathDirectory(const std::function<bool(const std::string& directory)>& visit) {
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return false;
    std::string_view rest = path;
    while (!rest.empty()) {
        auto colon = rest.find(':');
        std::string directory(rest.substr(0, colon));
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (!directory.empty() && visit(directory))
            return true;
    }
    return false;
}

std::string FoundProgram::path() const {
    return joinPath(directory, entry);
}

std::optional<FoundProgram> findProgram(std::string_view word, DirectorySnapshot* snapshot) {
    if (word.empty() || word == "." || word == "..")
        return std::nullopt;
    if (word.find('/') != std::string_view::npos) {
        std::string path(word);
        if (!isExecutableFile(path))
            return std::nullopt;
        return FoundProgram{"", path, false};
    }
    if (auto found = findIn(".", word, snapshot))
        return found;
    std::optional<FoundProgram> found;
    // An empty entry of PATH is the current directory, already searched.
    forEachPathDirectory([&](const std::string& directory) {
        found = findIn(directory, word, nullptr);
        return found.has_value();
    });
    return found;
}

int runProgram(InterpreterState& state, const std::string& path,
               const std::vector<std::string>& argv, int outputFd, int errorFd) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    // A program on the terminal may change its title and modes: they are saved and set back.
    const int screen = outputFd >= 0 ? outputFd : STDOUT_FILENO;
    const bool onTerminal = ::isatty(screen) == 1;
    const char* term = std::getenv("TERM");
    const std::string_view termName = term != nullptr ? term : "";
    useTerminal(state);
    if (onTerminal)
        writeOutput(state.signals, state.descriptorFor(screen), beforeProgramSequence(termName));
    ExecRequest request{path.c_str(), args.data(), outputFd, errorFd, ignoredSignals(state), 0};
    const bool ending = state.signals.terminationPending() != 0;
    pid_t child = 0;
    const int e = startProgram(state, request, child);
    if (e == 0)
        waitFor(state.signals, child, !ending);
    if (onTerminal)
        writeOutput(state.signals, state.descriptorFor(screen), afterProgramSequence(termName));
    return e;
}

std::string programAnswer(InterpreterState& state, const std::string& path,
                          const std::vector<std::string>& argv, std::size_t limit,
                          std::chrono::milliseconds deadline) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return {};
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::string answer;
    {
        ExecRequest request{path.c_str(), args.data(), ends[1], null, ignoredSignals(state), 0};
        pid_t child = 0;
        if (null >= 0 && startProgram(state, request, child) == 0) {
            ::close(ends[1]);
            ends[1] = -1;
            const auto end = std::chrono::steady_clock::now() + deadline;
            while (answer.size() < limit) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    end - std::chrono::steady_clock::now());
                if (left.count() <= 0)
                    break;
                pollfd in{ends[0], POLLIN, 0};
                const int ready = ::poll(&in, 1, int(left.count()));
                if (ready < 0 && errno == EINTR)
                    continue;
                if (ready <= 0)
                    break;
                char bytes[512];
                const ssize_t got = readRetrying(ends[0], bytes, sizeof bytes);
                if (got <= 0)
                    break;
                answer.append(bytes, std::size_t(got));
            }
            ::kill(child, SIGKILL); // ended already, or it will not answer
            while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    for (int fd : {ends[0], ends[1], null})
        if (fd >= 0)
            ::close(fd);
    return answer;
}

} // namespace mb
