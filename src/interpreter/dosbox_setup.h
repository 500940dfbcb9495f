// What DOSBox is started with besides the program: which DOSBox it is, whether it draws in the
// terminal, the user's own configuration and whether it chooses how keys are read, the
// configuration of ours that makes keys arrive as typed in the terminal, and the log file that
// takes DOSBox's messages off the screen.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mb {

struct InterpreterState;

// DOSBox 0.74 and its like read configuration files (-conf, several in order); DOSBox-X and
// DOSBox Staging set one setting from the command line (-set).
enum class DosboxKind { classic, takesSet };

struct DosboxVersion {
    DosboxKind kind = DosboxKind::classic;
    std::string version; // "0.74-3"; empty when not told
};

// From what "dosbox -version" writes.
DosboxVersion parseDosboxVersion(std::string_view text);

// Runs the emulator with -version and reads its answer (at most a second or two); of the file
// asked last time (the same path, device, inode, size and change time), what it said then.
DosboxVersion askDosboxVersion(InterpreterState& state, const std::string& emulator);

// Without a display (DISPLAY and WAYLAND_DISPLAY unset or empty) DOSBox draws in the terminal.
bool dosboxDrawsInTerminal();

// The configuration DOSBox 0.74 reads when it is given none: dosbox.conf in the current
// directory, else its per-user file, ~/.dosbox/dosbox-VERSION.conf. Nothing when neither can be
// read. Nothing is created.
std::optional<std::string> userDosboxConfiguration(const std::string& version);

// Whether a configuration's text chooses usescancodes in its [sdl] section. The file DOSBox
// writes when it finds none holds every setting at its default, "usescancodes=true" too: that
// value, in a file that begins with DOSBox's own first line, is DOSBox's default and no choice.
bool choosesUseScanCodes(std::string_view configuration);
// The same for the file at path; false for one that is no regular file (a FIFO, a device: never
// waited on) or is larger than any configuration (1 MB; not read).
bool fileChoosesUseScanCodes(const std::string& path);

// The setting that makes DOSBox read keys as characters, not as scan codes that a terminal does
// not have.
constexpr std::string_view keysAsTypedSection = "sdl";
constexpr std::string_view keysAsTypedSetting = "usescancodes=false";

// A configuration file of ours holding that setting, as a descriptor that a started program
// inherits (memfd); -1 when there is none.
int keysAsTypedConfiguration();

// The log of the last run of DOSBox, $XDG_STATE_HOME/mapbrowser/dosbox.log (by default under
// ~/.local/state), opened for writing and emptied; the directory is made with mode 0700 when
// missing, and no link is followed to the file or its directory. /dev/null when it cannot be
// opened; -1 only when not even that can.
int openDosboxLog();

} // namespace mb
