/*
 * Counts user-space instructions by running programs under callgrind on a pseudo-terminal, and
 * prints them as rows of a Markdown table. For each figure a profile's command line is wrapped so
 * that valgrind starts the program, measureStartup or pressKeys drives it to its end, and the
 * total is then read from callgrind's output file. The cost of a single key is the difference
 * between a run with presses and a run without, so that start-up and quit cancel out. A Counter
 * uses one output path for its runs, so they must follow one another, and each total is taken
 * before the next run begins.
 */
#include "instructions.h"

#include "measure.h"
#include "profiles.h"
#include "test_tree.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace bench {

namespace {

constexpr std::string_view moveKey = "\x1b[C";
constexpr std::string_view gameKey = "p";
// Awaited before the end of an update is looked for, so that an update drawn before the game began
// is not taken for the page that comes back after it.
constexpr std::string_view gameMarker = "bench game started at ";
constexpr int gamePresses = 5;

// Another program busy in the directory: every 10 ms a new file made and the last one removed,
// names of no kind the browser keeps.
class BusyWriter {
public:
    explicit BusyWriter(std::string dir) : dir_(std::move(dir)), thread_([this] { write(); }) {}
    // The join waits out the current round, its sleep included. Once it returns the thread has
    // removed its last file, so the directory is quiet again for the next run.
    ~BusyWriter() {
        stop_ = true;
        thread_.join();
    }
    BusyWriter(const BusyWriter&) = delete;
    BusyWriter& operator=(const BusyWriter&) = delete;
    long written() const { return written_; }

private:
    void write() {
        std::string last;
        for (long n = 0; !stop_; ++n) {
            const std::string name = dir_ + "/busy" + std::to_string(n) + ".log";
            // The temporary stream is closed at the end of this statement, so the file is complete
            // before the previous one goes. In round 3, busy3.log is written first and busy2.log
            // removed after it.
            std::ofstream(name) << n;
            if (!last.empty())
                std::filesystem::remove(last);
            last = name;
            ++written_;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!last.empty())
            std::filesystem::remove(last);
    }

    std::string dir_;
    std::atomic<bool> stop_{false};
    std::atomic<long> written_{0};
    // Declared last because members are initialized in this order: the thread starts at once and
    // uses dir_, stop_ and written_, which must exist by then.
    std::thread thread_;
};

// The total of a callgrind output file: its "summary:" (or "totals:") line.
long long callgrindTotal(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    // Stays -1 when no line matches or the file can't be opened, which ends in the exception
    // below. If several lines match, the last one counts.
    long long total = -1;
    while (std::getline(in, line)) {
        for (std::string_view key : {"summary: ", "totals: "})
            if (line.starts_with(key))
                total = std::stoll(line.substr(key.size()));
    }
    if (total < 0)
        throw std::runtime_error("no total in " + path);
    return total;
}

// Runs one program at a time under callgrind and returns its total. A run that fails throws, so a
// returned number comes from a run that reached its end. The options are held by reference and
// must outlive the Counter.
class Counter {
public:
    // The output files are named after tag: callgrind<tag>.out, and .1, .2... kept with verbose.
    explicit Counter(const InstructionOptions& o, const std::string& tag = "")
        : o_(o), output_(o.work + "/callgrind" + tag + ".out") {
        // Programs run many times slower under callgrind, so the limits are far above the
        // defaults: 120 s instead of 10 for the first page, 30 s instead of 2 for a key, 20 ms of
        // quiet instead of 3.
        settings_.startTimeoutNs = 120'000'000'000;
        settings_.keyTimeoutNs = 30'000'000'000;
        settings_.settleNs = 20'000'000;
    }

    // A program under callgrind: only its own process, not what it starts.
    Profile counted(Profile p) const {
        // Put in front, so that valgrind becomes the program started and the profile's own path
        // and arguments follow its options. The profile is a copy; the caller's stays as it was.
        p.launch.argv.insert(p.launch.argv.begin(), {o_.valgrind, "--tool=callgrind", "-q",
                                                     "--callgrind-out-file=" + output_});
        return p;
    }

    long long startAndQuit(const Profile& p) {
        const StartupResult r = measureStartup(counted(p), settings_, 0);
        if (!r.ok)
            throw std::runtime_error(p.name + " under callgrind: " + r.failure);
        return taken();
    }

    long long withGames(const Profile& p, int presses) {
        Settings s = settings_;
        s.settleNs = 200'000'000; // the page comes back after the game has ended
        const KeysResult r = pressKeys(counted(p), s, gameKey, presses, gameMarker, "\x1b[?2026l");
        if (!r.ok)
            throw std::runtime_error(p.name + " P under callgrind: " + r.failure);
        return taken();
    }

    long long withMoves(const Profile& p, int moves) {
        const KeysResult r =
            pressKeys(counted(p), settings_, moveKey, moves, moves ? "\x1b[?2026l" : "");
        if (!r.ok)
            throw std::runtime_error(p.name + " moves under callgrind: " + r.failure);
        return taken();
    }

private:
    // Reads the total and then moves or removes the output file, so that a later run which writes
    // none ends in an exception instead of yielding this run's number again.
    long long taken() {
        const long long total = callgrindTotal(output_);
        if (o_.verbose) {
            // The last run's profile stays, for callgrind_annotate.
            const std::string kept = output_ + "." + std::to_string(++kept_);
            std::filesystem::rename(output_, kept);
            std::fprintf(stderr, "callgrind: %lld instructions (%s)\n", total, kept.c_str());
        } else {
            std::filesystem::remove(output_);
        }
        return total;
    }

    const InstructionOptions& o_;
    std::string output_;
    Settings settings_;
    int kept_ = 0;
};

struct Size {
    int files, maps;
    const char* goal;
};

} // namespace

namespace {

// Start-up and quit, and start-up, P on a game named "zorvel" and quit, in a directory of
// 200,000 entries: while another program writes to it, against the same directory quiet.
void busyDirectory(Counter& counter, const InstructionOptions& o) {
    constexpr int files = 200000, maps = 5000;
    const std::string dir = o.work + "/callgrind-busy";
    makeTestTree(dir, "", maps, files);
    const Profile browser = mapbrowserProfile(o.mapbrowser, dir, maps);
    counter.startAndQuit(browser); // the directory in the cache
    const long long quietStart = counter.startAndQuit(browser);
    long long busyStart = 0;
    long written = 0;
    {
        BusyWriter writer(dir);
        busyStart = counter.startAndQuit(browser);
        written = writer.written();
    }
    // Copied in after the start-up figures and before both runs with games, so the two sides of
    // each comparison see the same directory apart from the writer.
    std::filesystem::copy_file(o.game, dir + "/zorvel");
    const long long quietGames = counter.withGames(browser, gamePresses);
    long long busyGames = 0;
    {
        BusyWriter writer(dir);
        busyGames = counter.withGames(browser, gamePresses);
    }
    std::printf("| start-up and quit, %d entries / %d maps, another program writing every 10 ms "
                "(%ld files in the run) against quiet | %lld | %lld | %.2f | <= 1.2 |\n",
                files, maps, written, busyStart, quietStart,
                double(busyStart) / double(quietStart));
    std::printf("| the same with %d P on a game named zorvel | %lld | %lld | %.2f | <= 1.2 |\n",
                gamePresses, busyGames, quietGames, double(busyGames) / double(quietGames));
    std::filesystem::remove_all(dir);
}

} // namespace

// With 5 presses, 900 million instructions without and 1,150 million with them give 50 million for
// each. presses is the divisor and must be above 0.
double instructionsPerGame(const InstructionOptions& o, const Profile& p, int presses) {
    Counter counter(o, "-" + p.name);
    const long long none = counter.withGames(p, 0);
    const long long some = counter.withGames(p, presses);
    return double(some - none) / presses;
}

int instructionCounts(const InstructionOptions& o) {
    Counter counter(o);
    std::vector<Size> sizes = {{20000, 5000, "<= 1.5"}};
    if (!o.quick)
        sizes.push_back({200000, 50000, "<= 1.5"});
    std::printf("\n| instructions (callgrind, user space) | browser | floor | browser / floor "
                "| goal |\n|---|---:|---:|---:|---|\n");
    long long movesNone = -1, movesSome = -1;
    for (const Size& size : sizes) {
        const std::string dir = o.work + "/callgrind-" + std::to_string(size.files);
        makeTestTree(dir, "", size.maps, size.files);
        const Profile browser = mapbrowserProfile(o.mapbrowser, dir, size.maps);
        const Profile floor = mapbrowserProfile(o.floor, dir, size.maps, "floor");
        counter.startAndQuit(browser); // the directory in the cache
        const long long ours = counter.startAndQuit(browser);
        const long long theirs = counter.startAndQuit(floor);
        std::printf("| start-up and quit, %d entries / %d maps | %lld | %lld | %.2f | %s |\n",
                    size.files, size.maps, ours, theirs, double(ours) / double(theirs), size.goal);
        // Moves are counted at this size only. It is in the list with quick or without, so both
        // totals are set before perMove is worked out: 200,000 more instructions over 50 moves
        // would make 4,000.
        if (size.files == 20000) {
            movesNone = counter.withMoves(browser, 0);
            movesSome = counter.withMoves(browser, o.moves);
        }
        std::filesystem::remove_all(dir);
    }
    const double perMove = double(movesSome - movesNone) / o.moves;
    std::printf("| one move within a page (%d moves against none) | %.0f | | | <= 6,000 |\n",
                o.moves, perMove);
    if (!o.quick && !o.game.empty())
        busyDirectory(counter, o);
    return 0;
}

} // namespace bench
