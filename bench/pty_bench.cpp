// Benchmark driver: runs the map browser, and fzf on the same names where it is given, on a
// pseudo-terminal of 80 x 25 and prints a table of medians over repeated runs.
//
//   pty_bench make-tree DIR NAMES [--maps N] [--files N]
//   pty_bench run --dir DIR --names NAMES [--mapbrowser PATH] [--fzf PATH] [--fzf-label TEXT]
//                 [--runs N] [--moves N] [--pages N] [--idle SECONDS] [--maps N] [--verbose]
#include "measure.h"
#include "stats.h"
#include "test_tree.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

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

Profile mapbrowserProfile(const std::string& path, const std::string& dir, int maps) {
    return Profile{
        .name = "mapbrowser",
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

struct Summary {
    std::string label;
    int runs = 0;
    std::vector<RunResult> results;
    std::string failure;

    bool ok() const { return !results.empty(); }
    double median(double RunResult::*field) const {
        std::vector<double> values;
        for (const auto& r : results)
            values.push_back(r.*field);
        return bench::median(values);
    }
};

std::string format(double value, int decimals) {
    if (std::isnan(value) || value < 0)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

struct Row {
    std::string figure;
    double RunResult::*field;
    int decimals;
    std::string goal;
    // Whether the goal is met, from our value and fzf's (NaN without fzf); empty: no goal.
    std::function<std::optional<bool>(double ours, double theirs)> met;
};

void printTable(const Summary& ours, const std::optional<Summary>& theirs, const Settings& s,
                int maps, int files) {
    const bool peer = theirs && theirs->ok();
    auto half = [](double a, double b) -> std::optional<bool> {
        if (std::isnan(b))
            return std::nullopt;
        return a <= b / 2;
    };
    auto none = [](double, double) -> std::optional<bool> { return std::nullopt; };
    const std::string idle = "idle, % of a core (utime+stime)";
    const std::vector<Row> rows = {
        {"start-up to first page, ms", &RunResult::startupMs, 1, "<= 0.5 x fzf", half},
        {"move key latency median, ms", &RunResult::moveMedianMs, 3, "<= 0.5 x fzf", half},
        {"move key latency p95, ms", &RunResult::moveP95Ms, 3, "", none},
        {"page key latency median, ms", &RunResult::pageMedianMs, 3, "", none},
        {"page key latency p95, ms", &RunResult::pageP95Ms, 3, "", none},
        {"bytes per move", &RunResult::moveBytes, 0, "< fzf",
         [](double a, double b) -> std::optional<bool> {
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
             if (a < 0)
                 return std::nullopt;
             return a < 0.1;
         }},
        {"peak resident memory, KiB", &RunResult::peakKiB, 0, "< 4096, <= 2/3 fzf",
         [](double a, double b) -> std::optional<bool> {
             return a < 4096 && (std::isnan(b) || a <= b * 2 / 3);
         }},
        {"  resident memory at the end, KiB", &RunResult::residentKiB, 0, "", none},
    };
    std::printf("%d map files among %d files, pseudo-terminal 80 x 25, TERM=xterm-256color\n", maps,
                files);
    std::printf("medians over %d runs; per run %d moves, %d pages, %s s idle\n", ours.runs, s.moves,
                s.pages, format(s.idleSeconds, 1).c_str());
    std::printf("keys: mapbrowser Right and Page Down; fzf Up and Page Up\n\n");
    const std::string peerLabel = peer ? theirs->label : "";
    std::printf("| %-33s | %10s |", "figure", "mapbrowser");
    if (peer)
        std::printf(" %10s | %6s |", peerLabel.c_str(), "ratio");
    std::printf(" %-27s |\n", "goal");
    std::printf("|%s|%s|", std::string(35, '-').c_str(), std::string(11, '-').append(":").c_str());
    if (peer)
        std::printf("%s|%s|", std::string(11, '-').append(":").c_str(),
                    std::string(7, '-').append(":").c_str());
    std::printf("%s|\n", std::string(29, '-').c_str());
    for (const auto& row : rows) {
        const double a = ours.ok() ? ours.median(row.field) : NAN;
        const double b = peer ? theirs->median(row.field) : NAN;
        std::string goal = row.goal;
        if (ours.ok() && !goal.empty()) {
            const auto met = row.met(a, b);
            if (met)
                goal += *met ? " (met)" : " (MISSED)";
        }
        std::printf("| %-33s | %10s |", row.figure.c_str(), format(a, row.decimals).c_str());
        if (peer) {
            const bool ratio = !std::isnan(a) && b > 0;
            std::printf(" %10s | %6s |", format(b, row.decimals).c_str(),
                        ratio ? format(a / b, 2).c_str() : "-");
        }
        std::printf(" %-27s |\n", goal.c_str());
    }
    auto notes = [](const Summary& sum) {
        if (!sum.ok()) {
            std::printf("\n%s: %s\n", sum.label.c_str(), sum.failure.c_str());
            return;
        }
        long unknown = 0;
        int unclean = 0;
        for (const auto& r : sum.results) {
            unknown += r.unknownSequences;
            unclean += !r.quitCleanly;
        }
        if (unknown)
            std::printf("\nnote: %s sent %ld sequences the screen model does not follow; its "
                        "minimums may be off\n",
                        sum.label.c_str(), unknown);
        if (unclean)
            std::printf("\nnote: %s did not end by itself on its quit key in %d runs\n",
                        sum.label.c_str(), unclean);
        if (int(sum.results.size()) < sum.runs)
            std::printf("\nnote: %s failed %d of %d runs: %s\n", sum.label.c_str(),
                        sum.runs - int(sum.results.size()), sum.runs, sum.failure.c_str());
    };
    notes(ours);
    if (theirs)
        notes(*theirs);
}

int usage() {
    std::fprintf(stderr,
                 "usage: pty_bench make-tree DIR NAMES [--maps N] [--files N]\n"
                 "       pty_bench run --dir DIR --names NAMES [--mapbrowser PATH] [--fzf PATH]\n"
                 "                     [--fzf-label TEXT] [--runs N] [--moves N] [--pages N]\n"
                 "                     [--idle SECONDS] [--maps N] [--files N] [--verbose]\n");
    return 2;
}

void runSeries(Summary& summary, const Profile& profile, const Settings& settings, int run) {
    try {
        RunResult r = measureRun(profile, settings);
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
        summary.failure = e.what();
    }
}

int run(int argc, char** argv) {
    std::string dir, names, mapbrowser, fzf, fzfLabel = "fzf";
    int runs = 5, maps = 5000, files = 20000;
    Settings settings;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                throw std::runtime_error(arg + " needs a value");
            return argv[++i];
        };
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
            return usage();
    }
    if (dir.empty() || names.empty() || (mapbrowser.empty() && fzf.empty()) || runs < 1 ||
        settings.moves < 1 || settings.pages < 1 || settings.idleSeconds <= 0)
        return usage();
    // The programs start in dir: a relative path must not be taken from there.
    for (std::string* path : {&dir, &names, &mapbrowser, &fzf})
        if (path->find('/') != std::string::npos)
            if (char* absolute = realpath(path->c_str(), nullptr)) {
                *path = absolute;
                std::free(absolute);
            }
    Summary ours{"mapbrowser", runs, {}, "not run"};
    std::optional<Summary> theirs;
    if (!fzf.empty())
        theirs = Summary{fzfLabel, runs, {}, ""};
    // The two programs take turns, so that a slow spell of the machine hits both alike.
    for (int r = 1; r <= runs; ++r) {
        if (!mapbrowser.empty())
            runSeries(ours, mapbrowserProfile(mapbrowser, dir, maps), settings, r);
        if (theirs)
            runSeries(*theirs, fzfProfile(fzf, dir, names, maps), settings, r);
    }
    printTable(ours, theirs, settings, maps, files);
    return ours.ok() || mapbrowser.empty() ? 0 : 1;
}

} // namespace
} // namespace bench

int main(int argc, char** argv) {
    if (argc < 2)
        return bench::usage();
    const std::string command = argv[1];
    try {
        if (command == "make-tree") {
            if (argc < 4)
                return bench::usage();
            int maps = 5000, files = 20000;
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
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pty_bench: %s\n", e.what());
        return 1;
    }
    return bench::usage();
}
