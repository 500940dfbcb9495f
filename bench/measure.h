// One measured run of a program on an 80 x 25 pseudo-terminal: start-up to the first complete
// page, key latency and bytes per key against the minimum, idle processor time, peak memory.
#pragma once

#include "pty_session.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct Profile {
    std::string name;
    LaunchPlan launch;
    std::string pageText;        // the first page is complete when the terminal shows this...
    bool pageEndsUpdate = false; // ...at the end of a synchronized update
    std::string updateEnd;       // the sequence that closes the program's every update
    std::string moveKey;
    std::string pageKey;
    std::string quitKeys;
};

struct Settings {
    int moves = 1000;
    int pages = 100;
    double idleSeconds = 10;
    std::int64_t startTimeoutNs = 10'000'000'000;
    std::int64_t keyTimeoutNs = 2'000'000'000;
    std::int64_t settleNs = 3'000'000; // quiet after an update's end before the next key
    bool verbose = false;
};

struct RunResult {
    bool ok = false;
    std::string failure;
    double startupMs = 0;
    double moveMedianMs = 0, moveP95Ms = 0;
    double pageMedianMs = 0, pageP95Ms = 0;
    double moveBytes = 0, moveMinimum = 0, moveRatio = 0; // medians over the moves
    double pageBytes = 0, pageMinimum = 0, pageRepaintMinimum = 0, pageRatio = 0;
    double idlePercent = 0;       // from utime + stime
    double idleSchedPercent = -1; // from schedstat, when the kernel keeps it
    double idleBytes = 0;         // written while idle
    double peakKiB = 0;           // VmHWM
    double residentKiB = 0;       // VmRSS at the same moment
    long unknownSequences = 0;    // sequences the screen model could not follow
    bool quitCleanly = false;
};

RunResult measureRun(const Profile& profile, const Settings& settings);

// One start of a program: from exec to its first complete page, then its quit keys, at once or
// at a moment after exec, and the time until it has ended.
struct StartupResult {
    bool ok = false;
    std::string failure;
    double startupMs = 0;
    double quitMs = 0;  // from the quit keys to the end of the process
    double peakKiB = 0; // VmHWM just before the quit keys
};

// quitAtNs: when to send the quit keys, counted from exec; 0 (or a moment already past): as
// soon as the page is complete.
StartupResult measureStartup(const Profile& profile, const Settings& settings,
                             std::int64_t quitAtNs);

// One key of a series: when it was written, how long until the first byte came back, and all
// the bytes of what it brought.
struct KeyOutput {
    std::int64_t sentNs = 0;
    double firstByteMs = 0;
    double doneMs = 0; // until the read that brought what was awaited
    std::string bytes;
};

struct KeysResult {
    bool ok = false;
    std::string failure;
    std::vector<KeyOutput> keys;
    double peakKiB = 0; // VmHWM after the last key
    bool quitCleanly = false;
};

// Starts the program, waits for its first complete page and a quiet moment, then writes `key`
// `count` times, each after the previous one's output has contained `awaited` (after the key)
// and then been quiet for settings.settleNs; then the quit keys, and the wait for its end. With
// `then`, a key's output is awaited until `then` has come after `awaited` too.
KeysResult pressKeys(const Profile& profile, const Settings& settings, std::string_view key,
                     int count, std::string_view awaited, std::string_view then = {});
// The same for several programs at once, each on its terminal: the key goes to each in turn
// (the first of each round goes last in the next), so that a slow moment of the machine falls
// on them alike.
std::vector<KeysResult> pressKeysInTurn(const std::vector<Profile>& profiles,
                                        const Settings& settings, std::string_view key, int count,
                                        std::string_view awaited, std::string_view then = {});

} // namespace bench
