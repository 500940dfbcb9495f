// DOS programs (.COM, .EXE, .BAT) run in DOSBox: the current directory is drive C: and the
// current drive, a program found elsewhere has its directory as drive D:, and the command tail
// reaches the program as written. Without a display (or when the player asks) the DOS view shows
// DOSBox in the terminal; where it cannot, DOSBox draws there itself, started so that keys
// arrive as typed. Its messages go to a log file, not over the game.
#include "base/file_descriptor.h"
#include "base/paths.h"
#include "base/texts.h"
#include "dos/file_kinds.h"
#include "interpreter/builtin_commands.h"
#include "interpreter/dos_view.h"
#include "interpreter/dosbox_setup.h"
#include "interpreter/interpreter.h"

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace mb {

namespace {

constexpr const char* emulators[] = {"dosbox", "dosbox-x", "dosbox-staging"};

// DOSBox 0.74 takes a mount path of at most 238 bytes (with the "/" it adds, 239); a longer one
// makes it abort.
constexpr std::size_t longestMountPath = 238;

std::optional<std::string> findOnPath(const std::string& name) {
    std::optional<std::string> found;
    forEachPathDirectory([&](const std::string& directory) {
        std::string path = joinPath(directory, name);
        if (isExecutableFile(path))
            found = path;
        return found.has_value();
    });
    return found;
}

enum class EmulatorChoice { found, notInstalled, namedButMissing };

// DOSBOX when set (a program's name, looked up on PATH, or its path), else the first emulator of
// the list on PATH.
EmulatorChoice findEmulator(std::string& path) {
    std::optional<std::string> found;
    const char* named = std::getenv("DOSBOX");
    if (named != nullptr && *named != '\0') {
        std::string name = named;
        if (name.find('/') != std::string::npos)
            found = isExecutableFile(name) ? std::optional(name) : std::nullopt;
        else
            found = findOnPath(name);
        if (!found)
            return EmulatorChoice::namedButMissing;
    } else {
        for (const char* name : emulators)
            if ((found = findOnPath(name)))
                break;
        if (!found)
            return EmulatorChoice::notInstalled;
    }
    path = *found;
    return EmulatorChoice::found;
}

// Text for a line of DOSBox's start-up commands, which its shell reads as a batch file: "%" is
// doubled so that it stays one "%". Nothing when the text holds what no quoting keeps from the
// shell: a double quote, the redirection and pipe characters, or a control character (a line
// end would start a command of its own). Tabs are blanks.
std::optional<std::string> dosboxLineText(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '"' || c == '<' || c == '>' || c == '|' || (c < 32 && c != '\t') || c == 127)
            return std::nullopt;
        if (c == '%')
            out += '%';
        out += char(c);
    }
    return out;
}

// The absolute path of a directory as a quoted MOUNT argument; nothing when MOUNT cannot take it.
std::optional<std::string> mountArgument(const std::string& directory) {
    if (directory.empty() || directory.size() > longestMountPath)
        return std::nullopt;
    auto text = dosboxLineText(directory);
    if (!text)
        return std::nullopt;
    return '"' + *text + '"';
}

std::optional<std::string> currentDirectory() {
    std::string buffer(4096, '\0');
    if (::getcwd(buffer.data(), buffer.size()) == nullptr)
        return std::nullopt;
    buffer.resize(buffer.find('\0'));
    return buffer;
}

// Drive letter as a DOSBox MOUNT of the directory: any mount the user's configuration made on
// that letter is taken away first, from drive Z:, so that it is not the current drive. What
// MOUNT says is cleared from the screen before the program starts: a redirection to NUL would
// make DOSBox log it, and its log is written over the game in the terminal.
void addMount(std::vector<std::string>& argv, char drive, const std::string& argument) {
    argv.insert(argv.end(), {"-c", std::string("@MOUNT -U ") + drive, "-c",
                             std::string("@MOUNT ") + drive + ' ' + argument});
}

// The options that make DOSBox read keys as typed when it draws in the terminal: for DOSBox
// 0.74, which reads configuration files in order, the user's own configuration (found as
// DOSBox finds it, so that it is still used) and then ours, unless the user's chooses how keys
// are read (DOSBox's own default, in the file it wrote, is no choice); for DOSBox-X and DOSBox
// Staging, -set. Nothing when DOSBox has a display.
std::vector<std::string> keyOptions(InterpreterState& state, const std::string& emulator,
                                    const FileDescriptor& ours) {
    if (!dosboxDrawsInTerminal())
        return {};
    const DosboxVersion version = askDosboxVersion(state, emulator);
    if (version.kind == DosboxKind::takesSet)
        return {"-set", std::string(keysAsTypedSection) + ' ' + std::string(keysAsTypedSetting)};
    std::vector<std::string> options;
    if (auto user = userDosboxConfiguration(version.version)) {
        if (fileChoosesUseScanCodes(*user))
            return {}; // DOSBox reads it itself, as without us
        options = {"-conf", *user};
    }
    if (ours.get() < 0)
        return {};
    options.insert(options.end(), {"-conf", "/dev/fd/" + std::to_string(ours.get())});
    return options;
}

// The player's configuration for DOSBox 0.74 in the DOS view, found as DOSBox finds it: the
// viewer names a configuration of its own, after which DOSBox reads none by itself.
std::vector<std::string> playersConfiguration(InterpreterState& state,
                                              const std::string& emulator) {
    const DosboxVersion version = askDosboxVersion(state, emulator);
    if (version.kind == DosboxKind::takesSet)
        return {};
    if (auto user = userDosboxConfiguration(version.version))
        return {"-conf", *user};
    return {};
}

// Plays the game in the DOS view: DOSBox with the player's configuration and the game's
// commands. False when the viewer is missing, or finds the full view impossible on this machine
// before it has drawn anything: the line saying what to install is then written, and DOSBox is
// to be run its old way.
bool playInDosView(InterpreterState& state, const std::string& emulator,
                   const std::vector<std::string>& game, int outputFd, int logFd) {
    const auto viewer = findDosViewer();
    if (!viewer) {
        writeMessage(state, dosViewerMissingLine);
        return false;
    }
    std::vector<std::string> dosbox{emulator};
    for (auto& option : playersConfiguration(state, emulator))
        dosbox.push_back(std::move(option));
    dosbox.insert(dosbox.end(), game.begin(), game.end());
    int status = -1;
    if (runProgram(state, *viewer, dosViewerArguments(*viewer, dosbox), outputFd, logFd, &status) !=
        0) {
        writeMessage(state, dosViewerMissingLine);
        return false;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == dosViewUnavailable) {
        writeMessage(state, dosViewUnavailableLine);
        return false;
    }
    return true;
}

} // namespace

void runDosProgram(InterpreterState& state, const FoundProgram& program, std::string_view tail,
                   int outputFd) {
    const std::string dosName = upperCase(program.entry);
    std::string emulator;
    switch (findEmulator(emulator)) {
    case EmulatorChoice::notInstalled:
        writeNotice(state, dosName + " is a DOS program: install DOSBox to play it");
        return;
    case EmulatorChoice::namedButMissing:
        writeNotice(state, dosName + " is a DOS program: DOSBOX names no program that can run it");
        return;
    case EmulatorChoice::found:
        break;
    }

    auto here = currentDirectory();
    std::optional<std::string> driveC = here ? mountArgument(*here) : std::nullopt;
    if (!driveC) {
        writeNotice(state, "DOSBox cannot mount the current directory");
        return;
    }
    std::optional<std::string> driveD;
    if (program.directory != ".") {
        std::string directory = program.directory;
        if (directory.front() != '/')
            directory = *here + (here->back() == '/' ? "" : "/") + directory;
        if (!(driveD = mountArgument(directory))) {
            writeNotice(state, "DOSBox cannot mount the directory of " + dosName);
            return;
        }
    }
    auto arguments = dosboxLineText(tail);
    if (!arguments) {
        writeNotice(state, "DOSBox cannot pass \" < > | or control characters to " + dosName);
        return;
    }

    // The user's own configuration runs first (its [autoexec] too); then, from drive Z:, the
    // drives are mounted, C: becomes current, and the program is called, so that a batch file,
    // too, comes back for the EXIT that ends DOSBox.
    std::vector<std::string> game{"-c", "@Z:"};
    addMount(game, 'C', *driveC);
    if (driveD)
        addMount(game, 'D', *driveD);
    const char drive = driveD ? 'D' : 'C';
    game.insert(game.end(),
                {"-c", "@C:", "-c", "@CLS", "-c",
                 std::string("@CALL ") + drive + ":\\" + dosName + *arguments, "-c", "@EXIT"});
    // Its messages and the sound system's go to the log, the view's own too; in a window, where
    // DOSBox does not draw on standard output, all of its output does. In the terminal its
    // driver draws there. After the view, its log goes on with DOSBox's own way.
    FileDescriptor log;
    if (dosViewWanted()) {
        log.reset(openDosboxLog());
        if (playInDosView(state, emulator, game, outputFd, log.get()))
            return;
    }

    const FileDescriptor keysConfiguration(dosboxDrawsInTerminal() ? keysAsTypedConfiguration()
                                                                   : -1);
    std::vector<std::string> argv{emulator};
    for (auto& option : keyOptions(state, emulator, keysConfiguration))
        argv.push_back(std::move(option));
    argv.insert(argv.end(), game.begin(), game.end());
    if (log.get() < 0)
        log.reset(openDosboxLog());
    const int output = dosboxDrawsInTerminal() || log.get() < 0 ? outputFd : log.get();
    if (runProgram(state, emulator, argv, output, log.get()) != 0)
        writeNotice(state, dosName + " is a DOS program: DOSBox cannot be started");
}

} // namespace mb
