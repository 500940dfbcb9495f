#include "dosview/view_session.h"

#include "base/posix_io.h"
#include "console/key_decoder.h"
#include "console/keyboard.h"
#include "console/terminal.h"
#include "console/terminal_modes.h"
#include "dosview/cell_painter.h"
#include "dosview/child_process.h"
#include "dosview/dosbox_files.h"
#include "dosview/fatal_signals.h"
#include "dosview/font_program.h"
#include "dosview/frame_copy.h"
#include "dosview/key_typist.h"
#include "dosview/picture.h"
#include "dosview/scratch_directory.h"
#include "dosview/terminal_graphics.h"
#include "dosview/x_server.h"
#include "io/signals.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mb::dosview {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kViewNotPossible = 125;
constexpr int kSignalStatusBase = 128;
constexpr auto kXServerStartLimit = 10s;
// Where the X server tells of DOSBox's drawing (DAMAGE), the picture is looked at when told, and
// besides at least this often in case a notice was lost.
constexpr auto kSafetyFrameInterval = 500ms;
// Without it, how often the picture is looked at: often while keys come or it changes, seldom
// when idle; so too until the font is known.
constexpr auto kBusyFrameInterval = 8ms;
constexpr auto kIdleFrameInterval = 50ms;
constexpr auto kBusyFor = 1s;
// After DOSBox is asked to quit, how long until it is killed.
constexpr auto kQuitGrace = 2s;
// How long the picture waits for the font before it is shown without one.
constexpr auto kFontWait = 3s;
constexpr std::size_t kReadChunk = 4096;
// How long the terminal has to answer the graphics query; how often an image is sent at most.
constexpr auto kGraphicsAnswerWait = 500ms;
constexpr auto kImageInterval = 33ms;
constexpr auto kSixelInterval = 100ms; // a sixel image costs more to make and to draw
constexpr std::size_t kLargestFont = 256 * 32;

constexpr std::string_view kTakeTerminal = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
constexpr std::string_view kGiveTerminalBack = "\x1b[0m\x1b[?25h\x1b[?1049l";

Palette paletteFor(const TerminalSession& terminal) {
    switch (terminal.options.colours) {
    case ColourMode::truecolor:
        return Palette::truecolor;
    case ColourMode::linuxConsole:
        return Palette::bold8;
    case ColourMode::monochrome:
        return Palette::none;
    case ColourMode::ansi16:
        break;
    }
    const char* term = std::getenv("TERM");
    if (term != nullptr && std::strstr(term, "256") != nullptr)
        return Palette::xterm256;
    return Palette::ansi16;
}

struct Session {
    explicit Session(Signals& s) : signals(s), terminal(s) {}
    Signals& signals;
    std::string directory;
    XServer x;
    pid_t dosbox = -1;
    int dosboxStatus = -1; // its exit status once ended
    TerminalSession terminal;
    bool terminalTaken = false;
    KeyDecoder decoder;
    Clock::time_point decoderTold{};
    KeyTypist typist;
    EndChord endChord;
    std::optional<PictureReader> picture;
    std::optional<CellPainter> painter;
    CellGrid grid;
    FrameCopy copy; // the window's pixels at the last look
    Clock::time_point started{};
    Clock::time_point busyUntil{};
    Clock::time_point nextFrame{};
    bool inputOpen = true;
    GraphicsReplies replies;
    Clock::time_point graphicsAskedAt{};
    bool showingImage = false; // a kitty image stands in for the cells
    bool imagePending = false; // the picture changed since the last image sent
    Clock::time_point lastImageAt{};
    // Ending: DOSBox asked to quit, then killed at this time.
    std::optional<Clock::time_point> killAt;
    int endSignal = 0; // the signal the viewer ends by, passed on to DOSBox
    bool endedByChord = false;
    bool killed = false; // DOSBox did not quit in time
};

void say(const std::string& text) {
    const std::string line = "mapbrowser-dosview: " + text + "\n";
    [[maybe_unused]] const ssize_t n = write(2, line.data(), line.size());
}

bool writeFiles(Session& s) {
    const std::string map = dosboxKeyMap();
    const std::string conf = dosboxConfiguration(s.directory + "/keys.map");
    const std::string drive = s.directory + "/drive";
    return writeNewFile(s.directory + "/keys.map", map.data(), map.size()) &&
           writeNewFile(s.directory + "/dosbox.conf", conf.data(), conf.size()) &&
           mkdir(drive.c_str(), 0700) == 0 &&
           writeNewFile(drive + "/" + fontProgramName, fontProgramBytes, fontProgramSize);
}

pid_t startDosbox(Session& s, const std::vector<std::string>& command) {
    ChildSetup setup;
    setup.arguments =
        dosboxArguments(command, s.directory + "/dosbox.conf", s.directory + "/drive");
    setup.environment = environmentWithout(
        {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "SDL_AUDIODRIVER"});
    setup.environment.push_back("DISPLAY=" + s.x.displayName);
    setup.environment.push_back("XAUTHORITY=" + s.x.authFile);
    setup.environment.push_back("SDL_VIDEODRIVER=x11");
    setup.environment.push_back("SDL_AUDIODRIVER=dummy");
    return startChild(setup);
}

void takeTerminal(Session& s) {
    openTerminal(s.terminal, 0, 1);
    readTerminalSize(s.terminal);
    enterRawMode(s.terminal);
    s.terminalTaken = true;
    noteTerminalForFaults(&s.terminal);
    const bool ask = mayAskForImages(std::getenv("TERM"), std::getenv("KITTY_WINDOW_ID"),
                                     std::getenv("TERM_PROGRAM"));
    writeToTerminal(s.terminal, std::string(kTakeTerminal) + graphicsQuery(ask));
    s.graphicsAskedAt = Clock::now();
    s.painter.emplace(PainterOptions{paletteFor(s.terminal), s.terminal.options.utf8});
    s.painter->setTerminalSize(s.terminal.rows, s.terminal.columns);
}

void giveTerminalBack(Session& s) {
    if (!s.terminalTaken)
        return;
    s.terminal.writesGiveUpAt = Clock::now() + 200ms;
    const bool image = s.showingImage && s.replies.support().kitty;
    writeToTerminal(s.terminal,
                    (image ? kittyDelete() : std::string()) + std::string(kGiveTerminalBack));
    restoreTerminalSettings(s.terminal);
    noteTerminalForFaults(nullptr);
    closeTerminal(s.terminal);
    s.terminalTaken = false;
}

// Asks DOSBox to end (with the signal the viewer got, or SIGTERM), and to be killed later.
void endDosbox(Session& s, int signal) {
    if (s.killAt || s.dosbox <= 0)
        return;
    kill(s.dosbox, signal);
    s.killAt = Clock::now() + kQuitGrace;
    typeKeys(s.x, s.typist.releaseAll());
}

void takeKeys(Session& s, Clock::time_point now) {
    for (KeyPress press; takeKeyPress(s.decoder, press);) {
        if (s.killAt)
            continue;
        if (s.endChord.completes(press, now)) {
            s.endedByChord = true;
            endDosbox(s, SIGTERM);
            continue;
        }
        if (const std::optional<KeyChord> chord = chordOf(press)) {
            s.typist.add(*chord, now);
            s.busyUntil = now + kBusyFor;
        }
    }
}

void readInput(Session& s) {
    char buffer[kReadChunk];
    const ssize_t n = readRetrying(s.terminal.inputFd, buffer, sizeof buffer);
    if (n < 0 && errno == EAGAIN)
        return;
    const auto now = Clock::now();
    if (n <= 0) {
        s.inputOpen = false; // the terminal went away: as a hang-up
        if (s.endSignal == 0)
            s.endSignal = SIGHUP;
        endDosbox(s, SIGHUP);
        return;
    }
    s.replies.feed(std::string_view(buffer, std::size_t(n)));
    feedBytes(s.decoder, std::string_view(buffer, std::size_t(n)));
    s.decoderTold = now;
    takeKeys(s, now);
}

void tellDecoderTime(Session& s, Clock::time_point now) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - s.decoderTold);
    if (elapsed.count() <= 0)
        return;
    passTime(s.decoder, elapsed);
    s.decoderTold += elapsed;
    takeKeys(s, now);
}

void loadFont(Session& s, Clock::time_point now) {
    if (s.picture)
        return;
    if (const std::optional<std::string> bytes =
            readWholeFile(s.directory + "/drive/" + fontFileName, kLargestFont)) {
        const std::span<const std::uint8_t> font(
            reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size());
        if (std::optional<Font> f = fontOfFile(font)) {
            s.picture.emplace(GlyphIndex(std::move(*f)));
            return;
        }
    }
    if (now - s.started > kFontWait) {
        say("the font program wrote no font: text is shown as pictures");
        s.picture.emplace(std::nullopt);
    }
}

enum class Images { none, kitty, sixel };

// How graphics modes' pictures go: as kitty images where the terminal answered the query, as
// sixel where it has them and told its cells' size, else as cells.
Images imagesFor(const Session& s, Clock::time_point now) {
    if (!s.replies.complete() && now - s.graphicsAskedAt <= kGraphicsAnswerWait)
        return Images::none; // not known yet
    const GraphicsSupport& g = s.replies.support();
    if (g.kitty)
        return Images::kitty;
    if (g.sixel && g.cellWidth > 0 && g.cellHeight > 0)
        return Images::sixel;
    return Images::none;
}

// A graphics mode's picture as one image over the cells the half-blocks would fill, at most
// every kImageInterval.
void showImage(Session& s, const Frame& picture, Clock::time_point now, bool changed, Images kind) {
    s.imagePending = s.imagePending || changed;
    const auto interval = kind == Images::kitty ? kImageInterval : kSixelInterval;
    if (!s.imagePending || now - s.lastImageAt < interval)
        return;
    std::string bytes;
    if (!s.showingImage) {
        bytes += "\x1b[0m\x1b[2J";
        s.painter->forget();
        s.showingImage = true;
    }
    const int top = std::max(0, (s.terminal.rows - s.grid.rows) / 2);
    const int left = std::max(0, (s.terminal.columns - s.grid.columns) / 2);
    if (kind == Images::kitty) {
        bytes += kittyImage(picture, top, left, s.grid.rows, s.grid.columns);
    } else {
        // A row short of the terminal's last, which a sixel image reaching it would scroll.
        const int rows = std::min(s.grid.rows, s.terminal.rows - 1 - top);
        const GraphicsSupport& g = s.replies.support();
        if (rows > 0)
            bytes +=
                sixelImage(picture, top, left, rows, s.grid.columns, g.cellWidth, g.cellHeight);
    }
    writeToTerminal(s.terminal, bytes);
    s.imagePending = false;
    s.lastImageAt = now;
    s.busyUntil = now + kBusyFor;
}

void showFrame(Session& s, Clock::time_point now, bool force) {
    lookingAtDrawing(s.x);
    loadFont(s, now);
    if (!s.picture || !s.painter)
        return;
    const std::optional<Frame> f = gameFrame(s.x);
    if (!f)
        return;
    const bool changed = s.copy.take(*f);
    // The cursor's place is looked at again even on a still picture: it may have been hidden.
    if (!changed && !force && !s.picture->textMode() && !s.imagePending)
        return;
    const Frame kept = s.copy.frame();
    s.picture->read(kept, s.terminal.rows, s.terminal.columns, now, s.grid,
                    force ? nullptr : &s.copy.changedRows());
    if (const Images kind = imagesFor(s, now); kind != Images::none && !s.picture->textMode()) {
        showImage(s, kept, now, changed || force, kind);
        return;
    }
    if (s.showingImage) { // back to text: the image goes, the cells are drawn afresh
        if (s.replies.support().kitty)
            writeToTerminal(s.terminal, kittyDelete());
        s.showingImage = false;
        s.painter->forget();
    }
    const std::string bytes = s.painter->update(s.grid);
    if (bytes.empty())
        return;
    // A picture that changes is looked at often; DOSBox's blinking cursor, which is left out,
    // does not count.
    s.busyUntil = now + kBusyFor;
    writeToTerminal(s.terminal, bytes);
}

void actOnSignals(Session& s) {
    s.signals.readSignals();
    const PendingSignals p = s.signals.takePending();
    if (p.terminate != 0) {
        if (s.endSignal == 0)
            s.endSignal = p.terminate;
        endDosbox(s, p.terminate == SIGHUP || p.terminate == SIGTERM ? p.terminate : SIGTERM);
    }
    if (p.resize && s.terminalTaken) {
        readTerminalSize(s.terminal);
        s.painter->setTerminalSize(s.terminal.rows, s.terminal.columns);
        showFrame(s, Clock::now(), true);
    }
    if (p.stop) {
        // Stopped from outside: the terminal goes back to the shell meanwhile.
        writeToTerminal(s.terminal, kGiveTerminalBack);
        restoreTerminalSettings(s.terminal);
        s.signals.stopUntilContinued();
        enterRawMode(s.terminal);
        writeToTerminal(s.terminal, kTakeTerminal);
        s.painter->forget();
        showFrame(s, Clock::now(), true);
    }
    int status = 0;
    if (s.dosbox > 0 && waitpid(s.dosbox, &status, WNOHANG) == s.dosbox) {
        s.dosboxStatus = statusOf(status);
        s.dosbox = -1;
    }
    if (s.x.pid > 0 && waitpid(s.x.pid, &status, WNOHANG) == s.x.pid) {
        s.x.pid = -1;
        s.x.connectionLost = true;
    }
    if (s.x.connectionLost && !s.killAt) {
        say("the X server ended");
        endDosbox(s, SIGTERM);
    }
}

int millisecondsUntil(Clock::time_point when, Clock::time_point now) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
    return int(std::clamp<long long>(ms, 0, 1000));
}

// When the picture is to be looked at next, unless the X server tells of drawing before.
Clock::time_point nextLook(const Session& s, Clock::time_point now) {
    if (!s.x.hasDamage || s.x.gameDamage == 0 || !s.picture)
        return now + (now < s.busyUntil ? kBusyFrameInterval : kIdleFrameInterval);
    Clock::time_point at = now + kSafetyFrameInterval;
    if (const auto cursorGoes = s.picture->cursorGoesAt())
        at = std::min(at, std::max(*cursorGoes, now));
    if (s.imagePending) // an image held back by the rate of images
        at = std::min(at, s.lastImageAt + kImageInterval);
    return at;
}

void waitForSomething(Session& s) {
    const auto now = Clock::now();
    Clock::time_point wake = s.nextFrame;
    if (const auto due = s.typist.nextDue())
        wake = std::min(wake, *due);
    if (const auto esc = timeUntilDue(s.decoder))
        wake = std::min(wake, s.decoderTold + *esc);
    if (s.killAt)
        wake = std::min(wake, *s.killAt);
    pollfd fds[3] = {{s.signals.wakeFd(), POLLIN, 0},
                     {xConnectionFd(s.x), POLLIN, 0},
                     {s.inputOpen ? s.terminal.inputFd : -1, POLLIN, 0}};
    if (s.signals.pending() || s.x.drawnIn || xEventsQueued(s.x))
        wake = now;
    const int ready = poll(fds, 3, millisecondsUntil(wake, now));
    if (ready <= 0)
        return;
    if ((fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        takeXEvents(s.x);
    if ((fds[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
        readInput(s);
}

void play(Session& s) {
    s.nextFrame = Clock::now();
    while (s.dosbox > 0) {
        actOnSignals(s);
        if (s.dosbox <= 0)
            break;
        auto now = Clock::now();
        if (s.killAt && now >= *s.killAt && !s.killed) {
            kill(s.dosbox, SIGKILL);
            s.killed = true;
        }
        takeXEvents(s.x);
        tellDecoderTime(s, now);
        typeKeys(s.x, s.typist.takeDue(now));
        if (now >= s.nextFrame || s.x.drawnIn) {
            showFrame(s, now, false);
            s.nextFrame = nextLook(s, now);
        }
        waitForSomething(s);
    }
}

int finish(Session& s, int status) {
    giveTerminalBack(s);
    if (s.dosbox > 0) {
        kill(s.dosbox, SIGKILL);
        int ignored = 0;
        waitpid(s.dosbox, &ignored, 0);
        s.dosbox = -1;
    }
    stopXServer(s.x);
    noteChildrenForFaults(-1, -1);
    noteDirectoryForFaults("");
    removeScratchDirectory(s.directory);
    return status;
}

} // namespace

int runViewer(const std::vector<std::string>& dosboxCommand) {
    Signals signals;
    signals.catchSignals();
    installFaultHandlers();
    Session s(signals);
    s.decoder.escDelay = escDelayFromEnvironment();
    s.started = Clock::now();
    s.directory = makeScratchDirectory();
    if (s.directory.empty()) {
        say("cannot make a temporary directory");
        return kViewNotPossible;
    }
    noteDirectoryForFaults(s.directory);
    if (const std::string why = startXServer(s.x, s.directory, s.started + kXServerStartLimit);
        !why.empty()) {
        say(why);
        return finish(s, kViewNotPossible);
    }
    noteChildrenForFaults(s.x.pid, -1);
    if (!s.x.hasDamage)
        say("the X server has no DAMAGE extension: the screen is looked at every 8 to 50 ms");
    if (!writeFiles(s)) {
        say("cannot write DOSBox's files in " + s.directory);
        return finish(s, kViewNotPossible);
    }
    if (const int signal = signals.terminationPending(); signal != 0)
        return finish(s, kSignalStatusBase + signal);
    takeTerminal(s);
    s.dosbox = startDosbox(s, dosboxCommand);
    if (s.dosbox < 0) {
        say("cannot start " + dosboxCommand.front());
        return finish(s, kViewNotPossible);
    }
    noteChildrenForFaults(s.x.pid, s.dosbox);
    s.started = Clock::now();
    play(s);
    if (s.endSignal != 0)
        return finish(s, kSignalStatusBase + s.endSignal);
    if (s.endedByChord) // as a DOSBox ended by its signal, whatever status it chose
        return finish(s, kSignalStatusBase + (s.killed ? SIGKILL : SIGTERM));
    return finish(s, s.dosboxStatus);
}

} // namespace mb::dosview
