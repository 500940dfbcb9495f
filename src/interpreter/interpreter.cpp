#include "interpreter/interpreter.h"

#include "base/file_descriptor.h"
#include "base/posix_io.h"
#include "base/run_error.h"
#include "base/texts.h"
#include "dos/directory_snapshot.h"
#include "interpreter/builtin_commands.h"
#include "interpreter/command_line.h"
#include "interpreter/directory_changes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <unistd.h>
#include <utility>

namespace mb {

namespace {

// The interpreter named by the environment: the entry that begins exactly "COMSPEC=".
std::optional<std::string> comspecProgram() {
    constexpr std::string_view key = "COMSPEC=";
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, key.data(), key.size()) == 0)
            return std::string(*entry + key.size());
    }
    return std::nullopt;
}

void runComspec(InterpreterState& state, const std::string& program, std::string_view command,
                CallSite at) {
    // An empty command starts the interpreter for use at its own prompt.
    std::vector<std::string> argv{program};
    if (!command.empty()) {
        argv.emplace_back("/C");
        argv.emplace_back(command);
    }
    int e = runProgram(state, program, argv, -1);
    if (e == ENOMEM || e == EAGAIN)
        raiseRunError(ErrorNumber::outOfMemory, at);
    if (e != 0)
        raiseRunError(ErrorNumber::illegalFunctionCall, at);
}

// Where a command's output goes: standard output, or the file of a redirection, made afresh.
class OutputFile {
public:
    OutputFile(DirectoryChanges& changes, DirectorySnapshot& directory)
        : changes_(changes), directory_(directory) {}
    ~OutputFile() { close(); }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    int fd() const { return fd_.valid() ? fd_.get() : STDOUT_FILENO; }

    // Whatever stands under the name (a planted link among them) is removed, and the new file is
    // created exclusively and never through a link. False when it cannot be made. In the current
    // directory only an entry of exactly that spelling is removed: where the file system takes
    // names in any letter case as one (FAT), a file of the user's spelt otherwise stays, and the
    // name cannot be made.
    bool create(const std::string& name) {
        name_ = name;
        here_ = name.find('/') == std::string::npos;
        if (mayRemove(name) && ::unlink(name.c_str()) == 0 && here_)
            directory_.noteRemoved(name);
        const Made made = here_ ? makeRecordedThenNamed(name) : Made::notTried;
        if (made == Made::refused)
            return false;
        if (made == Made::notTried) {
            if (changes_.noteFileToBeCreated(name) != 0)
                return false;
            FileDescriptor fd(openRetrying(
                name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            auto file = fd.valid() ? identityOfOpenFile(fd.get()) : std::nullopt;
            if (!file) {
                fd.reset();
                changes_.noteFileNotCreated(name);
                return false;
            }
            fd_ = std::move(fd);
            file_ = *file;
        }
        if (here_)
            directory_.noteCreated(name, DT_REG);
        // A file that cannot be held (no descriptor free) could not be told from another made
        // under its name later, nor be removed safely at the end: it is removed now, as made in
        // vain.
        const int error = made == Made::named ? changes_.holdCreatedFile(name)
                                              : changes_.noteFileCreated(name, file_);
        if (error != 0) {
            finish(error);
            return false;
        }
        return true;
    }

    // The file closed; when it could not be written whole (writeError, or an error of the
    // closing), it is removed again: a file written in part is never left to be read as whole.
    // Returns the error.
    int finish(int writeError) {
        int closeError = close();
        int error = writeError != 0 ? writeError : closeError;
        if (error != 0 && !name_.empty()) {
            if (identityOfEntry(name_) == file_ && ::unlink(name_.c_str()) == 0 && here_)
                directory_.noteRemoved(name_);
            changes_.noteFileNotCreated(name_);
        }
        return error;
    }

private:
    enum class Made { named, refused, notTried };

    // Where the file system can (O_TMPFILE), the file is made without a name in the current
    // directory, recorded, and only then given its name, never over an entry: an end at any
    // moment, a fatal signal's included, finds it in the record once it is there. notTried where
    // the file system or the system cannot make it so; refused when the name is taken.
    Made makeRecordedThenNamed(const std::string& name) {
        FileDescriptor fd(openRetrying(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        auto file = fd.valid() ? identityOfOpenFile(fd.get()) : std::nullopt;
        if (!file || changes_.noteFileToBeNamed(name, *file) != 0)
            return Made::notTried;
        const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            const int error = errno;
            changes_.noteFileNotCreated(name);
            return error == EEXIST ? Made::refused : Made::notTried;
        }
        fd_ = std::move(fd);
        file_ = *file;
        return Made::named;
    }

    bool mayRemove(const std::string& name) {
        if (!here_)
            return true;
        const auto spellings = directory_.entriesInAnyCase(name);
        return std::find(spellings.begin(), spellings.end(), name) != spellings.end();
    }

    int close() { return fd_.close(); }

    DirectoryChanges& changes_;
    DirectorySnapshot& directory_;
    FileDescriptor fd_; // none: standard output
    std::string name_;
    bool here_ = false;
    FileIdentity file_;
};

std::string_view writeFailure(int error) {
    return error == ENOSPC || error == EDQUOT || error == EFBIG ? "Insufficient disk space"
                                                                : "File creation error";
}

// True when output that is not followed line by line went to the terminal: a program started
// (a program run in DOSBox counts as one), or a DIR without a redirection listed to the screen,
// the command's screen. A program gets standard output.
bool runBuiltIn(InterpreterState& state, const ParsedCommand& parsed,
                DirectorySnapshot& directory) {
    OutputFile output(state.changes, directory);
    if (parsed.redirection) {
        if (parsed.redirection->empty()) {
            writeMessage(state, "Syntax error");
            return false;
        }
        if (!output.create(*parsed.redirection)) {
            writeMessage(state, "File creation error");
            return false;
        }
    }
    if (parsed.words.empty())
        return false;

    std::string name = upperCase(parsed.words.front());
    std::vector<std::string> arguments(parsed.words.begin() + 1, parsed.words.end());
    Listing listing;
    if (name == "REN" || name == "RENAME") {
        renameCommand(state, arguments, directory);
    } else if (name == "DEL" || name == "ERASE") {
        deleteCommand(state, arguments, directory);
    } else if (name == "DIR") {
        if (!parsed.redirection)
            useTerminal(state);
        listing = directoryCommand(state, arguments,
                                   parsed.redirection ? output.fd() : state.screen.fd, directory);
    } else {
        auto program = findProgram(parsed.words.front(), &directory);
        if (program && program->dos) {
            runDosProgram(state, *program, parsed.tail, output.fd());
        } else {
            std::vector<std::string> argv{program ? program->path() : std::string()};
            argv.insert(argv.end(), arguments.begin(), arguments.end());
            if (!program || runProgram(state, argv.front(), argv, output.fd()) != 0) {
                writeMessage(state, "Bad command or file name");
                return false; // no program had the terminal
            }
        }
        return true; // what the program changed shows in the snapshot as anyone else's changes do
    }
    // A listing that failed leaves no file: its redirection made one that holds nothing true.
    if (listing.readError != 0)
        output.finish(listing.readError);
    else if (int error = output.finish(listing.writeError))
        writeMessage(state, writeFailure(error));
    return name == "DIR" && !parsed.redirection;
}

} // namespace

bool commandsGoToComspec() {
    return comspecProgram().has_value();
}

CommandOutput CommandInterpreter::execute(std::string_view command, DirectorySnapshot& directory,
                                          OutputDescriptor screen,
                                          std::function<void()> beforeTerminalUse, CallSite at) {
    // The command's own screen, messages and notice, forgotten once it is over.
    state_.screen = screen;
    state_.beforeTerminalUse = std::move(beforeTerminalUse);
    state_.messages.clear();
    state_.noticeWritten = false;
    struct Forget {
        InterpreterState& state;
        ~Forget() {
            state.screen = {};
            state.beforeTerminalUse = {};
        }
    } forget{state_};
    CommandOutput output;
    if (auto program = comspecProgram()) {
        runComspec(state_, *program, command, at);
        output.unfollowed = true;
        return output;
    }
    output.unfollowed = runBuiltIn(state_, parseCommandLine(command), directory);
    output.messages = std::exchange(state_.messages, {});
    output.holdsNotice = std::exchange(state_.noticeWritten, false);
    return output;
}

} // namespace mb
