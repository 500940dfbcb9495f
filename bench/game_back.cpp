/*
 * Times two programs against each other in paired rounds and prints the result as table rows.
 * gameBackCosts builds one directory that both programs work in, then calls pageBackMs for each
 * round, which starts both and reduces each program's key presses to one median. The rounds are
 * then reduced again by a median over runs. A press that fails ends the whole measurement with an
 * exception, so no row is printed from a partial round.
 */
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
// Must match the start of the line that game_stand_in.cpp writes; change both together.
constexpr std::string_view gameMarker = "bench game started at ";
// The last bytes frame() puts out, so their arrival means the whole page has been sent.
constexpr std::string_view updateEnd = "\x1b[?2026l";

// One round: both programs started side by side, P pressed in each in turn; the median time
// from P to the end of the page drawn again, for each.
std::vector<double> pageBackMs(const std::vector<Profile>& profiles, const GameBackOptions& o) {
    Settings s;
    s.settleNs = 50 * msNs; // quiet once the page is back, before the next P
    s.keyTimeoutNs = 10'000 * msNs;
    const std::vector<KeysResult> results =
        pressKeysInTurn(profiles, s, gameKey, o.presses, gameMarker, updateEnd);
    std::vector<double> medians;
    for (std::size_t p = 0; p < profiles.size(); ++p) {
        if (!results[p].ok)
            throw std::runtime_error(profiles[p].name + " P: " + results[p].failure);
        std::vector<double> times;
        for (const KeyOutput& k : results[p].keys)
            times.push_back(k.doneMs);
        medians.push_back(median(times));
        if (o.verbose)
            std::fprintf(stderr, "%s: P to the page back %.3f ms (median of %zu)\n",
                         profiles[p].name.c_str(), medians.back(), times.size());
    }
    return medians;
}

} // namespace

int gameBackCosts(const GameBackOptions& o) {
    const std::string dir = o.work + "/game-back";
    makeTestTree(dir, "", maps, files);
    // game_floor execs ./zorvel from its current directory, so the copy needs exactly this name.
    std::filesystem::copy_file(o.game, dir + "/zorvel");
    const Profile browser = mapbrowserProfile(o.mapbrowser, dir, maps);
    const Profile floor = mapbrowserProfile(o.floor, dir, maps, "floor");
    pageBackMs({browser, floor}, o); // the directory, both programs and the game in the cache
    std::vector<double> ours, theirs, ratios;
    for (int run = 0; run < o.runs; ++run) {
        // Who is started first, and so gets the first P of the round, changes round by round.
        const bool browserFirst = run % 2 == 0;
        const std::vector<double> m =
            browserFirst ? pageBackMs({browser, floor}, o) : pageBackMs({floor, browser}, o);
        // Results come back in the order of the profiles passed in: in run 1 the floor went first,
        // so m[0] is its time and goes to b.
        const double a = browserFirst ? m[0] : m[1], b = browserFirst ? m[1] : m[0];
        ours.push_back(a);
        theirs.push_back(b);
        // Divided within the run, so a slow spell that hits both programs alike largely cancels
        // out.
        ratios.push_back(a / b);
    }
    std::printf("\nthe page back after a game: P on the first name, the game (bench_game as "
                "zorvel) ends at once; %d entries, %d maps\nfloor: fork, exec the game, wait, ask "
                "the cursor position once, draw the page again in one update; both running, P "
                "to each in turn\n\n",
                files, maps);
    std::printf(
        "| figure | browser | floor | browser / floor | goal |\n|---|---:|---:|---:|---|\n");
    // The median of the ratios, which can differ from the quotient of the two printed medians: 3,
    // 4, 10 against 2, 4, 5 gives 1.5, 1, 2 and so 1.5, while the medians give 4 / 4 = 1. The goal
    // is tested unrounded, so 1.204 prints as 1.20 and is MISSED.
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
    // Comes last because the instruction counts still use the profiles made for this directory.
    std::filesystem::remove_all(dir);
    // A missed goal also returns 0; it shows only in the table.
    return 0;
}

} // namespace bench
