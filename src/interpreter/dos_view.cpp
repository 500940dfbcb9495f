/*
 * Decides whether a DOS game goes to the viewer, finds the viewer program and puts DOSBox's
 * command line behind it. The decision and the candidate list depend on their arguments alone;
 * dosViewWanted and findDosViewer feed them the environment and this program's own path. Nothing
 * is kept between calls, so a changed variable counts at the next one.
 */
#include "interpreter/dos_view.h"

#include "dos/file_kinds.h"
#include "interpreter/dosbox_setup.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

#ifndef MAPBROWSER_DOSVIEW_INSTALLED
#error "MAPBROWSER_DOSVIEW_INSTALLED names where the viewer is installed (CMakeLists.txt)"
#endif

namespace mb {

namespace {

constexpr std::string_view installedViewer = MAPBROWSER_DOSVIEW_INSTALLED;
constexpr std::size_t longestExecutablePath = 4096;

std::string_view environmentValue(const char* name) {
    const char* value = std::getenv(name);
    // Unset becomes empty, so callers treat both alike.
    return value != nullptr ? value : "";
}

// The path of this program's own executable, from /proc; nothing where it cannot be read.
std::optional<std::string> ownExecutable() {
    std::string path(longestExecutablePath, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    // readlink cuts a long path silently and adds no NUL: a result that fills the buffer may be
    // incomplete, so it counts as unreadable.
    if (length <= 0 || std::size_t(length) >= path.size())
        return std::nullopt;
    path.resize(std::size_t(length));
    return path;
}

} // namespace

bool wantsDosView(std::string_view choice, bool displayThere) {
    if (choice == dosViewInTerminal)
        return true;
    if (choice == dosViewInWindow)
        return false;
    return !displayThere;
}

bool dosViewWanted() {
    return wantsDosView(environmentValue(dosViewChoiceVariable), !dosboxDrawsInTerminal());
}

std::vector<std::string> dosViewerCandidates(std::string_view named,
                                             const std::optional<std::string>& own,
                                             std::string_view installed) {
    // No fallback: when this path is not executable, findDosViewer returns nothing, even with a
    // viewer installed.
    if (!named.empty())
        return {std::string(named)};
    std::vector<std::string> candidates;
    if (own) {
        const auto slash = own->rfind('/');
        // The slash is kept: "/opt/bin/game" gives "/opt/bin/mapbrowser-dosview".
        if (slash != std::string::npos)
            candidates.push_back(own->substr(0, slash + 1) + std::string(dosViewerName));
    }
    candidates.emplace_back(installed);
    return candidates;
}

std::optional<std::string> findDosViewer() {
    for (auto& candidate : dosViewerCandidates(environmentValue(dosViewerPathVariable),
                                               ownExecutable(), installedViewer))
        if (isExecutableFile(candidate))
            return candidate;
    return std::nullopt;
}

std::vector<std::string> dosViewerArguments(const std::string& viewer,
                                            const std::vector<std::string>& dosbox) {
    // The viewer's path is argv[0]; "--" separates DOSBox's own options, such as "-c", from the
    // viewer's.
    std::vector<std::string> argv{viewer, "--"};
    argv.insert(argv.end(), dosbox.begin(), dosbox.end());
    return argv;
}

} // namespace mb
