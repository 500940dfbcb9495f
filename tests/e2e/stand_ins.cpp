/*
 * Plants shell scripts in a test directory and reads back what they logged when run. The writers
 * build the log file's path into each script, and the readers turn game.log and comspec.log into
 * argument lists and counts. Both scripts mark a game's start in the same way, so gameStarts reads
 * the log of either.
 */
#include "stand_ins.h"

namespace e2e {

void writeGame(const TestDir& dir, bool holds) {
    const std::string log = dir.file("game.log").string();
    dir.write("ZORVEL",
              "#!/bin/sh\n"
              "printf 'start\\n' >> '" +
                  log +
                  "'\n"
                  "for a in \"$@\"; do printf 'arg %s\\n' \"$a\" >> '" +
                  log +
                  "'; done\n"
                  "printf 'game running\\n'\n" +
                  (holds ? "read -r line\nprintf 'end\\n' >> '" + log + "'\n" : std::string()) +
                  "exit 0\n",
              true);
}

std::vector<std::vector<std::string>> gameStarts(const TestDir& dir) {
    std::vector<std::vector<std::string>> starts;
    for (const std::string& line : dir.lines("game.log")) {
        // The lines "start", "arg A.MAP", "end", "start" give {{"A.MAP"}, {}}: "end" matches
        // neither branch. A start through the interpreter logs no arguments, so its list is empty.
        if (line == "start")
            starts.emplace_back();
        else if (line.rfind("arg ", 0) == 0 && !starts.empty())
            starts.back().push_back(line.substr(4));
    }
    return starts;
}

int gamesStarted(const TestDir& dir) {
    return int(gameStarts(dir).size());
}

std::string writeInterpreter(const TestDir& dir, std::optional<std::string_view> listing,
                             bool holdListing) {
    if (listing)
        dir.write("listing.txt", *listing);
    // The shell's no-op ":" keeps the case branch valid without a listing, while an empty listing
    // still creates an empty dirlist.kvq.
    const std::string listingCommand =
        listing ? "cat '" + dir.file("listing.txt").string() + "' > dirlist.kvq" : ":";
    const std::string game = dir.file("game.log").string();
    // Each command is logged before it is carried out, so commandsRun already counts one that
    // still waits for input.
    dir.write(
        "command.sh",
        "#!/bin/sh\n"
        "printf '%s|%s|%s\\n' \"$#\" \"$1\" \"$2\" >> '" +
            dir.file("comspec.log").string() +
            "'\n"
            "case \"$2\" in\n"
            "'REN newboard.map newboard.kvq') [ -e newboard.map ] && [ ! -e newboard.kvq ] && "
            "mv newboard.map newboard.kvq ;;\n"
            "'REN newboard.kvq newboard.map') [ -e newboard.kvq ] && [ ! -e newboard.map ] && "
            "mv newboard.kvq newboard.map ;;\n"
            "'dir /b *.map>dirlist.kvq') " +
            listingCommand + (holdListing ? "; read -r line" : "") +
            " ;;\n"
            "'del dirlist.kvq') rm -f dirlist.kvq ;;\n"
            "*) printf 'start\\n' >> '" +
            game + "'; printf 'game running\\n'; read -r line; printf 'end\\n' >> '" + game +
            "' ;;\n"
            "esac\n"
            "exit 0\n",
        true);
    return dir.file("command.sh").string();
}

int commandsRun(const TestDir& dir) {
    return int(dir.lines("comspec.log").size());
}

} // namespace e2e
