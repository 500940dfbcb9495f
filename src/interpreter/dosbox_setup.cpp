/*
 * Gathers what a start of DOSBox depends on, from the emulator's own answer, the environment and
 * the file system. The version that parseDosboxVersion takes out of the answer becomes part of the
 * file name userDosboxConfiguration looks for, and a path found there is of the kind
 * fileChoosesUseScanCodes reads. Only askDosboxVersion keeps something between calls, in the
 * interpreter state; the other functions look afresh each time. The two functions that return
 * descriptors pass them through aboveStandardDescriptors and leave closing them to the caller.
 */
#include "interpreter/dosbox_setup.h"

#include "base/posix_io.h"
#include "base/texts.h"
#include "interpreter/builtin_commands.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mb {

namespace {

constexpr auto versionDeadline = std::chrono::milliseconds(2000);
constexpr std::size_t longestVersionAnswer = 4096;
constexpr mode_t stateDirectoryMode = 0700;
// Counts only when the log is created; an existing file keeps the mode it has.
constexpr mode_t logFileMode = 0600;
constexpr const char* logName = "dosbox.log";
// How the configuration file that DOSBox writes begins, and the value it gives usescancodes.
constexpr std::string_view dosboxsOwnFirstLine = "# This is the configuration file for DOSBox";
constexpr std::string_view dosboxsDefault = "true";
// The largest configuration looked into for the user's key setting: DOSBox's own file is some
// 12 KB. A larger one (a sparse file of a gigabyte) is passed to DOSBox unread.
constexpr std::size_t longestConfiguration = 1024 * 1024;

std::string trimmed(std::string_view text) {
    // Carriage returns count as blanks, so lines ending in CR LF compare like others. For "  a b
    // \r" first is 2 and last is 4, which gives the three characters "a b".
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

bool readableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), R_OK) == 0;
}

// HOME, or the password database's home when HOME is unset, as DOSBox takes "~".
std::optional<std::string> homeDirectory() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
        return std::string(home);
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return std::string(entry->pw_dir);
    return std::nullopt;
}

// The directory at path, made with mode when missing; a link is not followed.
int openOrMakeDirectory(int parent, const char* name, mode_t mode) {
    // EEXIST is also the answer for a file or a link of that name; the open below then fails on
    // O_DIRECTORY or O_NOFOLLOW. A directory already there keeps its mode.
    if (::mkdirat(parent, name, mode) != 0 && errno != EEXIST)
        return -1;
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The state directory's path, components from "/" on: $XDG_STATE_HOME when it is absolute,
// else ~/.local/state.
std::optional<std::string> stateHome() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/')
        return std::string(state);
    auto home = homeDirectory();
    if (!home || home->front() != '/')
        return std::nullopt;
    // A home that ends in "/" gives a doubled slash here, which openStateDirectory skips as an
    // empty component.
    return *home + "/.local/state";
}

// Opens the directory of path, making what is missing: the components that exist are followed
// as they are (the user's own links among them), the ones made get mode 0700.
int openStateDirectory(const std::string& path) {
    // Walks down one component at a time, holding only the directory reached so far. For "/home/u"
    // the names are "" (skipped), "home" and "u". The caller owns the descriptor returned.
    int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::size_t at = 0;
    while (fd >= 0 && at < path.size()) {
        const auto slash = path.find('/', at);
        const std::string name =
            path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        at = slash == std::string::npos ? path.size() : slash + 1;
        if (name.empty() || name == ".")
            continue;
        int next = -1;
        // errno is looked at only after mkdirat has failed, so a stale value cannot count. When
        // either call fails next stays -1, which ends the loop and is returned.
        if (::mkdirat(fd, name.c_str(), stateDirectoryMode) == 0 || errno == EEXIST)
            next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return fd;
}

} // namespace

DosboxVersion parseDosboxVersion(std::string_view text) {
    DosboxVersion result;
    const std::string lower = lowerCase(text);
    // Tested before the version tag, so these kinds return with an empty version even when their
    // answer names one.
    if (lower.find("dosbox-x") != std::string::npos || lower.find("staging") != std::string::npos) {
        result.kind = DosboxKind::takesSet;
        return result;
    }
    // "DOSBox version 0.74-3, copyright ..."
    constexpr std::string_view tag = "dosbox version ";
    const auto at = lower.find(tag);
    if (at == std::string::npos)
        return result;
    std::string_view rest = text.substr(at + tag.size());
    const auto end = rest.find_first_of(", \t\r\n");
    result.version = std::string(rest.substr(0, end));
    return result;
}

DosboxVersion askDosboxVersion(InterpreterState& state, const std::string& emulator) {
    struct stat st {};
    // Looked at before the program is asked: if the file is replaced meanwhile, the old identity
    // is recorded, the next call finds a difference and asks again.
    const bool found = ::stat(emulator.c_str(), &st) == 0;
    const std::int64_t changedNs =
        std::int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    auto& known = state.knownEmulator;
    if (found && known && known->path == emulator && known->device == st.st_dev &&
        known->inode == st.st_ino && known->size == std::uint64_t(st.st_size) &&
        known->changedNs == changedNs)
        return known->version;
    DosboxVersion version = parseDosboxVersion(programAnswer(
        state, emulator, {emulator, "-version"}, longestVersionAnswer, versionDeadline));
    // An answer without a version is remembered too, and is not asked for again until the file
    // changes. A path that stat cannot find has no identity to compare, so nothing is kept for it.
    if (found)
        known = InterpreterState::KnownEmulator{
            emulator, st.st_dev, st.st_ino, std::uint64_t(st.st_size), changedNs, version};
    else
        known.reset();
    return version;
}

bool dosboxDrawsInTerminal() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0')
            return false;
    return true;
}

std::optional<std::string> userDosboxConfiguration(const std::string& version) {
    if (readableFile("dosbox.conf"))
        return std::string("dosbox.conf");
    auto home = homeDirectory();
    // Without a version the per-user file cannot be named, so only the current directory's file
    // can be found.
    if (!home || version.empty())
        return std::nullopt;
    std::string path =
        *home + (home->back() == '/' ? "" : "/") + ".dosbox/dosbox-" + version + ".conf";
    if (readableFile(path))
        return path;
    return std::nullopt;
}

// Tells whether a choice was made, not which: "usescancodes=false" and a hand-written
// "usescancodes=true" both give true.
bool choosesUseScanCodes(std::string_view configuration) {
    const bool writtenByDosbox = configuration.starts_with(dosboxsOwnFirstLine);
    std::string section;
    while (!configuration.empty()) {
        const auto end = configuration.find('\n');
        const std::string line = trimmed(configuration.substr(0, end));
        configuration =
            end == std::string_view::npos ? std::string_view() : configuration.substr(end + 1);
        if (line.empty() || line[0] == '#' || line[0] == '%')
            continue;
        if (line[0] == '[') {
            const auto close = line.find(']');
            // For "[sdl]" the bracket closes at 4, so 3 characters are taken from 1 on. Without a
            // closing bracket the rest of the line is the name.
            section = lowerCase(trimmed(std::string_view(line).substr(
                1, close == std::string::npos ? std::string::npos : close - 1)));
            continue;
        }
        if (section != keysAsTypedSection)
            continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos ||
            lowerCase(trimmed(std::string_view(line).substr(0, equals))) != "usescancodes")
            continue;
        const std::string value = lowerCase(trimmed(std::string_view(line).substr(equals + 1)));
        // DOSBox's default does not end the search; a later line of the section with another value
        // still counts as a choice.
        if (!(writtenByDosbox && value == dosboxsDefault))
            return true;
    }
    return false;
}

bool fileChoosesUseScanCodes(const std::string& path) {
    // A file that could not be read becomes an empty text, which chooses nothing.
    return choosesUseScanCodes(readWholeFile(path, longestConfiguration).value_or(std::string()));
}

namespace {

// fd moved above the standard descriptors, which a started program's are put over: with one
// of them closed at start, a descriptor opened later may have its number.
int aboveStandardDescriptors(int fd, bool closeOnExec) {
    // A failed open (-1) passes through unchanged, so callers can wrap the opening call directly.
    if (fd < 0 || fd > STDERR_FILENO)
        return fd;
    // Takes the lowest free number from 3 on. The close-on-exec flag does not carry over to a
    // duplicate, hence the choice between the two commands.
    const int moved = ::fcntl(fd, closeOnExec ? F_DUPFD_CLOEXEC : F_DUPFD, STDERR_FILENO + 1);
    ::close(fd);
    return moved;
}

} // namespace

int keysAsTypedConfiguration() {
    // No close-on-exec flag here or in the move, since the started program must inherit the file.
    const int fd = aboveStandardDescriptors(::memfd_create("mapbrowser-dosbox.conf", 0), false);
    if (fd < 0)
        return -1;
    std::string text = "[";
    text.append(keysAsTypedSection).append("]\n").append(keysAsTypedSetting).append("\n");
    // A short write counts as failure, so no cut-off setting is handed on.
    if (::write(fd, text.data(), text.size()) != ssize_t(text.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int openDosboxLog() {
    int fd = -1;
    if (auto state = stateHome()) {
        if (const int parent = openStateDirectory(*state); parent >= 0) {
            if (const int own = openOrMakeDirectory(parent, "mapbrowser", stateDirectoryMode);
                own >= 0) {
                // O_NONBLOCK makes the open of a FIFO without a reader fail instead of wait, and
                // O_NOCTTY keeps a terminal device from becoming the controlling one.
                fd = ::openat(own, logName,
                              O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY |
                                  O_NONBLOCK,
                              logFileMode);
                struct stat st {};
                // A FIFO that has a reader, or a device, does open, so the type is checked on the
                // descriptor itself, which no renaming can change.
                if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
                    ::close(fd);
                    fd = -1;
                }
                if (fd >= 0) // non-blocking only for the open, which a FIFO would hold
                    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
                ::close(own);
            }
            ::close(parent);
        }
    }
    // Every failure above, a missing home included, arrives here as -1.
    if (fd < 0)
        fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    return aboveStandardDescriptors(fd, true);
}

} // namespace mb
