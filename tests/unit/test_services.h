// The program's services as main makes them, for tests of the screens and the keyboard.
#pragma once

#include "app/event_loop.h"
#include "browser/services.h"

namespace mb {

struct TestServices {
    Signals signals;
    DirectoryChanges changes;
    Console console;
    TerminalSession terminal{signals};
    KeyboardState keyboard;
    ChannelTable channels;
    DirectorySnapshot directory;
    CommandInterpreter interpreter{signals, changes};
    EventLoop events{console, terminal, keyboard};
    Services services{console, terminal, keyboard, events, channels, directory, interpreter};
};

} // namespace mb
