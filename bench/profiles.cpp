#include "profiles.h"

namespace bench {

namespace {

const std::vector<std::string> cleanedVariables = {"FZF_DEFAULT_OPTS",
                                                   "FZF_DEFAULT_COMMAND",
                                                   "COMSPEC",
                                                   "COLORTERM",
                                                   "NO_COLOR",
                                                   "LINES",
                                                   "COLUMNS",
                                                   "TMUX",
                                                   "STY",
                                                   "LC_CTYPE"};

const std::vector<std::pair<std::string, std::string>> commonVariables = {
    {"TERM", "xterm-256color"}, {"LC_ALL", "C.UTF-8"}, {"ESCDELAY", "10"}};

} // namespace

LaunchPlan launchSpec(const std::string& path, const std::string& dir,
                      const std::string& standardInput) {
    LaunchPlan plan;
    plan.argv = {path};
    plan.directory = dir;
    plan.standardInput = standardInput;
    plan.unsetVariables = cleanedVariables;
    plan.setVariables = commonVariables;
    return plan;
}

// The browser, and the floor program, which draws the same page text and quits the same way.
Profile mapbrowserProfile(const std::string& path, const std::string& dir, int maps,
                          const std::string& name) {
    return Profile{
        .name = name,
        .launch = launchSpec(path, dir, ""),
        .pageText = "Maps found: " + std::to_string(maps) + " ",
        .pageEndsUpdate = true,
        .updateEnd = "\x1b[?2026l",
        .moveKey = "\x1b[C",  // Right
        .pageKey = "\x1b[6~", // Page Down
        .quitKeys = "\x1b",   // Esc, taken as such after ESCDELAY
    };
}

Profile fzfProfile(const std::string& path, const std::string& dir, const std::string& names,
                   int maps) {
    return Profile{
        .name = "fzf",
        .launch = launchSpec(path, dir, names),
        .pageText = std::to_string(maps) + "/" + std::to_string(maps),
        .pageEndsUpdate = false,
        .updateEnd = "\x1b[?25h", // fzf shows its cursor at the end of every update
        .moveKey = "\x1b[A",      // Up: the list starts at the bottom
        .pageKey = "\x1b[5~",     // Page Up: Page Down at the first item changes nothing
        .quitKeys = "\x03",       // Ctrl+C
    };
}

} // namespace bench
