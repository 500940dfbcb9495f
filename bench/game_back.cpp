#include "game_back.h"

#include "instructions.h"
#include "measure.h"
#include "profiles.h"
#include "stats.h"
#include "test_tree.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

namespace {

constexpr std::int64_t msNs = 1'000'000;
constexpr int files = 20000, maps = 5000;
constexpr std::string_view gameKey = "p";
constexpr std::string_view gameMarker = "bench game started at ";
constexpr std::string_view updateEnd = "\x1b[?2026l";

// One run of presses: the median time from P to the end of the page drawn again.
double pageBackMs(const Profile& profile, const GameBackOptions& o) {
    Settings s;
    s.settleNs = 50 * msNs; // quiet once the page is back, before the next P
    s.keyTimeoutNs = 10'000 * msNs;
    const KeysResult r = pressKeys(profile, s, gameKey, o.presses, gameMarker, updateEnd);
    if (!r.ok)
        throw std::runtime_error(profile.name + " P: " + r.failure);
    std::vector<double> times;
    for (const KeyOutput& k : r.keys)
        times.push_back(k.doneMs);
    const double m = median(times);
    if (o.verbose)
        std::fprintf(stderr, "%s: P to the page back %.3f ms (median of %zu)\n",
                     profile.name.c_str(), m, times.size());
    return m;
}

} // namespace

int gameBackCosts(const GameBackOptions& o) {
    const std::string dir = o.work + "/game-back";
    makeTestTree(dir, "", maps, files);
    std::filesystem::copy_file(o.game, dir + "/zorvel");
    const Profile browser = mapbrowserProfile(o.mapbrowser, dir, maps);
    const Profile floor = mapbrowserProfile(o.floor, dir, maps, "floor");
    pageBackMs(browser, o); // the directory, both programs and the game in the cache
    pageBackMs(floor, o);
    std::vector<double> ours, theirs, ratios;
    for (int run = 0; run < o.runs; ++run) {
        double a = 0, b = 0;
        if (run % 2 == 0) {
            a = pageBackMs(browser, o);
            b = pageBackMs(floor, o);
        } else {
            b = pageBackMs(floor, o);
            a = pageBackMs(browser, o);
        }
        ours.push_back(a);
        theirs.push_back(b);
        ratios.push_back(a / b);
    }
    std::printf("\nthe page back after a game: P on the first name, the game (bench_game as "
                "zorvel) ends at once; %d entries, %d maps\nfloor: fork, exec the game, wait, ask "
                "the cursor position once, draw the page again in one update\n\n",
                files, maps);
    std::printf(
        "| figure | browser | floor | browser / floor | goal |\n|---|---:|---:|---:|---|\n");
    const double ratio = median(ratios);
    std::printf("| P to the end of the page drawn again, ms (median of %d runs of %d P) | %.3f | "
                "%.3f | %.2f | <= 1.2 (%s) |\n",
                o.runs, o.presses, median(ours), median(theirs), ratio,
                ratio <= 1.2 ? "met" : "MISSED");
    if (!o.valgrind.empty()) {
        InstructionOptions io;
        io.work = o.work;
        io.valgrind = o.valgrind;
        io.verbose = o.verbose;
        const int presses = 5;
        const double a = instructionsPerGame(io, browser, presses);
        const double b = instructionsPerGame(io, floor, presses);
        std::printf("| user instructions of one P (callgrind, %d P against none; the game's own "
                    "not counted) | %.0f | %.0f | %.2f | |\n",
                    presses, a, b, a / b);
    }
    std::filesystem::remove_all(dir);
    return 0;
}

} // namespace bench
