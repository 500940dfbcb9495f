/*
 * Measures what the browser costs per key, per start, per quit, in memory and per game started,
 * and sets most of these beside small floor programs run on the same directory.
 * Measurer::prepare() has to run first: it makes the directory and saves the bytes of one move,
 * which the echo floor needs as its argument. Each pass() then fills a Pass with samples from
 * timed runs and from counts of system calls read out of strace output. printTable() reduces every
 * pass to medians, one column a pass, and judges them against the goals. A failed start is noted
 * and skipped, while a failed run of keys throws and ends the measurement.
 */
#include "fixed_costs.h"

#include "measure.h"
#include "profiles.h"
#include "pty_session.h"
#include "stats.h"
#include "test_tree.h"
#include "verdict.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench {

namespace {

// The table's label "start-up at 20,000 entries" is plain text, so it has to be changed together
// with this number.
constexpr int files = 20000;
constexpr int maps = 5000;
constexpr std::int64_t msNs = 1'000'000;
// The game prints a decimal number right after this text. It is taken as nanoseconds on the clock
// of nowNs(), because the moment of the key is subtracted from it.
constexpr std::string_view gameMarker = "bench game started at ";
// The sequence a terminal sends for the right arrow key.
constexpr std::string_view moveKey = "\x1b[C";
constexpr std::string_view gameKey = "p";

// System calls of a run, counted from strace -f output: every call of the program, and of the
// processes it starts up to and including their exec of the game; the game's own are left out.
struct Trace {
    std::map<std::string, long> calls;
    // Both are also contained in calls, so they are a part of the total and not an addition to it.
    long child = 0, childSigactions = 0;
};

// A line such as "4711 openat(AT_FDCWD, ..." gives pid 4711 and the name "openat", the text
// between the spaces after the pid and the first parenthesis.
Trace readTrace(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("no strace output in " + path);
    Trace trace;
    long program = 0;
    // Keyed by process, since the calls of several children may be interleaved in one output. A
    // process not seen before starts as false.
    std::map<long, bool> execed;
    for (std::string line; std::getline(in, line);) {
        std::size_t at = 0;
        long pid = 0;
        while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])))
            pid = pid * 10 + (line[at++] - '0');
        while (at < line.size() && line[at] == ' ')
            ++at;
        const std::size_t paren = line.find('(', at);
        if (at == 0 || paren == std::string::npos || line.compare(at, 1, "<") == 0 ||
            line.compare(at, 3, "+++") == 0 || line.compare(at, 3, "---") == 0)
            continue; // a call resumed (counted where it began), an exit, a signal
        const std::string name = line.substr(at, paren - at);
        // The first call in the output belongs to the traced program itself, which must run before
        // it can start a child. Every other pid is therefore a child.
        if (program == 0)
            program = pid;
        if (pid != program) {
            if (execed[pid])
                continue;
            ++trace.child;
            if (name == "rt_sigaction")
                ++trace.childSigactions;
            // The mark is set while the exec's own line is being handled, so that call is still
            // counted below and only later lines of the process are dropped. A child that makes
            // two rt_sigaction calls and then the exec gives child 3 and childSigactions 2.
            if (name == "execve" && line.find("ZORVEL") != std::string::npos)
                execed[pid] = true;
        }
        ++trace.calls[name];
    }
    return trace;
}

long total(const Trace& t) {
    long sum = 0;
    for (const auto& [name, count] : t.calls)
        sum += count;
    return sum;
}

// The calls per key of a run of `keys` keys over a run of none: the total, and the calls of
// which there is about one a key or more.
struct PerKey {
    double calls = NAN;
    double child = NAN, childSigactions = NAN;
    std::string which;
};

// Subtracting the run without keys removes the calls of start-up and quit. With 400 calls without
// keys and 610 with 30 keys, the result is (610 - 400) / 30 = 7 a key. The number of keys must be
// above zero.
PerKey perKey(const Trace& none, const Trace& some, int keys) {
    PerKey p;
    p.calls = double(total(some) - total(none)) / keys;
    p.child = double(some.child - none.child) / keys;
    p.childSigactions = double(some.childSigactions - none.childSigactions) / keys;
    std::vector<std::pair<double, std::string>> names;
    for (const auto& [name, count] : some.calls) {
        auto before = none.calls.find(name);
        // A call that the run without keys never made counts as zero there.
        const double each =
            double(count - (before == none.calls.end() ? 0 : before->second)) / keys;
        // With 30 keys, 15 additional calls of a name are listed and 14 are not. The names shown
        // may therefore add up to less than the total per key.
        if (each >= 0.5)
            names.emplace_back(each, name);
    }
    // Pairs compare by count first, so the most frequent call leads; equal counts fall back to the
    // name, in reverse order.
    std::sort(names.begin(), names.end(), std::greater<>());
    for (const auto& [each, name] : names) {
        char part[64];
        std::snprintf(part, sizeof part, "%s%s %.0f", p.which.empty() ? "" : ", ", name.c_str(),
                      each);
        p.which += part;
    }
    return p;
}

// What one pass measured.
struct Pass {
    // Entries at the same index in the three lists of a line come from the same round, which is
    // what makes the ratio one of neighbouring runs.
    std::vector<double> browserKeyMs, echoKeyMs, keyRatios;
    std::vector<double> startupMs, floorStartupMs, startupRatios;
    std::vector<double> quitMs, floorQuitMs, quitRatios;
    std::vector<double> peakKiB, floorPeakKiB, peakAfterMovesKiB;
    std::vector<double> gameStartMs, spawnMs;
    PerKey perMove, perGame;
    // Filled by the start-up rounds only; failures elsewhere are thrown.
    std::vector<std::string> failures;
};

// Reduces a run to one number, so the figure of a pass is a median of the medians of its runs.
double medianFirstByte(const KeysResult& r) {
    std::vector<double> ms;
    for (const auto& k : r.keys)
        ms.push_back(k.firstByteMs);
    return median(ms);
}

// The game's start in the output of a P, less the moment P was written; NaN when absent.
double gameStartMs(const KeyOutput& key) {
    const std::size_t at = key.bytes.find(gameMarker);
    if (at == std::string::npos)
        return NAN;
    // The conversion stops at the first character that is not a digit, so output after the number
    // does no harm. A start at 5,002,500,000 for a key sent at 5,000,000,000 gives 2.5 ms.
    return double(std::stoll(key.bytes.substr(at + gameMarker.size())) - key.sentNs) / msNs;
}

// The same game started by this process, with the same posix_spawn: from the call to the
// game's start.
double spawnGameMs(const std::string& game) {
    // Both ends close in the game at its exec. The copy made at its standard output does not carry
    // the flag and stays open for the marker.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    char* argv[] = {const_cast<char*>(game.c_str()), nullptr};
    pid_t child = 0;
    // Taken after the pipe and the file actions are set up, so their cost stays out of the figure.
    const std::int64_t began = nowNs();
    const int error = ::posix_spawn(&child, game.c_str(), &actions, nullptr, argv, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string out;
    char buffer[128];
    // Reads to the end of the output, which can come only because this process has closed its own
    // writing end above; otherwise the read would wait forever after the game's exit.
    for (ssize_t n; error == 0 && (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, std::size_t(n));
    ::close(pipeFds[0]);
    // Thrown only now, when the file actions and both ends of the pipe have been released.
    if (error != 0)
        throw std::runtime_error("cannot start " + game);
    ::waitpid(child, nullptr, 0);
    // Put in the form of a key's output so that this figure and that of P go through the same
    // calculation.
    KeyOutput key;
    key.sentNs = began;
    key.bytes = out;
    return gameStartMs(key);
}

std::string format(double value, int decimals) {
    if (std::isnan(value))
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Profiles are built anew at each use from the options and the paths held here, so echo() is valid
// only once prepare() has set updateFile_.
class Measurer {
public:
    explicit Measurer(const FixedCostOptions& o) : o_(o), dir_(o.work + "/fixed-costs") {
        // Sixty seconds. The runs that need other settings start from a copy of these, so the
        // limit holds for the starts under strace too.
        settings_.startTimeoutNs = 60'000'000'000;
    }

    void prepare() {
        makeTestTree(dir_, "", maps, files);
        // The bytes of one move's update, for the echo floor to write: the second move of a
        // run, from the first cell to the second and on to the third.
        KeysResult r = checked(pressKeys(browser(), settings_, moveKey, 3, browser().updateEnd),
                               "the browser's moves");
        updateFile_ = o_.work + "/move-update.bytes";
        // The temporary stream is closed at the end of the statement, so the bytes are in the file
        // before an echo floor opens it.
        std::ofstream(updateFile_, std::ios::binary) << r.keys[1].bytes;
        updateBytes_ = r.keys[1].bytes.size();
        // One start of each, not counted: the programs and the directory in the cache.
        measureStartup(floor(), settings_, 0);
        measureStartup(browser(), settings_, 0);
    }

    std::size_t updateBytes() const { return updateBytes_; }

    // The steps share the directory, and each leaves it without the game, so the next pass starts
    // from the same contents.
    Pass pass() {
        Pass p;
        keys(p);
        starts(p);
        games(p);
        traces(p);
        return p;
    }

    // Called from a destructor, also when prepare() failed halfway, so errors such as an absent
    // file are swallowed rather than thrown.
    void cleanUp() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        std::filesystem::remove(updateFile_, ignored);
    }

private:
    Profile browser() const { return mapbrowserProfile(o_.mapbrowser, dir_, maps); }
    // The same directory and number of maps as the browser's, so that only the program differs
    // between the two.
    Profile floor() const { return mapbrowserProfile(o_.floor, dir_, maps, "floor"); }
    Profile echo() const {
        Profile e = mapbrowserProfile(o_.echo, dir_, maps, "echo floor");
        e.launch.argv.push_back(updateFile_);
        // Must match the text echo_floor writes at its start; it is awaited in place of the
        // browser's page.
        e.pageText = "echo floor ready";
        return e;
    }
    Profile traced(const std::string& output) const {
        Profile t = browser();
        // Puts strace and its options in front of the browser's command line. With -f the children
        // are followed and each line begins with the process id that readTrace() parses.
        t.launch.argv.insert(t.launch.argv.begin(), {o_.strace, "-f", "-qq", "-o", output});
        return t;
    }

    // Turns a failed result into an exception and passes a good one through, so callers can use
    // the keys without testing ok.
    KeysResult checked(KeysResult r, const std::string& what) const {
        if (!r.ok)
            throw std::runtime_error(what + ": " + r.failure);
        if (o_.verbose)
            std::fprintf(stderr, "%s: %zu keys, first byte median %.3f ms, %.0f KiB\n",
                         what.c_str(), r.keys.size(), medianFirstByte(r), r.peakKiB);
        return r;
    }

    // The browser and the echo floor take turns, the first of each pair changing.
    void keys(Pass& p) {
        const std::string key(moveKey);
        for (int r = 0; r < o_.keyRuns; ++r) {
            std::optional<KeysResult> ours, theirs;
            auto runOurs = [&] {
                // The awaited sequence closes a synchronized update. The same one is awaited from
                // the echo floor, so both runs end a key at the same point.
                ours = checked(pressKeys(browser(), settings_, key, o_.moves, "\x1b[?2026l"),
                               "browser moves");
            };
            auto runTheirs = [&] {
                theirs = checked(pressKeys(echo(), settings_, key, o_.moves, "\x1b[?2026l"),
                                 "echo floor");
            };
            // Even rounds run the browser first and odd ones the echo floor, so that a drift of
            // the machine's speed doesn't always fall on the same program.
            if (r % 2) {
                runTheirs();
                runOurs();
            } else {
                runOurs();
                runTheirs();
            }
            p.browserKeyMs.push_back(medianFirstByte(*ours));
            p.echoKeyMs.push_back(medianFirstByte(*theirs));
            // The table takes the median of these ratios, not the ratio of the medians. For 1, 2,
            // 3 ms against 1, 1, 3 ms the ratios are 1, 2, 1 with median 1, whereas the medians
            // would give 2 / 1 = 2.
            p.keyRatios.push_back(p.browserKeyMs.back() / p.echoKeyMs.back());
            p.peakAfterMovesKiB.push_back(ours->peakKiB);
        }
    }

    // The browser and the start-up floor take turns: start-up, memory and a quit at once.
    void starts(Pass& p) {
        for (int r = 0; r < o_.rounds; ++r) {
            StartupResult ours, theirs;
            if (r % 2) {
                theirs = measureStartup(floor(), settings_, 0);
                ours = measureStartup(browser(), settings_, 0);
            } else {
                ours = measureStartup(browser(), settings_, 0);
                theirs = measureStartup(floor(), settings_, 0);
            }
            if (o_.verbose)
                std::fprintf(stderr,
                             "start: %.2f / %.2f ms, quit %.2f / %.2f ms, %.0f / %.0f KiB\n",
                             ours.startupMs, theirs.startupMs, ours.quitMs, theirs.quitMs,
                             ours.peakKiB, theirs.peakKiB);
            // One failure drops the whole pair, so the lists below keep equal lengths and matching
            // rounds. When both fail, the browser's message is the one kept.
            if (!ours.ok || !theirs.ok) {
                p.failures.push_back(ours.ok ? theirs.failure : ours.failure);
                continue;
            }
            p.startupMs.push_back(ours.startupMs);
            p.floorStartupMs.push_back(theirs.startupMs);
            p.startupRatios.push_back(ours.startupMs / theirs.startupMs);
            p.quitMs.push_back(ours.quitMs);
            p.floorQuitMs.push_back(theirs.quitMs);
            p.quitRatios.push_back(ours.quitMs / theirs.quitMs);
            p.peakKiB.push_back(ours.peakKiB);
            p.floorPeakKiB.push_back(theirs.peakKiB);
        }
    }

    // The game is there only while P is measured, so that it changes nothing else.
    struct GameInstalled {
        std::string path;
        // The name matters beyond the browser: readTrace() recognises the game's exec by "ZORVEL"
        // in the line. A copy left by an earlier run is overwritten.
        GameInstalled(const std::string& game, const std::string& dir) : path(dir + "/ZORVEL") {
            std::filesystem::copy_file(game, path,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        ~GameInstalled() {
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
        }
    };

    // P on the first name: from the key to the game's start, and the browser's page back
    // (the game ends at once) before the next.
    KeysResult pressGame(const Profile& profile, int presses) {
        // A copy, so the longer settling time stays with the runs of P.
        Settings s = settings_;
        s.settleNs = 50 * msNs; // the page comes back after the game has ended
        return checked(pressKeys(profile, s, gameKey, presses, gameMarker), profile.name + " P");
    }

    void games(Pass& p) {
        // Lives to the end of the function, but the direct spawns below start the original file
        // and not this copy.
        GameInstalled installed(o_.game, dir_);
        for (const KeyOutput& k : pressGame(browser(), o_.presses).keys)
            p.gameStartMs.push_back(gameStartMs(k));
        for (int i = 0; i < o_.presses; ++i)
            p.spawnMs.push_back(spawnGameMs(o_.game));
    }

    void traces(Pass& p) {
        const std::string output = o_.work + "/strace.out";
        // Runs the browser once under strace and returns its counts. The output is read only after
        // pressKeys() has returned, and removed so that the next run, which uses the same path,
        // can't be mistaken for this one.
        auto run = [&](std::string_view key, int count, std::string_view awaited) {
            Settings s = settings_;
            // Ten seconds a key, because strace stops the program at its system calls and slows it
            // down.
            s.keyTimeoutNs = 10'000'000'000;
            if (key == gameKey) {
                s.settleNs = 100 * msNs;
                checked(pressKeys(traced(output), s, key, count, awaited), "P under strace");
            } else {
                checked(pressKeys(traced(output), s, key, count, awaited), "moves under strace");
            }
            Trace t = readTrace(output);
            std::filesystem::remove(output);
            return t;
        };
        // No keys at all: the calls of a start and a quit. This one run is the baseline for both
        // the moves and P.
        const Trace none = run(moveKey, 0, "");
        p.perMove = perKey(none, run(moveKey, o_.tracedMoves, "\x1b[?2026l"), o_.tracedMoves);
        GameInstalled installed(o_.game, dir_);
        p.perGame = perKey(none, run(gameKey, o_.presses, gameMarker), o_.presses);
    }

    // A reference, so the options must outlive this object.
    const FixedCostOptions& o_;
    std::string dir_;
    std::string updateFile_;
    std::size_t updateBytes_ = 0;
    Settings settings_;
};

struct Line {
    // A label ending in ", ms" marks the figure as a time, which printTable() then refuses to
    // accept below zero. Rewording the end of a label changes that check.
    std::string figure;
    std::function<double(const Pass&)> value;
    int decimals;
    // Only printed; the limit that decides is inside met, so the two must be changed together.
    std::string goal;
    std::function<bool(double)> met; // empty: no goal
};

// The table; false when a figure came out impossible (a negative time).
bool printTable(const std::vector<Pass>& passes, const FixedCostOptions& o,
                std::size_t updateBytes) {
    // The member pointer is captured by value, as the returned function is called long after this
    // one has ended.
    auto med = [](std::vector<double> Pass::*field) {
        return [field](const Pass& p) { return median(p.*field); };
    };
    auto atMost = [](double limit) { return [limit](double v) { return v <= limit; }; };
    // P to the game's exec is the one time formed here by subtraction: medians of 0.9 ms for P and
    // 0.6 ms for the driver's spawn give 0.3 ms. Noise larger than the difference could push it
    // below zero.
    const std::vector<Line> lines = {
        {"key update after a move, ms", med(&Pass::browserKeyMs), 3, "", {}},
        {"  echo floor, ms", med(&Pass::echoKeyMs), 3, "", {}},
        {"  update / echo floor", med(&Pass::keyRatios), 2, "<= 1.15", atMost(1.15)},
        {"system calls per move", [](const Pass& p) { return p.perMove.calls; }, 1, "<= 7",
         atMost(7)},
        {"start-up at 20,000 entries, ms", med(&Pass::startupMs), 2, "", {}},
        {"  floor, ms", med(&Pass::floorStartupMs), 2, "", {}},
        {"  start-up / floor", med(&Pass::startupRatios), 2, "<= 1.05", atMost(1.05)},
        {"P to the game's start, ms", med(&Pass::gameStartMs), 3, "", {}},
        {"  the game spawned by the driver, ms", med(&Pass::spawnMs), 3, "", {}},
        {"  P to the game's exec, ms",
         [](const Pass& p) { return median(p.gameStartMs) - median(p.spawnMs); }, 3, "<= 0.5",
         atMost(0.5)},
        {"  system calls per P", [](const Pass& p) { return p.perGame.calls; }, 1, "", {}},
        {"  of them in the child before exec",
         [](const Pass& p) { return p.perGame.child; },
         1,
         "",
         {}},
        {"  of them rt_sigaction in the child",
         [](const Pass& p) { return p.perGame.childSigactions; },
         1,
         "",
         {}},
        {"peak resident memory, KiB", med(&Pass::peakKiB), 0, "", {}},
        {"  after the moves, KiB", med(&Pass::peakAfterMovesKiB), 0, "", {}},
        {"  floor, KiB", med(&Pass::floorPeakKiB), 0, "", {}},
        {"  peak / floor", [](const Pass& p) { return median(p.peakKiB) / median(p.floorPeakKiB); },
         2, "<= 1.3", atMost(1.3)},
        {"quit, Esc at once, ms", med(&Pass::quitMs), 2, "", {}},
        {"  floor, ms", med(&Pass::floorQuitMs), 2, "", {}},
        {"  quit / floor", med(&Pass::quitRatios), 2, "<= 1.05", atMost(1.05)},
    };
    std::printf("\nfixed costs: %d map files among %d files; %zu passes, each of %d alternating "
                "runs of %d moves\nbeside the echo floor (one read, one write of the %zu bytes of "
                "a move's update), %d alternating\nstarts beside the start-up floor, %d presses "
                "of P (the game a static program that ends at once; P to its exec is the\ntime to "
                "its start less that of the driver's own spawn of it), and strace -f of %d moves "
                "and %d P against a run without keys; each figure a median of its pass\n\n",
                maps, files, passes.size(), o.keyRuns, o.moves, updateBytes, o.rounds, o.presses,
                o.tracedMoves, o.presses);
    std::string header = "| figure                               |";
    std::string rule = "|--------------------------------------|";
    for (std::size_t i = 0; i < passes.size(); ++i) {
        char cell[32];
        // Eleven characters wide, like the piece of rule added below and the cells of the rows; a
        // change of width has to be made in all three.
        std::snprintf(cell, sizeof cell, " %8s |", ("pass " + std::to_string(i + 1)).c_str());
        header += cell;
        rule += "---------:|";
    }
    header += "   spread | goal                     |"; // room for "(ERROR: negative)"
    rule += "---------:|--------------------------|";
    std::printf("%s\n%s\n", header.c_str(), rule.c_str());
    bool possible = true;
    for (const Line& line : lines) {
        std::printf("| %-36s |", line.figure.c_str());
        // Start the wrong way round, so that a figure that is NaN in every pass leaves high below
        // low and its spread is shown as "-".
        double low = INFINITY, high = -INFINITY;
        std::vector<double> values;
        for (const Pass& p : passes) {
            const double v = line.value(p);
            values.push_back(v);
            std::printf(" %8s |", format(v, line.decimals).c_str());
            // NaN stays out of the spread but has already gone into values, so judge() does see
            // it.
            if (std::isnan(v))
                continue;
            low = std::min(low, v);
            high = std::max(high, v);
        }
        const double spread = high >= low ? high - low : NAN;
        // A figure in milliseconds is a time.
        const bool isTime = line.figure.ends_with(", ms");
        // A figure without a goal gets a condition that always holds, which lets judge() still
        // report a negative time for it.
        const Verdict verdict = judge(
            values, isTime, line.met ? line.met : [](double) { return true; });
        std::string goal;
        if (line.met || verdict == Verdict::negativeTime)
            goal = line.goal + (line.goal.empty() ? "" : " ") + verdictText(verdict);
        if (verdict == Verdict::negativeTime) {
            // Only an impossible figure makes the result false. A missed goal shows in the table
            // and leaves it true.
            possible = false;
            std::fprintf(stderr,
                         "fixed costs: \"%s\" came out below zero: a fault of the measuring\n",
                         line.figure.c_str());
        }
        std::printf(" %8s | %-24s |\n", format(spread, line.decimals).c_str(), goal.c_str());
    }
    std::printf("\n");
    for (std::size_t i = 0; i < passes.size(); ++i) {
        std::printf("pass %zu, calls per move: %s\n", i + 1, passes[i].perMove.which.c_str());
        std::printf("pass %zu, calls per P: %s\n", i + 1, passes[i].perGame.which.c_str());
        for (const auto& f : passes[i].failures)
            std::printf("pass %zu, a run failed: %s\n", i + 1, f.c_str());
    }
    return possible;
}

} // namespace

int fixedCosts(const FixedCostOptions& o) {
    Measurer m(o);
    // Declared after m and so destroyed before it, while m can still be used. Standing ahead of
    // prepare(), it also covers a failure there.
    struct CleanUp {
        Measurer& m;
        ~CleanUp() { m.cleanUp(); }
    } cleanUp{m};
    const std::int64_t began = nowNs();
    m.prepare();
    std::vector<Pass> passes;
    for (int i = 0; i < o.passes; ++i) {
        passes.push_back(m.pass());
        std::fprintf(stderr, "fixed costs: pass %d done after %.0f s\n", i + 1,
                     double(nowNs() - began) / 1e9);
    }
    // The result is 0 even when goals were missed, and 1 when a time came out negative.
    return printTable(passes, o, m.updateBytes()) ? 0 : 1;
}

} // namespace bench
