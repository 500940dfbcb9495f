// The private X server that DOSBox draws in: Xvfb on a display of its own, reachable only with
// the cookie in the viewer's own file, no TCP, its screen as a file (-fbdir) that the viewer maps
// and reads straight, keys typed into it through the XTEST extension, and DOSBox's drawing told
// by the DAMAGE extension where the server has it.
#pragma once

#include "dosview/frame.h"
#include "dosview/key_typist.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

struct _XDisplay;

namespace mb::dosview {

struct XServer {
    pid_t pid = -1;
    std::string displayName; // ":N"
    std::string authFile;
    _XDisplay* connection = nullptr;
    bool connectionLost = false; // the server went away: the connection may not be used again
    const std::uint8_t* screen = nullptr; // the mapped -fbdir file
    std::size_t screenSize = 0;
    FrameLayout layout;
    unsigned long gameWindow = 0; // DOSBox's window once mapped; 0 before
    int gameX = 0, gameY = 0, gameWidth = 0, gameHeight = 0;
    // DAMAGE: whether the server has it, its first event's number, the damage object of the
    // game's window (0: none), and whether the window was drawn in since the last look.
    bool hasDamage = false;
    int damageEvent = 0;
    unsigned long gameDamage = 0;
    bool drawnIn = false;
};

// Starts the server with its files in `directory`, waits until it takes clients (up to
// `deadline`), connects and checks for XTEST. "" when all went well, else why not.
std::string startXServer(XServer& server, const std::string& directory,
                         std::chrono::steady_clock::time_point deadline);
// Whether the connection is there and usable.
bool connected(const XServer& server);
// Disconnects, unmaps the screen and ends the server (SIGTERM, then SIGKILL after a grace),
// waiting for it.
void stopXServer(XServer& server);

// The connection's descriptor, readable when the server has events.
int xConnectionFd(const XServer& server);
// Takes the server's events: DOSBox's window mapped, moved, resized or gone; the keyboard's
// focus set on it; drawing in it (drawnIn).
void takeXEvents(XServer& server);
// Whether events wait in the connection's queue already (read with a reply): poll() on the
// descriptor would not tell of them.
bool xEventsQueued(const XServer& server);
// Before the window's pixels are read: the drawing seen so far is taken as looked at, and the
// server has that before this returns, so that any drawing after it is told again.
void lookingAtDrawing(XServer& server);
// Types the events and waits until the server has them.
void typeKeys(XServer& server, const std::vector<KeyEvent>& events);
// DOSBox's window on the screen; nothing while none is mapped.
std::optional<Frame> gameFrame(const XServer& server);

} // namespace mb::dosview
