// Running a command through the command interpreter and waiting for it, with the terminal handed
// to the command in its own settings and taken back afterwards.
#pragma once

#include "base/call_site.h"
#include "console/events.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "dos/channels.h"
#include "dos/directory_snapshot.h"
#include "interpreter/interpreter.h"

#include <string_view>

namespace mb {

// What a command takes over and gives back: the screen and the terminal that shows it, the
// keyboard that keeps the keys typed meanwhile, and the event loop that acts on the signals that
// came while it ran; the snapshot of the current directory that the commands work in, and the
// interpreter that carries them out.
struct CommandTerminal {
    Console& console;
    TerminalSession& terminal;
    KeyboardState& keyboard;
    EventWait& events;
    DirectorySnapshot& directory;
    CommandInterpreter& interpreter;
};

// Commands of at most 124 characters; a longer one raises error 5 before anything starts.
void runCommand(CommandTerminal on, std::string_view command, CallSite at = CallSite::current());

// openForInput of a file that a command run before wrote through a redirection to name. With the
// built-in interpreter only the file that its redirection created and wrote whole is read: when
// it could not, or the file under the name is another one, error 53. COMSPEC's interpreter cannot
// be followed: whatever file stands under the name is read. The name is one of directory's.
void openCommandOutput(ChannelTable& channels, const DirectoryChanges& changes,
                       const DirectorySnapshot& directory, std::string_view name, int channel,
                       CallSite at = CallSite::current());

// The console cursor taken from the terminal's cursor position report; without an answer the
// console keeps its own (at start: row 24, column 1). Bytes typed meanwhile go to the keyboard.
void takeCursorFromTerminal(Console& console, TerminalSession& terminal, KeyboardState& keyboard);

} // namespace mb
