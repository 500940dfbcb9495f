// The DOS view: without a display, or when the player asks for it, a DOS game is shown in the
// terminal by the viewer program (mapbrowser-dosview), which runs DOSBox in a private X server
// of its own, types the terminal's keys into it and draws its screen in the terminal. Where it
// cannot, DOSBox is run as before: in a window with a display, else through its terminal driver.
#pragma once

#include "console/screen.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mb {

// The player's choice: "terminal" asks for the viewer, "window" for DOSBox's own way.
constexpr const char* dosViewChoiceVariable = "MAPBROWSER_DOS_VIEW";
constexpr std::string_view dosViewInTerminal = "terminal";
constexpr std::string_view dosViewInWindow = "window";
// The viewer's path, when set: only that program is tried.
constexpr const char* dosViewerPathVariable = "MAPBROWSER_DOSVIEW";
constexpr std::string_view dosViewerName = "mapbrowser-dosview";
// The viewer's status when the full view is not possible on this machine (no Xvfb, Xvfb that
// does not start, no XTEST): said before it drew anything or started DOSBox.
constexpr int dosViewUnavailable = 125;

// Whether a DOS game goes to the viewer, for the choice's value (empty when unset): "terminal"
// always, "window" never, anything else when there is no display.
bool wantsDosView(std::string_view choice, bool hasDisplay);
// The same for this process's environment.
bool dosViewWanted();

// The places the viewer is looked for, in order: the path that MAPBROWSER_DOSVIEW names alone
// when it is set and not empty; else the directory of this program's own executable (a build
// tree, or a program installed with the viewer beside it), then where it is installed.
std::vector<std::string> dosViewerCandidates(std::string_view named,
                                             const std::optional<std::string>& ownExecutable,
                                             std::string_view installed);
// The first candidate that is an executable file.
std::optional<std::string> findDosViewer();

// The viewer's command line for DOSBox's: DOSBox and its arguments after "--".
std::vector<std::string> dosViewerArguments(const std::string& viewer,
                                            const std::vector<std::string>& dosbox);

// The line written before DOSBox is run its old way, saying what to install for the full view
// (at most 80 characters, a line of the PC's screen): when the viewer is missing, and when the
// viewer found the full view impossible here.
constexpr std::string_view dosViewerMissingLine =
    "For the full view of the game: install mapbrowser-dosview and xvfb";
constexpr std::string_view dosViewUnavailableLine =
    "The full view of the game needs Xvfb with XTEST: install xvfb";
static_assert(dosViewerMissingLine.size() <= std::size_t(screenColumns) &&
              dosViewUnavailableLine.size() <= std::size_t(screenColumns));

} // namespace mb
