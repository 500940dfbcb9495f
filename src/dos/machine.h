// The run's services in one record: the screen, the terminal that shows it, the keyboard and the
// open channels.
#pragma once

#include "console/keyboard.h"
#include "console/screen.h"
#include "console/terminal.h"
#include "dos/channels.h"

namespace mb {

struct Machine {
    Console console;
    TerminalSession terminal;
    KeyboardState keyboard;
    ChannelTable channels;
};

} // namespace mb
