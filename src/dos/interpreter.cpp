/*
 * Carries out one command line, either by handing it whole to the program COMSPEC names or by
 * splitting it into words and running a built-in command or a program found by name. Built-in
 * commands return no result here: executeCommand learns that one spoke by comparing the message
 * count before and after. Paths that may start a program drop the whole directory snapshot, while
 * a redirection's file is noted in it entry by entry.
 */
#include "dos/interpreter.h"

#include "dos/directory_snapshot.h"

#include "base/run_error.h"
#include "base/texts.h"
#include "dos/builtin_commands.h"
#include "dos/command_line.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

extern char** environ;

namespace mb {

namespace {

// The interpreter named by the environment: the entry that begins exactly "COMSPEC=".
std::optional<std::string> comspecProgram() {
    constexpr std::string_view key = "COMSPEC=";
    // The first match wins, and "COMSPEC=" with nothing after it still gives an engaged optional
    // holding "", so executeCommand takes the COMSPEC path.
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, key.data(), key.size()) == 0)
            return std::string(*entry + key.size());
    }
    return std::nullopt;
}

void runComspec(const std::string& program, std::string_view command, CallSite at) {
    // An empty command starts the interpreter for use at its own prompt.
    std::vector<std::string> argv{program};
    if (!command.empty()) {
        argv.emplace_back("/C");
        argv.emplace_back(command);
    }
    int e = runProgram(program, argv, -1);
    if (e == ENOMEM || e == EAGAIN)
        raiseRunError(ErrorNumber::outOfMemory, at);
    if (e != 0)
        raiseRunError(ErrorNumber::illegalFunctionCall, at);
}

class OutputFile {
public:
    explicit OutputFile(int fd) : fd_(fd) {}
    ~OutputFile() {
        // Standard output is borrowed and must outlive the command; a redirection's file is owned
        // and closed here.
        if (fd_ > STDOUT_FILENO)
            ::close(fd_);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// The file of a redirection, made afresh: whatever stands under the name (a planted link among
// them) is removed, and the new file is created exclusively and never through a link.
int createOutputFile(const std::string& name) {
    // A name without a slash is an entry of the current directory, the one the snapshot answers
    // for.
    bool here = name.find('/') == std::string::npos;
    // A failed unlink needs no check: if something still stands there, O_EXCL makes the open fail
    // and the caller gets -1.
    if (::unlink(name.c_str()) == 0 && here)
        noteEntryRemoved(name);
    int fd;
    do {
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0 && here)
        noteEntryAdded(name, DT_REG);
    return fd;
}

// True when a program ran.
bool runBuiltIn(const ParsedCommand& parsed) {
    int outputFd = STDOUT_FILENO;
    if (parsed.redirection) {
        if (parsed.redirection->empty()) {
            writeMessage("Syntax error");
            return false;
        }
        outputFd = createOutputFile(*parsed.redirection);
        if (outputFd < 0) {
            writeMessage("File creation error");
            return false;
        }
    }
    // Takes the descriptor before the check for words, so a redirection alone leaves an empty file
    // and closes it.
    OutputFile output(outputFd);
    if (parsed.words.empty())
        return false;

    std::string name = upperCase(parsed.words.front());
    std::vector<std::string> arguments(parsed.words.begin() + 1, parsed.words.end());
    if (name == "REN" || name == "RENAME") {
        renameCommand(arguments);
    } else if (name == "DEL" || name == "ERASE") {
        deleteCommand(arguments);
    } else if (name == "DIR") {
        directoryCommand(arguments, output.fd());
    } else {
        std::string program = findProgram(parsed.words.front());
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        if (program.empty() || runProgram(program, argv, output.fd()) != 0)
            writeMessage("Bad command or file name");
        forgetDirectorySnapshot(); // the program may have changed anything
        return true;
    }
    return false;
}

} // namespace

bool executeCommand(std::string_view command, CallSite at) {
    if (auto program = comspecProgram()) {
        // Dropped before the start because runComspec can leave by raising an error.
        forgetDirectorySnapshot();
        runComspec(*program, command, at);
        return true;
    }
    // The count never goes back, so 3 before and 4 after means one message was written.
    std::size_t messagesBefore = messagesWritten();
    bool programRan = runBuiltIn(parseCommandLine(command));
    return programRan || messagesWritten() != messagesBefore;
}

} // namespace mb
