// Benchmark driver: runs the map browser, and fzf on the same names where it is given, on a
// pseudo-terminal of 80 x 25 and prints a table of medians over repeated runs.
//
//   pty_bench make-tree DIR NAMES [--maps N] [--files N]
//   pty_bench run --dir DIR --names NAMES [--mapbrowser PATH] [--fzf PATH] [--fzf-label TEXT]
//                 [--runs N] [--moves N] [--pages N] [--idle SECONDS] [--maps N] [--verbose]
//   pty_bench startup --work DIR --mapbrowser PATH --floor PATH [--runs N] [--large]
//                     [--quit-after SECONDS] [--verbose]
//   pty_bench fixed --work DIR --mapbrowser PATH --floor PATH --echo PATH --game PATH
//                   [--strace PATH] [--passes N] [--key-runs N] [--moves N] [--rounds N]
//                   [--presses N] [--traced-moves N] [--verbose]
//   pty_bench fuse --work DIR --mapbrowser PATH --floor PATH [--runs N] [--verbose]
//   pty_bench once --dir DIR --maps N [--runs N] [--quit-after SECONDS] PROGRAM [ARGUMENTS]
#include "file_systems.h"
#include "fixed_costs.h"
#include "game_back.h"
#include "instructions.h"
#include "measure.h"
#include "profiles.h"
#include "stats.h"
#include "test_tree.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {
namespace {

// Collects one program's runs. results takes in successful runs only, so runs minus results.size()
// is the number that failed, and failure keeps just the latest reason because each new one
// overwrites it.
struct Summary {
    std::string label;
    int runs = 0;
    std::vector<RunResult> results;
    std::string failure;

    // One successful run is enough for the table to show medians; the shortfall is reported
    // separately by the notes under the table.
    bool ok() const { return !results.empty(); }
    // Takes a pointer to member so that one table row can name the figure and have it read from
    // either program's runs. Callers check ok() first, so that there is at least one value.
    double median(double RunResult::*field) const {
        std::vector<double> values;
        for (const auto& r : results)
            values.push_back(r.*field);
        // The qualification is needed: inside this struct the plain name median finds the member
        // function and hides the free one.
        return bench::median(values);
    }
};

// Formats a figure for a table cell, with "-" standing for no value. NaN and negative numbers both
// count as no value: format(0.1234, 3) gives "0.123", format(-1, 3) gives "-".
std::string format(double value, int decimals) {
    if (std::isnan(value) || value < 0)
        return "-";
    char text[32];
    // The star takes the number of decimals from the argument, and snprintf cuts off whatever
    // would not fit in the buffer.
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// One line of the table. The goal text and the test in met are independent of each other, so a
// changed limit has to be changed in both. met is called only for rows whose goal text is not
// empty.
struct Row {
    std::string figure;
    double RunResult::*field;
    int decimals;
    std::string goal;
    // Whether the goal is met, from our value and fzf's (NaN without fzf); empty: no goal.
    std::function<std::optional<bool>(double ours, double theirs)> met;
};

// Prints the table on standard output, then the notes about failed or doubtful runs. Each cell is
// a median taken here from the stored runs; the fzf and ratio columns appear only when fzf has a
// result.
void printTable(const Summary& ours, const std::optional<Summary>& theirs, const Settings& s,
                int maps, int files) {
    // When fzf was asked for but each of its runs failed, its columns are left out and only the
    // note at the end tells of it.
    const bool peer = theirs && theirs->ok();
    // Met when our value is at most half of fzf's: 4 against 10 passes since 4 <= 5. Without an
    // fzf value there is no verdict, rather than a miss.
    auto half = [](double a, double b) -> std::optional<bool> {
        if (std::isnan(b))
            return std::nullopt;
        return a <= b / 2;
    };
    // Fills the met field of rows without a goal, keeping every row's function callable.
    auto none = [](double, double) -> std::optional<bool> { return std::nullopt; };
    const std::string idle = "idle, % of a core (utime+stime)";
    // Rows print in this order. A figure indented by two spaces belongs to the one above it. The
    // number after the field is the count of decimals, and a row with 0 decimals is rounded to a
    // whole number.
    const std::vector<Row> rows = {
        {"start-up to first page, ms", &RunResult::startupMs, 1, "<= 0.5 x fzf", half},
        {"move key latency median, ms", &RunResult::moveMedianMs, 3, "<= 0.5 x fzf", half},
        {"move key latency p95, ms", &RunResult::moveP95Ms, 3, "", none},
        {"page key latency median, ms", &RunResult::pageMedianMs, 3, "", none},
        {"page key latency p95, ms", &RunResult::pageP95Ms, 3, "", none},
        {"bytes per move", &RunResult::moveBytes, 0, "< fzf",
         [](double a, double b) -> std::optional<bool> {
             // A comparison with NaN is false, so without this check a run without fzf would be
             // shown as a missed goal.
             if (std::isnan(b))
                 return std::nullopt;
             return a < b;
         }},
        {"  minimum per move", &RunResult::moveMinimum, 0, "", none},
        {"  bytes / minimum, per move", &RunResult::moveRatio, 2, "<= 1.25",
         [](double a, double) -> std::optional<bool> { return a <= 1.25; }},
        {"bytes per page", &RunResult::pageBytes, 0, "", none},
        {"  changed-cells minimum", &RunResult::pageMinimum, 0, "", none},
        {"  full repaint minimum", &RunResult::pageRepaintMinimum, 0, "", none},
        {"  bytes / full repaint minimum", &RunResult::pageRatio, 2, "<= 1.1",
         [](double a, double) -> std::optional<bool> { return a <= 1.1; }},
        {idle, &RunResult::idlePercent, 3, "< 0.1",
         [](double a, double) -> std::optional<bool> { return a < 0.1; }},
        {"  idle, % of a core (schedstat)", &RunResult::idleSchedPercent, 3, "< 0.1",
         [](double a, double) -> std::optional<bool> {
             // A negative value is printed as "-" by format. It would also pass the test below
             // 0.1, so it has to be turned into no verdict first.
             if (a < 0)
                 return std::nullopt;
             return a < 0.1;
         }},
        {"peak resident memory, KiB", &RunResult::peakKiB, 0, "< 4096, <= 2/3 fzf",
         [](double a, double b) -> std::optional<bool> {
             // The fixed limit holds with or without fzf, the relative one only with it. With fzf
             // at 4500 the value may be at most 3000; with fzf at 9000 two thirds would be 6000,
             // but the limit of 4096 still applies.
             return a < 4096 && (std::isnan(b) || a <= b * 2 / 3);
         }},
        {"  resident memory at the end, KiB", &RunResult::residentKiB, 0, "", none},
    };
    std::printf("%d map files among %d files, pseudo-terminal 80 x 25, TERM=xterm-256color\n", maps,
                files);
    // The number of runs is the one asked for, not the number that succeeded; a difference between
    // them shows up in the notes below the table.
    std::printf("medians over %d runs; per run %d moves, %d pages, %s s idle\n", ours.runs, s.moves,
                s.pages, format(s.idleSeconds, 1).c_str());
    std::printf("keys: mapbrowser Right and Page Down; fzf Up and Page Up\n\n");
    const std::string peerLabel = peer ? theirs->label : "";
    std::printf("| %-33s | %10s |", "figure", "mapbrowser");
    if (peer)
        std::printf(" %10s | %6s |", peerLabel.c_str(), "ratio");
    std::printf(" %-27s |\n", "goal");
    // Rule of a Markdown table. Its widths follow the formats above: a 33-character column plus
    // its two spaces gives 35 dashes, a 10-character one gives 11 dashes and the colon that aligns
    // it to the right. Change a width in one place and the other must follow.
    std::printf("|%s|%s|", std::string(35, '-').c_str(), std::string(11, '-').append(":").c_str());
    if (peer)
        std::printf("%s|%s|", std::string(11, '-').append(":").c_str(),
                    std::string(7, '-').append(":").c_str());
    std::printf("%s|\n", std::string(29, '-').c_str());
    for (const auto& row : rows) {
        // NaN marks a program without results. format turns it into "-", and the goal tests read
        // it as a missing fzf value.
        const double a = ours.ok() ? ours.median(row.field) : NAN;
        const double b = peer ? theirs->median(row.field) : NAN;
        std::string goal = row.goal;
        // No verdict is added when our program has no results: comparisons with NaN are false and
        // would read as missed goals.
        if (ours.ok() && !goal.empty()) {
            const auto met = row.met(a, b);
            if (met)
                goal += *met ? " (met)" : " (MISSED)";
        }
        std::printf("| %-33s | %10s |", row.figure.c_str(), format(a, row.decimals).c_str());
        if (peer) {
            // The test b > 0 is false for NaN as well as for zero, so it covers both a missing fzf
            // value and a division by zero. Values of 2 and 8 give a ratio of 0.25; below 1 means
            // less than fzf.
            const bool ratio = !std::isnan(a) && b > 0;
            std::printf(" %10s | %6s |", format(b, row.decimals).c_str(),
                        ratio ? format(a / b, 2).c_str() : "-");
        }
        std::printf(" %-27s |\n", goal.c_str());
    }
    // Prints what the medians hide. A program without one good run gets its failure reason and
    // nothing else, since the other notes are drawn from the good runs.
    auto notes = [](const Summary& sum) {
        if (!sum.ok()) {
            std::printf("\n%s: %s\n", sum.label.c_str(), sum.failure.c_str());
            return;
        }
        // Both counts cover the successful runs only: a run can be counted as good and still have
        // sent unknown sequences or ended late.
        long unknown = 0;
        int unclean = 0;
        for (const auto& r : sum.results) {
            unknown += r.unknownSequences;
            // The negated flag adds 1 for a run that did not end by itself and 0 otherwise.
            unclean += !r.quitCleanly;
        }
        if (unknown)
            std::printf("\nnote: %s sent %ld sequences the screen model does not follow; its "
                        "minimums may be off\n",
                        sum.label.c_str(), unknown);
        if (unclean)
            std::printf("\nnote: %s did not end by itself on its quit key in %d runs\n",
                        sum.label.c_str(), unclean);
        // The cast keeps the comparison signed. The reason printed is that of the last failure,
        // even when earlier runs failed for other reasons.
        if (int(sum.results.size()) < sum.runs)
            std::printf("\nnote: %s failed %d of %d runs: %s\n", sum.label.c_str(),
                        sum.runs - int(sum.results.size()), sum.runs, sum.failure.c_str());
    };
    notes(ours);
    if (theirs)
        notes(*theirs);
}

// Prints the command lines on standard error and returns 2, so that a command can end with "return
// usage()". main returns 1 for an exception, which keeps a wrong call apart from a failed one.
int usage() {
    std::fprintf(
        stderr,
        "usage: pty_bench make-tree DIR NAMES [--maps N] [--files N]\n"
        "       pty_bench run --dir DIR --names NAMES [--mapbrowser PATH] [--fzf PATH]\n"
        "                     [--fzf-label TEXT] [--runs N] [--moves N] [--pages N]\n"
        "                     [--idle SECONDS] [--maps N] [--files N] [--verbose]\n"
        "       pty_bench startup --work DIR --mapbrowser PATH --floor PATH [--runs N]\n"
        "                         [--large] [--quit-after SECONDS] [--verbose]\n"
        "       pty_bench fixed --work DIR --mapbrowser PATH --floor PATH --echo PATH\n"
        "                       --game PATH [--strace PATH] [--passes N] [--key-runs N]\n"
        "                       [--moves N] [--rounds N] [--presses N]\n"
        "                       [--traced-moves N] [--verbose]\n"
        "       pty_bench instructions --work DIR --mapbrowser PATH --floor PATH\n"
        "                              --valgrind PATH [--game PATH] [--moves N] [--quick]\n"
        "                              [--verbose]\n"
        "       pty_bench page-back --work DIR --mapbrowser PATH --floor PATH --game PATH\n"
        "                           [--valgrind PATH] [--runs N] [--presses N] [--verbose]\n"
        "       pty_bench fuse --work DIR --mapbrowser PATH --floor PATH [--runs N]\n"
        "                      [--verbose]\n"
        "       pty_bench once --dir DIR --maps N [--runs N] [--quit-after SECONDS]\n"
        "                      PROGRAM [ARGUMENTS]\n");
    return 2;
}

// Does one run and files it in the summary as a result or as a failure reason. Exceptions end
// here, so a failing run does not stop the series or keep the other program from its turn.
void runSeries(Summary& summary, const Profile& profile, const Settings& settings, int run) {
    try {
        RunResult r = measureRun(profile, settings);
        // Printed before the result is judged, so a failed run shows its reason together with the
        // figures it has. The lines go to standard error and leave the table on standard output
        // undisturbed.
        if (settings.verbose)
            std::fprintf(stderr,
                         "%s run %d: %s start-up %.2f ms, move %.3f ms %.0f B (min %.0f), page "
                         "%.3f ms %.0f B, idle %.3f%%, %.0f KiB\n",
                         profile.name.c_str(), run, r.ok ? "ok" : r.failure.c_str(), r.startupMs,
                         r.moveMedianMs, r.moveBytes, r.moveMinimum, r.pageMedianMs, r.pageBytes,
                         r.idlePercent, r.peakKiB);
        if (r.ok)
            summary.results.push_back(r);
        else
            summary.failure = r.failure;
    } catch (const std::exception& e) {
        // An exception leaves no result to add, so the run counts as failed through the smaller
        // size of results.
        summary.failure = e.what();
    }
}

// Hands each option after the command to `take`, with a way to fetch its value; false when
// `take` does not know one.
bool readOptions(int argc, char** argv,
                 const std::function<bool(const std::string& option,
                                          const std::function<std::string()>& value)>& take) {
    // Starts at 2 because argv[0] is the program and argv[1] the command.
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        // Fetching a value moves the loop's own index, so take must call this once for an option
        // with a value and not at all for a flag. For "--runs 5 --verbose", i goes from 2 to 3 to
        // return "5", and the loop goes on at 4.
        const std::function<std::string()> value = [&]() -> std::string {
            // Thrown rather than reported as false: the user then gets a message naming the option
            // from main, and exit code 1, instead of the usage text.
            if (i + 1 >= argc)
                throw std::runtime_error(option + " needs a value");
            return argv[++i];
        };
        if (!take(option, value))
            return false;
    }
    return true;
}

// The programs start in another directory: a relative path must not be taken from there. A
// name without a slash is a program looked up on PATH.
void makeAbsolute(std::initializer_list<std::string*> paths) {
    // The strings are changed in place through the pointers. Where realpath finds nothing it
    // returns null and the path stays as it was given.
    for (std::string* path : paths)
        if (path->find('/') != std::string::npos)
            if (char* absolute = realpath(path->c_str(), nullptr)) {
                *path = absolute;
                // With a null second argument realpath allocates its result with malloc, so it is
                // given back with free once the string has copied it.
                std::free(absolute);
            }
}

// The comparison command. It reads its options, lets the two programs take turns, one run each per
// round, and prints the table from the collected runs.
int run(int argc, char** argv) {
    std::string dir, names, mapbrowser, fzf, fzfLabel = "fzf";
    int runs = 5, maps = 5000, files = 20000;
    Settings settings;
    const bool known = readOptions(argc, argv, [&](const std::string& arg, const auto& value) {
        if (arg == "--dir")
            dir = value();
        else if (arg == "--names")
            names = value();
        else if (arg == "--mapbrowser")
            mapbrowser = value();
        else if (arg == "--fzf")
            fzf = value();
        else if (arg == "--fzf-label")
            fzfLabel = value();
        else if (arg == "--runs")
            runs = std::stoi(value());
        else if (arg == "--moves")
            settings.moves = std::stoi(value());
        else if (arg == "--pages")
            settings.pages = std::stoi(value());
        else if (arg == "--idle")
            settings.idleSeconds = std::stod(value());
        else if (arg == "--maps")
            maps = std::stoi(value());
        else if (arg == "--files")
            files = std::stoi(value());
        else if (arg == "--verbose")
            settings.verbose = true;
        else
            return false;
        return true;
    });
    // Either program may be missing but not both. The lower limits make sure that there is at
    // least one run, one move, one page and some idle time to take figures from.
    if (!known || dir.empty() || names.empty() || (mapbrowser.empty() && fzf.empty()) || runs < 1 ||
        settings.moves < 1 || settings.pages < 1 || settings.idleSeconds <= 0)
        return usage();
    makeAbsolute({&dir, &names, &mapbrowser, &fzf});
    // The text "not run" is what the notes print when no map browser path was given; a real
    // failure replaces it.
    Summary ours{"mapbrowser", runs, {}, "not run"};
    std::optional<Summary> theirs;
    if (!fzf.empty())
        theirs = Summary{fzfLabel, runs, {}, ""};
    // The two programs take turns, so that a slow spell of the machine hits both alike.
    for (int r = 1; r <= runs; ++r) {
        // The profile is built anew for each run from the same arguments, so no state of a profile
        // carries over from one run to the next.
        if (!mapbrowser.empty())
            runSeries(ours, mapbrowserProfile(mapbrowser, dir, maps), settings, r);
        if (theirs)
            runSeries(*theirs, fzfProfile(fzf, dir, names, maps), settings, r);
    }
    printTable(ours, theirs, settings, maps, files);
    // The exit code tells whether our program gave at least one result, or was not asked for.
    // Missed goals and failures of fzf do not change it.
    return ours.ok() || mapbrowser.empty() ? 0 : 1;
}

// Start-up, quit and memory against the floor, on directories of several sizes.

struct StartupTree {
    // Number of entries in the directory, the maps among them included; maps below counts those.
    int files = 0;
    int maps = 0;
    bool lateQuit = true; // measure a quit after the directory snapshot went stale
    std::string dir;
    std::string where; // for messages
    // Successful runs only, each list growing on its own. After a failure the lists differ in
    // length, so equal indexes need not mean the same round.
    std::vector<StartupResult> floor, atOnce, late;
    // Ratios formed within a round, when both runs of that round succeeded. They are kept because
    // the pairing can't be recovered from the lists above.
    std::vector<double> startupRatios, quitRatios;
};

// Removes the trees it was given when it goes, however the run ends.
struct TreesGone {
    // A reference, so directories named after this object is built are removed too. The vector has
    // to outlive it, which holds when it is declared after the vector.
    std::vector<StartupTree>& trees;
    ~TreesGone() {
        for (const auto& tree : trees) {
            // The overload with an error code reports a failure without throwing. An exception
            // leaving a destructor would end the program, and a tree that can't be removed must
            // not keep the next from being tried.
            std::error_code ignored;
            std::filesystem::remove_all(tree.dir, ignored);
        }
    }
};

// The counterpart of Summary::median for start-up results: the field is picked by pointer to
// member, so all rows of the start-up table share it.
double medianOf(const std::vector<StartupResult>& results, double StartupResult::*field) {
    std::vector<double> values;
    for (const auto& r : results)
        values.push_back(r.*field);
    return median(values);
}

// Puts a comma before each group of three digits counted from the end. For 1234567 the digits left
// are 6 at i = 1 and 3 at i = 4, giving 1,234,567. It expects zero or more, as a minus sign would
// be counted as a digit.
std::string withCommas(long n) {
    std::string digits = std::to_string(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

// Prints one column per tree and one line per figure, each goal judged over all the columns it
// applies to. At least one tree is required, since the smallest one is dereferenced for a label.
void printStartupTable(const std::vector<StartupTree>& trees, int runs, double quitAfter) {
    // Points into trees, and is compared by address further down to recognize its own column. With
    // the standard trees it is the one with 20,000 entries and 5,000 maps.
    const StartupTree* sameMaps = nullptr; // the smallest tree with the fewest maps
    for (const auto& t : trees)
        if (!sameMaps || t.maps < sameMaps->maps ||
            (t.maps == sameMaps->maps && t.files < sameMaps->files))
            sameMaps = &t;
    const std::string late = "quit " + format(quitAfter, 0) + " s after start, ms";
    std::printf("\nstart-up, quit and memory against the floor; medians over %d alternating runs\n",
                runs);
    std::printf(
        "floor: one pass over the directory, the *.map names sorted, the list written in one "
        "write\nand read back in 512-byte reads, one frame drawn, quit on Esc\n\n");
    std::printf("| %-38s |", "entries in the directory");
    for (const auto& t : trees)
        std::printf(" %10s |", withCommas(t.files).c_str());
    std::printf(" %-40s |\n|%s|", "goal", std::string(40, '-').c_str());
    for (std::size_t i = 0; i < trees.size(); ++i)
        std::printf("%s|", std::string(11, '-').append(":").c_str());
    std::printf("%s|\n", std::string(42, '-').c_str());

    // A line computes its own value from a tree, so it can hold a median, a count or a ratio.
    // Lines without a goal leave applies and met empty, and the loop below must test applies
    // before calling it.
    struct Line {
        std::string figure;
        std::function<double(const StartupTree&)> value;
        int decimals;
        std::string goal;
        std::function<bool(const StartupTree&, double)> applies; // the goal holds for the column
        std::function<bool(double)> met;
    };
    // The goal holds for each column that has a value. NaN columns are left out, since they would
    // otherwise count as missed.
    auto always = [](const StartupTree&, double v) { return !std::isnan(v); };
    // The start-up and quit ratios are medians of the ratios within rounds, so they may differ
    // from the quotient of the medians printed above them.
    const std::vector<Line> lines = {
        {"map files", [](const StartupTree& t) { return double(t.maps); }, 0, "", {}, {}},
        {"start-up to first page, ms",
         [](const StartupTree& t) { return medianOf(t.atOnce, &StartupResult::startupMs); },
         1,
         "",
         {},
         {}},
        {"  floor, ms",
         [](const StartupTree& t) { return medianOf(t.floor, &StartupResult::startupMs); },
         1,
         "",
         {},
         {}},
        {"  start-up / floor", [](const StartupTree& t) { return median(t.startupRatios); }, 2,
         "<= 1.1", always, [](double v) { return v <= 1.1; }},
        {"quit at once, ms",
         [](const StartupTree& t) { return medianOf(t.atOnce, &StartupResult::quitMs); },
         1,
         "",
         {},
         {}},
        {late,
         [](const StartupTree& t) {
             // Trees without a late quit yield NaN, printed as "-" and left out of the verdict on
             // the quit ratio.
             return t.lateQuit ? medianOf(t.late, &StartupResult::quitMs) : double(NAN);
         },
         1,
         "",
         {},
         {}},
        {"  quit late / quit at once",
         [](const StartupTree& t) { return t.lateQuit ? median(t.quitRatios) : double(NAN); }, 2,
         "~ 1 (<= 1.25)", always, [](double v) { return v <= 1.25; }},
        {"peak resident memory, KiB",
         [](const StartupTree& t) { return medianOf(t.atOnce, &StartupResult::peakKiB); },
         0,
         "",
         {},
         {}},
        {"  floor, KiB",
         [](const StartupTree& t) { return medianOf(t.floor, &StartupResult::peakKiB); },
         0,
         "",
         {},
         {}},
        {"  peak / floor",
         [](const StartupTree& t) {
             // Here the two medians are divided, unlike the start-up ratio. The goal counts only
             // from 200,000 maps on, which the standard trees do not reach, so without the large
             // tree the line says "(not measured)".
             return medianOf(t.atOnce, &StartupResult::peakKiB) /
                    medianOf(t.floor, &StartupResult::peakKiB);
         },
         2, "<= 1.5 at >= 200,000 maps",
         [](const StartupTree& t, double v) { return t.maps >= 200000 && !std::isnan(v); },
         [](double v) { return v <= 1.5; }},
        {"  peak / same maps among " + withCommas(sameMaps->files),
         [&](const StartupTree& t) {
             // A value appears only for another tree with the same number of maps. With the
             // standard trees that is the one with 200,000 entries and 5,000 maps, set against the
             // 20,000 entries with the same 5,000 maps.
             if (&t == sameMaps || t.maps != sameMaps->maps)
                 return double(NAN);
             return medianOf(t.atOnce, &StartupResult::peakKiB) /
                    medianOf(sameMaps->atOnce, &StartupResult::peakKiB);
         },
         2, "<= 1.2", always, [](double v) { return v <= 1.2; }},
    };
    for (const auto& line : lines) {
        std::printf("| %-38s |", line.figure.c_str());
        // Counted across the columns: one missed column marks the whole line as missed, and a line
        // with no judged column says so instead of claiming the goal is met.
        int judged = 0, missed = 0;
        for (const auto& t : trees) {
            const double v = line.value(t);
            // Whole-number figures get commas. NaN must not reach lround, which has no defined
            // result for it, so it goes to format and becomes "-".
            std::printf(" %10s |", line.decimals == 0 && !std::isnan(v)
                                       ? withCommas(std::lround(v)).c_str()
                                       : format(v, line.decimals).c_str());
            if (line.applies && line.applies(t, v)) {
                ++judged;
                missed += !line.met(v);
            }
        }
        std::string goal = line.goal;
        if (!goal.empty())
            goal += !judged ? " (not measured)" : missed ? " (MISSED)" : " (met)";
        std::printf(" %-40s |\n", goal.c_str());
    }
    for (const auto& t : trees) {
        // A shortfall in any of the three series brings up the note; the count it prints is that
        // of the runs that quit at once.
        const std::size_t counted = t.atOnce.size();
        if (int(counted) < runs || int(t.floor.size()) < runs ||
            (t.lateQuit && int(t.late.size()) < runs))
            std::printf("\nnote: at %s entries some runs failed (%zu of %d counted)\n",
                        withCommas(t.files).c_str(), counted, runs);
    }
}

// Measures one start and one quit and appends the result if it is good. Callers learn of success
// by seeing the list grow. A quitAtNs of 0 stands for a quit at once; other values are marked as a
// late quit in the message.
void startupRun(std::vector<StartupResult>& into, const Profile& profile, const Settings& settings,
                std::int64_t quitAtNs, const std::string& where, bool verbose) {
    StartupResult r;
    try {
        r = measureStartup(profile, settings, quitAtNs);
    } catch (const std::exception& e) {
        // After an exception r keeps its initial values. Its ok flag has to start out false for
        // the run to be reported and dropped.
        r.failure = e.what();
    }
    // Failures are printed even without --verbose, since the table later shows only how many runs
    // counted.
    if (verbose || !r.ok)
        std::fprintf(stderr, "%s in %s%s: %s start-up %.2f ms, quit %.2f ms, %.0f KiB\n",
                     profile.name.c_str(), where.c_str(), quitAtNs ? " (late quit)" : "",
                     r.ok ? "ok" : r.failure.c_str(), r.startupMs, r.quitMs, r.peakKiB);
    if (r.ok)
        into.push_back(r);
}

// Makes the trees, warms up, measures the rounds and prints the table; the trees are removed on
// the way out, after the table is printed or when something throws.
int startup(int argc, char** argv) {
    std::string work, mapbrowser, floor;
    int runs = 5;
    bool large = false, verbose = false;
    double quitAfter = 3;
    const bool known = readOptions(argc, argv, [&](const std::string& arg, const auto& value) {
        if (arg == "--work")
            work = value();
        else if (arg == "--mapbrowser")
            mapbrowser = value();
        else if (arg == "--floor")
            floor = value();
        else if (arg == "--runs")
            runs = std::stoi(value());
        else if (arg == "--quit-after")
            quitAfter = std::stod(value());
        else if (arg == "--large")
            large = true;
        else if (arg == "--verbose")
            verbose = true;
        else
            return false;
        return true;
    });
    if (!known || work.empty() || mapbrowser.empty() || floor.empty() || runs < 1 || quitAfter <= 0)
        return usage();
    // Unlike makeAbsolute, this also resolves a bare name and a directory that does not exist yet.
    work = std::filesystem::absolute(work).string();
    makeAbsolute({&mapbrowser, &floor});
    // A quarter of the entries are maps; the same 5,000 maps among ten times the files show
    // whether memory follows the maps or the directory.
    auto tree = [](int files, int maps, bool lateQuit) {
        StartupTree t;
        t.files = files;
        t.maps = maps;
        t.lateQuit = lateQuit;
        return t;
    };
    // The first and third trees share their maps, the second and third their number of entries.
    // Either count can thus be varied while the other stays the same.
    std::vector<StartupTree> trees = {tree(20000, 5000, true), tree(200000, 50000, true),
                                      tree(200000, 5000, false)};
    if (large)
        trees.push_back(tree(1000000, 250000, true));
    // Built before the first tree is made, so an exception during the making also removes what is
    // already there. Being declared after trees, it is destroyed while they still exist.
    TreesGone gone{trees};
    for (auto& t : trees) {
        // Both counts are in the name because two trees have 200,000 entries and would otherwise
        // share a directory.
        t.dir = work + "/tree-" + std::to_string(t.files) + "-" + std::to_string(t.maps);
        t.where = withCommas(t.files) + " entries (" + withCommas(t.maps) + " maps)";
        const std::int64_t began = nowNs();
        makeTestTree(t.dir, "", t.maps, t.files);
        std::fprintf(stderr, "made %s entries (%s maps) in %.1f s\n", withCommas(t.files).c_str(),
                     withCommas(t.maps).c_str(), double(nowNs() - began) / 1e9);
    }
    Settings settings;
    settings.startTimeoutNs = 60'000'000'000;
    // Seconds to nanoseconds: the default of 3 becomes 3,000,000,000.
    const auto quitLate = std::int64_t(quitAfter * 1e9);
    auto browser = [&](const StartupTree& t) {
        return mapbrowserProfile(mapbrowser, t.dir, t.maps);
    };
    // The floor program gets the same kind of profile as the browser, with its own path and label,
    // so both are measured in the same way.
    auto floorOf = [&](const StartupTree& t) {
        return mapbrowserProfile(floor, t.dir, t.maps, "floor");
    };
    // One start of each, not counted: the programs and the directories in the cache.
    for (const auto& t : trees) {
        // Results go to a list that is thrown away, but a failure is still printed by startupRun.
        std::vector<StartupResult> ignored;
        startupRun(ignored, floorOf(t), settings, 0, t.where, verbose);
        startupRun(ignored, browser(t), settings, 0, t.where, verbose);
    }
    // The programs take turns, the first of each round changing, so that a slow spell of the
    // machine and the order hit both alike.
    for (int r = 1; r <= runs; ++r)
        for (auto& t : trees) {
            // The sizes before the round are the only way to tell later whether these runs
            // succeeded.
            const std::size_t floors = t.floor.size(), atOnce = t.atOnce.size();
            // Odd rounds start with the floor, even ones with the browser. With the default of 5
            // runs the floor goes first three times and the browser twice.
            if (r % 2) {
                startupRun(t.floor, floorOf(t), settings, 0, t.where, verbose);
                startupRun(t.atOnce, browser(t), settings, 0, t.where, verbose);
            } else {
                startupRun(t.atOnce, browser(t), settings, 0, t.where, verbose);
                startupRun(t.floor, floorOf(t), settings, 0, t.where, verbose);
            }
            // Both lists must have grown in this round. Otherwise back() would give a result from
            // an earlier round, or be called on an empty list.
            const bool pair = t.floor.size() > floors && t.atOnce.size() > atOnce;
            if (pair)
                t.startupRatios.push_back(t.atOnce.back().startupMs / t.floor.back().startupMs);
            if (t.lateQuit) {
                const std::size_t lates = t.late.size();
                startupRun(t.late, browser(t), settings, quitLate, t.where, verbose);
                // The late quit is set against the quit at once of the same round, so it needs
                // that pair as well as its own success.
                if (pair && t.late.size() > lates)
                    t.quitRatios.push_back(t.late.back().quitMs / t.atOnce.back().quitMs);
            }
        }
    printStartupTable(trees, runs, quitAfter);
    // Fails when a tree has no browser or no floor result at all. Missed goals and missing late
    // quits leave the exit code at 0.
    for (const auto& t : trees)
        if (t.atOnce.empty() || t.floor.empty())
            return 1;
    return 0;
}

int fixed(int argc, char** argv) {
    FixedCostOptions o;
    o.strace = "strace";
    // Maps option names to fields of o, so a new text or number option needs one entry here and no
    // new branch. The pointers refer to this o, which has to stay in place while options are read.
    const std::map<std::string, std::string*> texts = {
        {"--work", &o.work},   {"--mapbrowser", &o.mapbrowser},
        {"--floor", &o.floor}, {"--echo", &o.echo},
        {"--game", &o.game},   {"--strace", &o.strace}};
    const std::map<std::string, int*> numbers = {
        {"--passes", &o.passes}, {"--key-runs", &o.keyRuns}, {"--moves", &o.moves},
        {"--rounds", &o.rounds}, {"--presses", &o.presses},  {"--traced-moves", &o.tracedMoves}};
    const bool known = readOptions(argc, argv, [&](const std::string& arg, const auto& value) {
        if (auto text = texts.find(arg); text != texts.end())
            *text->second = value();
        else if (auto number = numbers.find(arg); number != numbers.end())
            *number->second = std::stoi(value());
        else if (arg == "--verbose")
            o.verbose = true;
        else
            return false;
        return true;
    });
    // Options not given keep the defaults of FixedCostOptions, and the numbers are checked whether
    // given or not.
    if (!known || o.work.empty() || o.mapbrowser.empty() || o.floor.empty() || o.echo.empty() ||
        o.game.empty() || o.passes < 1 || o.keyRuns < 1 || o.moves < 3 || o.rounds < 1 ||
        o.presses < 1 || o.tracedMoves < 1)
        return usage();
    o.work = std::filesystem::absolute(o.work).string();
    makeAbsolute({&o.mapbrowser, &o.floor, &o.echo, &o.game, &o.strace});
    return fixedCosts(o);
}

// One program's start-up and quit, run after run, for a look at it alone: under a profiler
// (perf record -g -- pty_bench once ...), or with other arguments.
int once(int argc, char** argv) {
    std::string dir;
    // The -1 marks a number of maps that was not given, so that 0 can be a valid answer.
    int maps = -1, runs = 1;
    double quitAfter = 0;
    int i = 2;
    // Options come in pairs and end at the first argument without a dash. In "once --dir D --maps
    // 10 ./prog -x", i goes 2, 4, 6 and stops at ./prog; -x is left for the program. readOptions
    // is not used because it would reject these arguments.
    for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--dir")
            dir = value;
        else if (option == "--maps")
            maps = std::stoi(value);
        else if (option == "--runs")
            runs = std::stoi(value);
        else if (option == "--quit-after")
            quitAfter = std::stod(value);
        else
            return usage();
    }
    // A quit after 0 seconds is allowed here, unlike in startup, and is the default. Reaching argc
    // means that no program was named.
    if (dir.empty() || maps < 0 || runs < 1 || quitAfter < 0 || i >= argc)
        return usage();
    std::string program = argv[i];
    dir = std::filesystem::absolute(dir).string();
    makeAbsolute({&program});
    Profile profile = mapbrowserProfile(program, dir, maps, program);
    // The remaining arguments go after those the profile has already set, in the order given.
    profile.launch.argv.insert(profile.launch.argv.end(), argv + i + 1, argv + argc);
    Settings settings;
    settings.startTimeoutNs = 60'000'000'000;
    std::vector<StartupResult> results;
    // Verbose is fixed to true, so each run's figures appear on standard error while the medians
    // go to standard output.
    for (int r = 0; r < runs; ++r)
        startupRun(results, profile, settings, std::int64_t(quitAfter * 1e9), dir, true);
    if (results.empty())
        return 1;
    std::printf("median of %zu runs: start-up %.2f ms, quit %.2f ms, peak %.0f KiB\n",
                results.size(), medianOf(results, &StartupResult::startupMs),
                medianOf(results, &StartupResult::quitMs),
                medianOf(results, &StartupResult::peakKiB));
    return 0;
}

} // namespace
} // namespace bench

namespace bench {
namespace {

int instructions(int argc, char** argv) {
    InstructionOptions o;
    const bool known = readOptions(argc, argv, [&](const std::string& arg, const auto& value) {
        if (arg == "--work")
            o.work = value();
        else if (arg == "--mapbrowser")
            o.mapbrowser = value();
        else if (arg == "--floor")
            o.floor = value();
        else if (arg == "--valgrind")
            o.valgrind = value();
        else if (arg == "--game")
            o.game = value();
        else if (arg == "--moves")
            o.moves = std::stoi(value());
        else if (arg == "--quick")
            o.quick = true;
        else if (arg == "--verbose")
            o.verbose = true;
        else
            return false;
        return true;
    });
    // The game path is optional and therefore not tested; all the other paths are required.
    if (!known || o.work.empty() || o.mapbrowser.empty() || o.floor.empty() || o.valgrind.empty() ||
        o.moves < 1)
        return usage();
    o.work = std::filesystem::absolute(o.work).string();
    makeAbsolute({&o.mapbrowser, &o.floor, &o.valgrind, &o.game});
    return instructionCounts(o);
}

int pageBack(int argc, char** argv) {
    GameBackOptions o;
    const bool known = readOptions(argc, argv, [&](const std::string& arg, const auto& value) {
        if (arg == "--work")
            o.work = value();
        else if (arg == "--mapbrowser")
            o.mapbrowser = value();
        else if (arg == "--floor")
            o.floor = value();
        else if (arg == "--game")
            o.game = value();
        else if (arg == "--valgrind")
            o.valgrind = value();
        else if (arg == "--runs")
            o.runs = std::stoi(value());
        else if (arg == "--presses")
            o.presses = std::stoi(value());
        else if (arg == "--verbose")
            o.verbose = true;
        else
            return false;
        return true;
    });
    // The valgrind path may be left out, while the game is required: the reverse of the
    // instructions command.
    if (!known || o.work.empty() || o.mapbrowser.empty() || o.floor.empty() || o.game.empty() ||
        o.runs < 1 || o.presses < 1)
        return usage();
    o.work = std::filesystem::absolute(o.work).string();
    makeAbsolute({&o.mapbrowser, &o.floor, &o.game, &o.valgrind});
    return gameBackCosts(o);
}

// Reads and checks the options and leaves the measuring to fileSystemCosts, whose result becomes
// the exit code.
int fuse(int argc, char** argv) {
    FileSystemOptions o;
    const bool known = readOptions(argc, argv, [&](const std::string& arg, const auto& value) {
        if (arg == "--work")
            o.work = value();
        else if (arg == "--mapbrowser")
            o.mapbrowser = value();
        else if (arg == "--floor")
            o.floor = value();
        else if (arg == "--runs")
            o.runs = std::stoi(value());
        else if (arg == "--verbose")
            o.verbose = true;
        else
            return false;
        return true;
    });
    if (!known || o.work.empty() || o.mapbrowser.empty() || o.floor.empty() || o.runs < 1)
        return usage();
    o.work = std::filesystem::absolute(o.work).string();
    makeAbsolute({&o.mapbrowser, &o.floor});
    return fileSystemCosts(o);
}

} // namespace
} // namespace bench

// Picks the command and returns its exit code. Exceptions from all commands end in the one handler
// below, after the stack has unwound and the objects on it, such as the one removing the test
// trees, have been destroyed.
int main(int argc, char** argv) {
    if (argc < 2)
        return bench::usage();
    const std::string command = argv[1];
    try {
        if (command == "make-tree") {
            if (argc < 4)
                return bench::usage();
            int maps = 5000, files = 20000;
            // Parsed apart from readOptions, which begins at argument 2: here 2 and 3 are the
            // directory and the names, and the options follow from 4.
            for (int i = 4; i + 1 < argc; i += 2) {
                const std::string arg = argv[i];
                if (arg == "--maps")
                    maps = std::stoi(argv[i + 1]);
                else if (arg == "--files")
                    files = std::stoi(argv[i + 1]);
                else
                    return bench::usage();
            }
            bench::makeTestTree(argv[2], argv[3], maps, files);
            return 0;
        }
        if (command == "run")
            return bench::run(argc, argv);
        if (command == "startup")
            return bench::startup(argc, argv);
        if (command == "fixed")
            return bench::fixed(argc, argv);
        if (command == "once")
            return bench::once(argc, argv);
        if (command == "instructions")
            return bench::instructions(argc, argv);
        if (command == "fuse")
            return bench::fuse(argc, argv);
        if (command == "page-back")
            return bench::pageBack(argc, argv);
    } catch (const std::exception& e) {
        // Covers a missing option value and a number std::stoi or std::stod can't read, as well as
        // failures while measuring.
        std::fprintf(stderr, "pty_bench: %s\n", e.what());
        return 1;
    }
    return bench::usage();
}
