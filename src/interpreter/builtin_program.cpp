#include "base/texts.h"
#include "console/output.h"
#include "console/program_terminal.h"
#include "dos/dos_patterns.h"
#include "dos/file_kinds.h"
#include "dos/file_names.h"
#include "interpreter/builtin_commands.h"
#include "interpreter/interpreter.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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
    auto dosFile = [&](const std::string& name) {
        return isDosName(name)
                   ? found(findEntryInAnyCase(directory, name, isRegularFile, snapshot), true)
                   : std::nullopt;
    };
    if (hasDosProgramExtension(word))
        return dosFile(std::string(word));
    if (auto host = found(findEntryInAnyCase(directory, word, isExecutableFile, snapshot), false))
        return host;
    for (std::string_view extension : dosExtensions)
        if (auto dos = dosFile(std::string(word) + std::string(extension)))
            return dos;
    return std::nullopt;
}

// While a command runs, the keys that stop or break off go to the command and not to us: this
// process ignores them, and mirrors a stop of the command on itself.
class CommandSignals {
public:
    CommandSignals() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        for (std::size_t i = 0; i < count; ++i)
            ::sigaction(signals[i], &ignore, &saved_[i]);
    }
    ~CommandSignals() {
        for (std::size_t i = 0; i < count; ++i)
            ::sigaction(signals[i], &saved_[i], nullptr);
    }
    CommandSignals(const CommandSignals&) = delete;
    CommandSignals& operator=(const CommandSignals&) = delete;

private:
    static constexpr std::size_t count = 3;
    static constexpr int signals[count] = {SIGINT, SIGQUIT, SIGTSTP};
    struct sigaction saved_[count];
};

class SpawnSettings {
public:
    SpawnSettings() {
        attrError_ = ::posix_spawnattr_init(&attr_);
        actionsError_ = ::posix_spawn_file_actions_init(&actions_);
    }
    ~SpawnSettings() {
        if (attrError_ == 0)
            ::posix_spawnattr_destroy(&attr_);
        if (actionsError_ == 0)
            ::posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;

    // Default handling of every signal that can be set, and none blocked.
    int prepare(int outputFd, int errorFd) {
        if (attrError_ != 0)
            return attrError_;
        if (actionsError_ != 0)
            return actionsError_;
        sigset_t all, none;
        // Every bit, not sigfillset, which leaves out the C library's own signals (glibc's 32
        // and 33): glibc's posix_spawn would leave those ignored in the program.
        std::memset(&all, 0xff, sizeof all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        sigemptyset(&none);
        if (int e = ::posix_spawnattr_setsigdefault(&attr_, &all))
            return e;
        if (int e = ::posix_spawnattr_setsigmask(&attr_, &none))
            return e;
        if (int e =
                ::posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK))
            return e;
        if (outputFd >= 0 && outputFd != STDOUT_FILENO) {
            if (int e = ::posix_spawn_file_actions_adddup2(&actions_, outputFd, STDOUT_FILENO))
                return e;
        }
        if (errorFd >= 0 && errorFd != STDERR_FILENO) {
            if (int e = ::posix_spawn_file_actions_adddup2(&actions_, errorFd, STDERR_FILENO))
                return e;
        }
        return 0;
    }
    const posix_spawnattr_t* attr() const { return &attr_; }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }

private:
    posix_spawnattr_t attr_;
    posix_spawn_file_actions_t actions_;
    int attrError_;
    int actionsError_;
};

void waitFor(pid_t child) {
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(child, &status, WUNTRACED);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            return;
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
    if (directory.empty())
        return entry;
    return directory.back() == '/' ? directory + entry : directory + '/' + entry;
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

int runProgram(const std::string& path, const std::vector<std::string>& argv, int outputFd,
               int errorFd) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    SpawnSettings settings;
    if (int e = settings.prepare(outputFd, errorFd))
        return e;
    // A program on the terminal may change its title and modes: they are saved and set back.
    const int screen = outputFd >= 0 ? outputFd : STDOUT_FILENO;
    const bool onTerminal = ::isatty(screen) == 1;
    const char* term = std::getenv("TERM");
    const std::string_view termName = term != nullptr ? term : "";
    if (onTerminal)
        writeOutput(screen, beforeProgramSequence(termName));
    CommandSignals ignored;
    pid_t child = 0;
    int e = ::posix_spawn(&child, path.c_str(), settings.actions(), settings.attr(), args.data(),
                          environ);
    if (e == 0)
        waitFor(child);
    if (onTerminal)
        writeOutput(screen, afterProgramSequence(termName));
    return e;
}

std::string programAnswer(const std::string& path, const std::vector<std::string>& argv,
                          std::size_t limit, std::chrono::milliseconds deadline) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return {};
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::string answer;
    {
        SpawnSettings settings;
        CommandSignals ignored;
        pid_t child = 0;
        if (null >= 0 && settings.prepare(ends[1], null) == 0 &&
            ::posix_spawn(&child, path.c_str(), settings.actions(), settings.attr(), args.data(),
                          environ) == 0) {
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
                const ssize_t got = ::read(ends[0], bytes, sizeof bytes);
                if (got < 0 && errno == EINTR)
                    continue;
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
