#include "base/kernel_signal_action.h"
#include "base/paths.h"
#include "base/posix_io.h"
#include "base/texts.h"
#include "console/program_terminal.h"
#include "dos/dos_patterns.h"
#include "dos/file_kinds.h"
#include "dos/file_names.h"
#include "interpreter/builtin_commands.h"
#include "interpreter/foreground_job.h"
#include "interpreter/interpreter.h"
#include "io/output.h"
#include "io/signals.h"
#include "io/terminal_foreground.h"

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
#include <sys/prctl.h>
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
// stack of its own until its exec. It leads a process group of its own, as a shell's job does,
// with the terminal's foreground when this process has it, and is killed when this process dies
// without ending it (SIGKILL, which nothing can ignore: the ends that this process runs give the
// program's group its signal and a grace first). It starts with none of the signals blocked that
// this process blocks for its signalfd, and with the dispositions this process was started with:
// what was ignored stays ignored (Signals::ignoredForPrograms), everything else has its default
// action, the handlers of the faults included, which would run in the shared memory until the
// exec.
struct ExecRequest {
    const char* path;
    char* const* argv;
    // The same program run by the shell, as execvp runs a file of commands without "#!": the
    // shell, the path, then argv's arguments.
    char* const* shellArgv;
    int outputFd;
    int errorFd;
    int terminalFd;             // the terminal whose foreground the program gets, or -1
    pid_t parent;               // this process
    unsigned long long ignored; // bit s - 1 for signal s
    int error;                  // why the exec failed: set by the clone, read once it has gone
};

constexpr std::size_t execStackSize = 64 * 1024;
constexpr int lastSignal = 64;

// The top of the stack a clone runs on until its exec; made at the first start and kept.
char* execStackTop(InterpreterState& state) {
    if (!state.execStack)
        state.execStack = std::make_unique<char[]>(execStackSize);
    return state.execStack.get() + execStackSize;
}

// Sets signal s's action by the system call itself: the C library's sigaction refuses its own
// signals 32 and 33, and may not be called in the clone. False when the kernel refuses.
bool setKernelAction(int s, void (*handler)(int)) {
    const KernelSignalAction action{.handler = handler};
    return kernelSignalAction(s, &action, nullptr) == 0;
}

// Runs in the clone, on the exec stack, with every signal blocked: system calls alone.
extern "C" __attribute__((no_sanitize_address)) int execInClone(void* argument) {
    auto* request = static_cast<ExecRequest*>(argument);
    for (int s = 1; s <= lastSignal; ++s)
        if (s != SIGKILL && s != SIGSTOP &&
            !setKernelAction(s, (request->ignored >> (s - 1) & 1) != 0 ? SIG_IGN : SIG_DFL)) {
            request->error = errno;
            ::_exit(127);
        }
    ::setpgid(0, 0);
    // SIGTTOU, which a process outside the foreground gets for this, is blocked.
    if (request->terminalFd >= 0)
        ::tcsetpgrp(request->terminalFd, ::getpid());
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != request->parent) {
        request->error = ESRCH; // gone already
        ::_exit(127);
    }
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
    if (errno == ENOEXEC)
        ::execve(request->shellArgv[0], request->shellArgv, environ);
    request->error = errno;
    ::_exit(127);
}

// A program's argument vector as exec takes it, and the shell's for a file of commands.
class ExecArguments {
public:
    ExecArguments(const std::string& path, const std::vector<std::string>& argv) {
        args_.reserve(argv.size() + 1);
        for (const auto& a : argv)
            args_.push_back(const_cast<char*>(a.c_str()));
        args_.push_back(nullptr);
        shellArgs_ = {const_cast<char*>(shell), const_cast<char*>(path.c_str())};
        if (!argv.empty())
            shellArgs_.insert(shellArgs_.end(), args_.begin() + 1, args_.end());
        else
            shellArgs_.push_back(nullptr);
    }
    char* const* argv() const { return args_.data(); }
    char* const* shellArgv() const { return shellArgs_.data(); }

private:
    static constexpr const char* shell = "/bin/sh";
    std::vector<char*> args_;
    std::vector<char*> shellArgs_;
};

// 0 and the process, or the error number of the clone or the exec.
int startProgram(InterpreterState& state, ExecRequest& request, pid_t& child) {
    char* const stackTop = execStackTop(state);
    sigset_t all, before;
    sigfillset(&all);
    ::sigprocmask(SIG_SETMASK, &all, &before);
    request.error = 0;
    request.parent = ::getpid();
    request.ignored = state.signals.ignoredForPrograms();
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
               const std::vector<std::string>& argv, int outputFd, int errorFd, int* endStatus) {
    const ExecArguments args(path, argv);
    // A program on the terminal may change its title and modes: they are saved and set back.
    const int screen = outputFd >= 0 ? outputFd : STDOUT_FILENO;
    const bool onTerminal = ::isatty(screen) == 1;
    const char* term = std::getenv("TERM");
    const std::string_view termName = term != nullptr ? term : "";
    useTerminal(state);
    if (onTerminal)
        writeOutput(state.signals, state.descriptorFor(screen), beforeProgramSequence(termName));
    const int terminal = foregroundTerminal({STDIN_FILENO, screen, STDOUT_FILENO, STDERR_FILENO});
    ExecRequest request{
        path.c_str(), args.argv(), args.shellArgv(), outputFd, errorFd, terminal, 0, 0, 0};
    const bool ending = state.signals.terminationPending() != 0;
    pid_t child = 0;
    const int e = startProgram(state, request, child);
    int status = -1;
    if (e == 0) {
        ForegroundJob job(state.signals, child, terminal);
        status = job.wait(!ending);
    } else if (terminal >= 0) {
        // The clone gives the program the terminal before its exec, which may then have failed.
        setForegroundGroup(terminal, ::getpgrp());
    }
    if (endStatus != nullptr)
        *endStatus = status;
    if (onTerminal)
        writeOutput(state.signals, state.descriptorFor(screen), afterProgramSequence(termName));
    return e;
}

std::string programAnswer(InterpreterState& state, const std::string& path,
                          const std::vector<std::string>& argv, std::size_t limit,
                          std::chrono::milliseconds deadline) {
    const ExecArguments args(path, argv);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return {};
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::string answer;
    {
        ExecRequest request{
            path.c_str(), args.argv(), args.shellArgv(), ends[1], null, -1, 0, 0, 0};
        pid_t child = 0;
        if (null >= 0 && startProgram(state, request, child) == 0) {
            state.signals.noteProgramWithTerminal(child, -1);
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
            ::killpg(child, SIGKILL); // ended already, or it will not answer
            while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
            }
            state.signals.noteProgramWithTerminal(0, -1);
        }
    }
    for (int fd : {ends[0], ends[1], null})
        if (fd >= 0)
            ::close(fd);
    return answer;
}

} // namespace mb
