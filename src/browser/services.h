// What the browser's screens use of the layers below: the screen, the keyboard, the channels, the
// snapshot of the current directory and the interpreter that runs the commands. main makes the
// services and hands them to the screens.
#pragma once

#include "console/events.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "dos/channels.h"
#include "interpreter/run_command.h"

namespace mb {

struct Services {
    Console& console;
    TerminalSession& terminal;
    KeyboardState& keyboard;
    EventWait& events;
    ChannelTable& channels;
    DirectorySnapshot& directory;
    CommandInterpreter& interpreter;

    // The terminal that a command takes over and gives back.
    CommandTerminal commandTerminal() const {
        return {console, terminal, keyboard, events, directory, interpreter};
    }
};

// A key text, waiting as long as it takes.
inline std::string waitForKey(const Services& services) {
    return waitForKey(services.keyboard, services.events);
}

// Runs a command through the command interpreter and waits for it.
inline void runCommand(const Services& services, std::string_view command,
                       CallSite at = CallSite::current()) {
    runCommand(services.commandTerminal(), command, at);
}

} // namespace mb
