/*
 * Runs a private Xvfb and keeps one client connection to it, with all state held in the caller's
 * XServer. startXServer must succeed first; after that takeXEvents follows the game's window,
 * typeKeys sends input, and gameFrame points straight into the screen file that Xvfb writes. A
 * look at the picture calls lookingAtDrawing before reading the pixels, so that later drawing
 * raises a new event. Xlib calls can lose the connection midway, which sets connectionLost and
 * turns the later calls into no-ops. stopXServer also clears up after a start that failed halfway.
 */
#include "dosview/x_server.h"

#include "base/file_descriptor.h"
#include "base/posix_io.h"
#include "dosview/child_process.h"
#include "dosview/scratch_directory.h"
#include "dosview/xauthority.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace mb::dosview {
namespace {

// Large enough for every window DOSBox opens without a scaler (at most 1280 x 1024 in the S3's
// VESA modes).
constexpr char kScreenGeometry[] = "1280x1024x24";
// The name Xvfb gives the file of screen 0 inside its -fbdir directory.
constexpr char kScreenFileName[] = "Xvfb_screen0";
constexpr std::chrono::milliseconds kStopGrace{1000};
constexpr std::chrono::milliseconds kStopPoll{5};

// getrandom may be interrupted or deliver fewer bytes than asked, so the loop goes on from what is
// done. After false the cookie may be partly filled and must not be used.
bool randomCookie(Cookie& cookie) {
    std::size_t done = 0;
    while (done < cookie.size()) {
        const ssize_t n = getrandom(cookie.data() + done, cookie.size() - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// The display number that -displayfd writes once clients can connect: "N\n".
std::string readDisplayNumber(int fd, std::chrono::steady_clock::time_point deadline) {
    // The number may come in pieces: "9" and then "9\n" give "99". The time left is worked out
    // afresh on each round, so neither signals nor partial reads extend the deadline.
    std::string got;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return "";
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return "";
        char buffer[32];
        const ssize_t n = readRetrying(fd, buffer, sizeof buffer);
        if (n <= 0)
            return ""; // the server ended, or could not be run
        got.append(buffer, std::size_t(n));
        if (const std::size_t end = got.find('\n'); end != std::string::npos)
            return got.substr(0, end);
        // Far more than a display number needs without a newline: this is not the answer expected.
        if (got.size() > 16)
            return "";
    }
}

bool mapScreen(XServer& server, const std::string& path) {
    const FileDescriptor fd(openRetrying(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return false;
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || st.st_size <= 0)
        return false;
    // MAP_SHARED lets the viewer see what Xvfb draws later without reading the file again. The
    // mapping outlives the descriptor, which closes on return, and lasts until stopXServer.
    void* at = mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_SHARED, fd.get(), 0);
    if (at == MAP_FAILED)
        return false;
    server.screen = static_cast<const std::uint8_t*>(at);
    server.screenSize = std::size_t(st.st_size);
    return true;
}

void focusGame(XServer& server) {
    if (server.gameWindow == 0)
        return;
    XWindowAttributes attributes{};
    // Zero means the window went away between its event and this request; the geometry is then
    // left as it was.
    if (XGetWindowAttributes(server.connection, server.gameWindow, &attributes) == 0)
        return;
    server.gameX = attributes.x;
    server.gameY = attributes.y;
    server.gameWidth = attributes.width;
    server.gameHeight = attributes.height;
    // The server answers BadMatch when focus is set on a window that is not viewable. Typed keys
    // go to the window with the focus, so this is what steers typeKeys to the game.
    if (attributes.map_state == IsViewable)
        XSetInputFocus(server.connection, server.gameWindow, RevertToPointerRoot, CurrentTime);
}

// DOSBox's (new) window is drawn in: one event when its damage stops being empty, again after
// each lookingAtDrawing.
void watchDrawing(XServer& server) {
    if (!server.hasDamage)
        return;
    if (server.gameDamage != 0) // an errors handler takes BadDamage if its window is gone
        XDamageDestroy(server.connection, server.gameDamage);
    server.gameDamage = 0;
    if (server.gameWindow != 0)
        server.gameDamage =
            XDamageCreate(server.connection, server.gameWindow, XDamageReportNonEmpty);
    server.drawnIn = true; // whatever it shows already is to be looked at
}

// A window of DOSBox's goes away: so may it, or fail, and we must not act on it again.
int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

// The connection is lost (the server ended or crashed): Xlib would end the program; the
// viewer instead ends DOSBox and puts the terminal back.
int quietConnectionLoss(Display*) {
    return 0;
}

void noteConnectionLoss(Display*, void* server) {
    static_cast<XServer*>(server)->connectionLost = true;
}

} // namespace

// On failure only the pipe is closed here. The process, connection and mapping made so far stay in
// `server`, so stopXServer is needed after an error too.
std::string startXServer(XServer& server, const std::string& directory,
                         std::chrono::steady_clock::time_point deadline) {
    Cookie cookie{};
    if (!randomCookie(cookie))
        return "no random bytes for the X server's cookie";
    server.authFile = directory + "/xauthority";
    if (const std::string entry = xauthorityEntry(cookie);
        !writeNewFile(server.authFile, entry.data(), entry.size()))
        return "cannot write the X server's cookie file in " + directory;
    const std::string screenDirectory = directory + "/screen";
    if (mkdir(screenDirectory.c_str(), 0700) != 0)
        return "cannot make the X server's screen directory in " + directory;
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
        return "no pipe for the X server";
    ChildSetup setup;
    setup.arguments = {"Xvfb",  "-displayfd",    "3",        "-nolisten",    "tcp",
                       "-auth", server.authFile, "-noreset", "-nocursor",    "-screen",
                       "0",     kScreenGeometry, "-fbdir",   screenDirectory};
    setup.environment = environmentWithout({});
    setup.extraFd = ready[1];
    server.pid = startChild(setup);
    // With our copy of the write end closed, a server that dies gives end of file at once;
    // otherwise the read would wait for the whole deadline.
    close(ready[1]);
    if (server.pid < 0) {
        close(ready[0]);
        return "cannot start Xvfb";
    }
    const std::string number = readDisplayNumber(ready[0], deadline);
    close(ready[0]);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos)
        return "Xvfb did not start (is it installed? the package is xvfb)";
    server.displayName = ":" + number;
    // Gives Xlib the cookie directly, so this process needs no authority file of its own. It has
    // to come before XOpenDisplay, which presents the cookie.
    XSetAuthorization(const_cast<char*>(cookieProtocol), int(sizeof cookieProtocol - 1),
                      reinterpret_cast<char*>(cookie.data()), int(cookie.size()));
    server.connection = XOpenDisplay(server.displayName.c_str());
    if (server.connection == nullptr)
        return "cannot connect to the X server " + server.displayName;
    // The first two handlers hold for the whole process, the third for this connection. Replacing
    // Xlib's default exit means that a call which loses the connection returns, so connectionLost
    // has to be tested after such calls.
    XSetErrorHandler(ignoreErrors);
    XSetIOErrorHandler(quietConnectionLoss);
    XSetIOErrorExitHandler(server.connection, noteConnectionLoss, &server);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(server.connection, &event, &error, &major, &minor))
        return "the X server has no XTEST extension";
    int damageError = 0;
    int damageMajor = 1, damageMinor = 1;
    // The version exchange must come before other DAMAGE requests. A server without the extension
    // is still accepted: drawnIn is then set only when the window is mapped, moved or resized.
    server.hasDamage =
        XDamageQueryExtension(server.connection, &server.damageEvent, &damageError) &&
        XDamageQueryVersion(server.connection, &damageMajor, &damageMinor) != 0;
    // Asks for the mapping, moving and ending of the root's direct children, which is how the
    // game's window is found.
    XSelectInput(server.connection, DefaultRootWindow(server.connection), SubstructureNotifyMask);
    XFlush(server.connection);
    if (!mapScreen(server, screenDirectory + "/" + kScreenFileName))
        return "cannot map the X server's screen file";
    // The file starts with a header that tells where the pixels begin and how long a line is;
    // gameFrame relies on this layout.
    const LayoutOrError parsed = parseXwdHeader({server.screen, server.screenSize});
    if (!parsed.layout)
        return parsed.error;
    server.layout = *parsed.layout;
    return "";
}

bool connected(const XServer& server) {
    return server.connection != nullptr && !server.connectionLost;
}

// Resets what it releases, so a second call finds nothing left to do. Frames from gameFrame point
// into the mapping and must not be used afterwards.
void stopXServer(XServer& server) {
    // A lost connection is dropped without XCloseDisplay, which would talk to the server again.
    if (connected(server))
        XCloseDisplay(server.connection);
    server.connection = nullptr;
    if (server.screen != nullptr)
        munmap(const_cast<std::uint8_t*>(server.screen), server.screenSize);
    server.screen = nullptr;
    if (server.pid <= 0)
        return;
    kill(server.pid, SIGTERM);
    const auto giveUp = std::chrono::steady_clock::now() + kStopGrace;
    int status = 0;
    // Zero means still running. It is asked every 5 ms for up to 1000 ms, about 200 times, before
    // SIGKILL; the wait after that reaps the process.
    while (waitpid(server.pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= giveUp) {
            kill(server.pid, SIGKILL);
            waitpid(server.pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(kStopPoll);
    }
    // Once reaped, the number may go to another process, so it must not be signalled again.
    server.pid = -1;
}

int xConnectionFd(const XServer& server) {
    return connected(server) ? ConnectionNumber(server.connection) : -1;
}

// Empties the queue first and acts once at the end: three moves in a row cost one focusGame, which
// asks for the newest geometry.
void takeXEvents(XServer& server) {
    if (!connected(server))
        return;
    Display* d = server.connection;
    const Window root = DefaultRootWindow(d);
    bool changed = false;
    bool newWindow = false;
    // XPending reads from the socket and may itself lose the connection. XNextEvent would block on
    // an empty queue, so it runs only after a positive count.
    while (!server.connectionLost && XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        // Extension events get their numbers at run time, so they cannot be cases of the switch.
        // Events still queued for an earlier damage object do not match and are dropped.
        if (server.hasDamage && e.type == server.damageEvent + XDamageNotify) {
            if (reinterpret_cast<const XDamageNotifyEvent&>(e).damage == server.gameDamage)
                server.drawnIn = true;
            continue;
        }
        switch (e.type) {
        case MapNotify:
            if (e.xmap.event == root) {
                // The window mapped last becomes the game's. Mapping the same one again keeps its
                // damage object if it still has one.
                newWindow =
                    newWindow || e.xmap.window != server.gameWindow || server.gameDamage == 0;
                server.gameWindow = e.xmap.window;
                changed = true;
            }
            break;
        case ConfigureNotify:
            if (e.xconfigure.window == server.gameWindow)
                changed = true;
            break;
        case UnmapNotify:
        case DestroyNotify:
            if (e.xany.window == server.gameWindow ||
                (e.type == DestroyNotify && e.xdestroywindow.window == server.gameWindow)) {
                server.gameWindow = 0;
                server.gameWidth = server.gameHeight = 0;
                if (e.type == DestroyNotify) // the server freed its damage with it
                    server.gameDamage = 0;
            }
            break;
        default:
            break;
        }
    }
    if (server.connectionLost)
        return;
    if (newWindow)
        watchDrawing(server);
    if (changed) {
        focusGame(server);
        server.drawnIn = true; // moved or resized: looked at again
    }
}

bool xEventsQueued(const XServer& server) {
    return connected(server) && XQLength(server.connection) > 0;
}

void lookingAtDrawing(XServer& server) {
    const bool drawn = server.drawnIn;
    server.drawnIn = false;
    if (!drawn || server.gameDamage == 0 || !connected(server))
        return;
    // Empties the damage, which arms the next report. Done after the pixels were read, it would
    // swallow drawing that fell in between.
    XDamageSubtract(server.connection, server.gameDamage, None, None);
    XSync(server.connection, False);
}

void typeKeys(XServer& server, const std::vector<KeyEvent>& events) {
    if (events.empty() || !connected(server))
        return;
    // The last argument is a delay in milliseconds, and CurrentTime is 0, so events go out at once
    // in the order given.
    for (const KeyEvent& e : events)
        XTestFakeKeyEvent(server.connection, e.code, e.press ? True : False, CurrentTime);
    XSync(server.connection, False);
}

std::optional<Frame> gameFrame(const XServer& server) {
    if (server.gameWindow == 0 || server.screen == nullptr || server.gameWidth <= 0)
        return std::nullopt;
    const FrameLayout& l = server.layout;
    const int x = std::max(server.gameX, 0), y = std::max(server.gameY, 0);
    // Cuts the window at the screen's edge: on a 1280 wide screen, a 640 wide window at x 1000
    // gives 280.
    const int width = std::min(server.gameWidth, l.width - x);
    const int height = std::min(server.gameHeight, l.height - y);
    if (width <= 0 || height <= 0)
        return std::nullopt;
    Frame f;
    // Four bytes a pixel: with 5120 bytes a line, x 100 and y 2 lie 10640 bytes past pixelOffset.
    f.pixels = server.screen + l.pixelOffset + std::size_t(y) * l.bytesPerLine + std::size_t(x) * 4;
    f.bytesPerLine = l.bytesPerLine;
    f.width = width;
    f.height = height;
    return f;
}

} // namespace mb::dosview
