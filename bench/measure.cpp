/*
 * Runs programs on pseudo-terminals, follows their output through a screen model, and turns it
 * into times, byte counts, processor use and memory figures. Each public function creates a
 * Started for a program, which runs it up to its first complete page, and goes on only if that
 * page came. From then on keys are written to the session and output is read through
 * Terminal::pump, which keeps the collected bytes and the modelled screen in step. Figures from
 * /proc are read before the session is finished, while the process still exists. A failure leaves
 * ok false and its reason in the result's failure text.
 */
#include "measure.h"

#include "proc_stats.h"
#include "screen_model.h"
#include "stats.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

namespace bench {

namespace {

constexpr std::int64_t msNs = 1'000'000;

// The program's terminal as the benchmark sees it: the pty and a model of its screen.
class Terminal {
public:
    Terminal(PtySession& session, int rows, int columns)
        : session_(session), model_(rows, columns) {}

    // One read within timeoutNs, fed to the model and appended to got. False on timeout.
    bool pump(std::string& got, std::int64_t timeoutNs, std::int64_t* arrival = nullptr) {
        // Marks where the new bytes begin, since got may hold earlier reads that the model has
        // already seen. With 100 bytes in got and 20 more read, only the last 20 are fed.
        const std::size_t before = got.size();
        if (!session_.readSome(got, timeoutNs, arrival))
            return false;
        model_.feed(std::string_view(got).substr(before));
        return true;
    }

    // Reads until nothing comes for quietNs, at most until deadline.
    void settle(std::string& got, std::int64_t quietNs, std::int64_t deadline) {
        // The wait is cut to what is left before the deadline: with 100 ms of quiet asked for and
        // 30 ms left, it lasts at most 30. The first read that brings nothing ends the loop.
        while (nowNs() < deadline && pump(got, std::min(quietNs, deadline - nowNs()))) {
        }
    }

    PtySession& session() { return session_; }
    ScreenModel& model() { return model_; }

private:
    PtySession& session_;
    ScreenModel model_;
};

// What one key press cost. minimum is worked out from the pictures before and after the key,
// repaintMinimum from the picture after it alone.
struct KeySample {
    double latencyMs = 0;
    double bytes = 0;
    double minimum = 0;
    double repaintMinimum = 0;
};

// Sends one key and follows its update to the end: the first byte back, the update's closing
// sequence, then a short quiet.
bool pressKey(Terminal& terminal, const Profile& profile, const Settings& settings,
              std::string_view key, KeySample& sample) {
    // Taken before the key is written, as the model changes with the first bytes read and the
    // minimum needs the old screen.
    const Picture before = terminal.model().picture();
    std::string got;
    const std::int64_t sent = nowNs();
    terminal.session().write(key);
    // One deadline covers the first byte, the closing sequence and the quiet after it, so a slow
    // first byte leaves less time for the rest.
    const std::int64_t deadline = sent + settings.keyTimeoutNs;
    std::int64_t arrival = 0;
    while (!terminal.pump(got, deadline - nowNs(), &arrival))
        if (nowNs() >= deadline || terminal.session().closed())
            return false;
    // Latency ends at the first read that brought something, not at the end of the update.
    sample.latencyMs = double(arrival - sent) / msNs;
    const std::string& end = profile.updateEnd;
    // The whole output is searched again after each read, so a closing sequence split between two
    // reads is found, as is one that came with the first byte.
    while (got.find(end) == std::string::npos) {
        if (nowNs() >= deadline || terminal.session().closed())
            return false;
        terminal.pump(got, deadline - nowNs());
    }
    // Output that trails after the closing sequence is taken in here, so that it counts for this
    // key and not for the next one, and the picture below includes it.
    terminal.settle(got, settings.settleNs, deadline);
    const Picture after = terminal.model().picture();
    sample.bytes = double(got.size());
    sample.minimum = double(minimumUpdateBytes(before, after));
    sample.repaintMinimum = double(minimumRepaintBytes(after));
    return true;
}

// Waits for the first complete page; returns when it was seen, or 0.
std::int64_t waitForPage(Terminal& terminal, const Profile& profile, const Settings& settings,
                         std::string& got) {
    // Counted from exec, not from this call, so the time already spent since the program started
    // is part of the limit.
    const std::int64_t deadline = terminal.session().execNs() + settings.startTimeoutNs;
    long syncEndsSeen = terminal.model().syncEnds();
    while (nowNs() < deadline && !terminal.session().closed()) {
        std::int64_t arrival = 0;
        if (!terminal.pump(got, deadline - nowNs(), &arrival))
            continue;
        const long syncEnds = terminal.model().syncEnds();
        // With pageEndsUpdate, a read counts only if a synchronized update ended in it. If the
        // count of ends goes from 2 to 3, the text is looked for; if it stays at 3, a page that is
        // still being drawn is passed over even when its text already shows.
        const bool updateEnded = !profile.pageEndsUpdate || syncEnds > syncEndsSeen;
        syncEndsSeen = syncEnds;
        if (updateEnded && terminal.model().shows(profile.pageText))
            return arrival;
    }
    return 0;
}

std::string printable(std::string_view bytes, std::size_t limit) {
    std::string out;
    // Unsigned, so that bytes from 0x80 up stay positive and print as two hex digits. ESC [ A
    // comes out as \x1b[A. The limit is on the bytes taken in, and each can grow to four
    // characters.
    for (unsigned char c : bytes.substr(0, limit)) {
        if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

// Why no complete first page came, from what the program wrote instead.
std::string startFailure(const PtySession& session, const Settings& settings,
                         const std::string& output) {
    const std::string wrote =
        "it wrote " + std::to_string(output.size()) + " bytes: \"" + printable(output, 300) + "\"";
    if (session.closed())
        return "it ended before showing a complete page; " + wrote;
    return "no complete page within " + std::to_string(settings.startTimeoutNs / 1'000'000'000) +
           " s; " + wrote;
}

// A program started on its terminal and followed to its first complete page.
struct Started {
    // Must stay ahead of terminal, which is built from it and keeps a reference to it. For the
    // same reason a Started must not be moved to another place in memory.
    PtySession session;
    Terminal terminal;
    std::int64_t shown = 0; // when the page was seen; 0: it was not, see failure
    std::string failure;

    Started(const Profile& profile, const Settings& settings)
        : session(profile.launch), terminal(session, profile.launch.rows, profile.launch.columns) {
        std::string output;
        shown = waitForPage(terminal, profile, settings, output);
        if (!shown) {
            // The message is made before the program is ended, because it depends on whether the
            // session had already closed by itself.
            failure = startFailure(session, settings, output);
            session.finish(profile.quitKeys, 500 * msNs);
        }
    }

    // Meaningful only when shown is not 0.
    double startupMs() const { return double(shown - session.execNs()) / msNs; }

    // Reads what comes after the page until 100 ms pass without output (2 s at most).
    void settle() {
        // The bytes are dropped, but pump still feeds them to the model, so the picture taken
        // before the first key is up to date.
        std::string ignored;
        terminal.settle(ignored, 100 * msNs, nowNs() + 2000 * msNs);
    }
};

} // namespace

// All phases use the same process, in this order: start-up, moves, pages, idling, memory, quit.
// The peak memory therefore covers the keys as well as the start.
RunResult measureRun(const Profile& profile, const Settings& settings) {
    RunResult result;
    Started started(profile, settings);
    if (!started.shown) {
        result.failure = started.failure;
        return result;
    }
    PtySession& session = started.session;
    Terminal& terminal = started.terminal;
    result.startupMs = started.startupMs();
    started.settle();

    // Presses one key count times and stops at the first that fails. The number in the message
    // counts within the series: after 12 good samples it names key 13.
    auto series = [&](std::string_view key, int count, std::vector<KeySample>& samples) {
        for (int i = 0; i < count; ++i) {
            KeySample sample;
            if (!pressKey(terminal, profile, settings, key, sample)) {
                result.failure = "no complete update within " +
                                 std::to_string(settings.keyTimeoutNs / msNs) + " ms after key " +
                                 std::to_string(samples.size() + 1);
                return false;
            }
            samples.push_back(sample);
        }
        return true;
    };
    auto column = [](const std::vector<KeySample>& samples, double KeySample::*field) {
        std::vector<double> values;
        for (const auto& s : samples)
            values.push_back(s.*field);
        return values;
    };
    std::vector<KeySample> moves, pages;
    // If the moves fail, the pages are not tried, and the failure text of the moves is kept.
    if (!series(profile.moveKey, settings.moves, moves) ||
        !series(profile.pageKey, settings.pages, pages)) {
        session.finish(profile.quitKeys, 500 * msNs);
        return result;
    }
    auto latencies = column(moves, &KeySample::latencyMs);
    result.moveMedianMs = median(latencies);
    result.moveP95Ms = percentile(latencies, 0.95);
    result.moveBytes = median(column(moves, &KeySample::bytes));
    result.moveMinimum = median(column(moves, &KeySample::minimum));
    std::vector<double> ratios;
    // A minimum of 0 would mean a division by zero, so such a move has no ratio. The result is the
    // median of the single ratios, not the ratio of the two medians: 60 bytes against 40 add a 1.5
    // to the list.
    for (const auto& s : moves)
        if (s.minimum > 0)
            ratios.push_back(s.bytes / s.minimum);
    result.moveRatio = median(ratios);
    latencies = column(pages, &KeySample::latencyMs);
    result.pageMedianMs = median(latencies);
    result.pageP95Ms = percentile(latencies, 0.95);
    result.pageBytes = median(column(pages, &KeySample::bytes));
    result.pageMinimum = median(column(pages, &KeySample::minimum));
    result.pageRepaintMinimum = median(column(pages, &KeySample::repaintMinimum));
    ratios.clear();
    // A page is set against the least needed to draw the whole new screen, while moves are set
    // against the least needed for the change.
    for (const auto& s : pages)
        ratios.push_back(s.bytes / s.repaintMinimum);
    result.pageRatio = median(ratios);

    // Idle: nothing typed; whatever the program writes is still read.
    const double cpuBefore = processorSeconds(session.pid());
    const std::int64_t schedBefore = scheduledNs(session.pid());
    const std::int64_t idleStart = nowNs();
    const std::int64_t idleEnd = idleStart + std::int64_t(settings.idleSeconds * 1e9);
    std::string idleOutput;
    // Reading goes on because a program whose terminal buffer fills up would block in its writes,
    // and its idle figures would then be wrong.
    while (nowNs() < idleEnd && !session.closed())
        terminal.pump(idleOutput, idleEnd - nowNs());
    const double cpuAfter = processorSeconds(session.pid());
    const std::int64_t schedAfter = scheduledNs(session.pid());
    // The time that really passed, as the loop may run a little over or stop early when the
    // session closes. 0.05 s of processor time in 10 s makes 0.5 percent.
    const double elapsed = double(nowNs() - idleStart) / 1e9;
    result.idlePercent = (cpuAfter - cpuBefore) / elapsed * 100;
    // Either reading can be -1 where the kernel keeps no such figures; the result then keeps its
    // own -1, which tells "not known" from "no time used".
    if (schedBefore >= 0 && schedAfter >= 0)
        result.idleSchedPercent = double(schedAfter - schedBefore) / 1e9 / elapsed * 100;
    result.idleBytes = double(idleOutput.size());

    result.peakKiB = double(statusKiB(session.pid(), "VmHWM"));
    result.residentKiB = double(statusKiB(session.pid(), "VmRSS"));
    result.unknownSequences = terminal.model().unknownSequences();
    // A program that does not quit cleanly still has a valid measurement: ok is set all the same,
    // and the caller can look at quitCleanly.
    result.quitCleanly = session.finish(profile.quitKeys, 3000 * msNs);
    result.ok = true;
    return result;
}

StartupResult measureStartup(const Profile& profile, const Settings& settings,
                             std::int64_t quitAtNs) {
    StartupResult result;
    Started started(profile, settings);
    if (!started.shown) {
        result.failure = started.failure;
        return result;
    }
    PtySession& session = started.session;
    result.startupMs = started.startupMs();
    // Until the moment to quit, whatever the program writes is read.
    const std::int64_t quitAt = session.execNs() + quitAtNs;
    std::string output;
    while (nowNs() < quitAt && !session.closed())
        started.terminal.pump(output, quitAt - nowNs());
    result.peakKiB = double(statusKiB(session.pid(), "VmHWM"));
    const std::int64_t sent = nowNs();
    session.write(profile.quitKeys);
    // The start-up limit serves again as the limit for ending. The end is timed here, so the
    // finish call that follows has no part in quitMs, and it is made whether the program ended or
    // not.
    const std::int64_t ended = session.waitForEnd(sent + settings.startTimeoutNs);
    session.finish("", 0);
    if (!ended) {
        result.failure = "it did not end on its quit keys";
        return result;
    }
    result.quitMs = double(ended - sent) / msNs;
    result.ok = true;
    return result;
}

namespace {

// One key written to a started program and its output followed: until `awaited` and then `then`
// after it have come, then until settings.settleNs of quiet. An empty text when it went so, else
// why not (the program has been made to end).
std::string pressOnce(Started& started, const Profile& profile, const Settings& settings,
                      std::string_view key, std::string_view awaited, std::string_view then,
                      int number, KeyOutput& out) {
    PtySession& session = started.session;
    Terminal& terminal = started.terminal;
    out.sentNs = nowNs();
    session.write(key);
    const std::int64_t deadline = out.sentNs + settings.keyTimeoutNs;
    std::int64_t arrival = 0;
    // A read counts as the first answer only if it also gave an arrival time, since firstByteMs is
    // worked out from it.
    while (!terminal.pump(out.bytes, deadline - nowNs(), &arrival) || arrival == 0)
        if (nowNs() >= deadline || session.closed()) {
            session.finish(profile.quitKeys, 500 * msNs);
            return "nothing came back after key " + std::to_string(number);
        }
    out.firstByteMs = double(arrival - out.sentNs) / msNs;
    // If the first read already holds all that is awaited, no other read moves this on and doneMs
    // equals firstByteMs.
    std::int64_t done = arrival;
    std::size_t from = 0;
    for (const std::string_view wanted : {awaited, then}) {
        // An empty text is not waited for. With both empty, the first byte and the quiet after it
        // are enough.
        if (wanted.empty())
            continue;
        std::size_t at = 0;
        // Searching starts again at from after each read, so a text split between two reads is
        // still found.
        while ((at = out.bytes.find(wanted, from)) == std::string::npos) {
            if (nowNs() >= deadline || session.closed()) {
                session.finish(profile.quitKeys, 500 * msNs);
                return "no \"" + printable(wanted, 40) + "\" within " +
                       std::to_string(settings.keyTimeoutNs / msNs) + " ms after key " +
                       std::to_string(number);
            }
            terminal.pump(out.bytes, deadline - nowNs(), &done);
        }
        // The next text must come after this one. If a text of 22 bytes is found at 40, the search
        // for the second starts at 62, and an earlier occurrence of it does not count.
        from = at + wanted.size();
    }
    out.doneMs = double(done - out.sentNs) / msNs;
    // What comes during the quiet is added to the bytes but not to doneMs, which was fixed above.
    terminal.settle(out.bytes, settings.settleNs, deadline);
    return "";
}

} // namespace

KeysResult pressKeys(const Profile& profile, const Settings& settings, std::string_view key,
                     int count, std::string_view awaited, std::string_view then) {
    KeysResult result;
    Started started(profile, settings);
    if (!started.shown) {
        result.failure = started.failure;
        return result;
    }
    started.settle();
    for (int i = 0; i < count; ++i) {
        KeyOutput out;
        // On failure pressOnce has already ended the program, so the function can return at once;
        // the outputs of the earlier keys stay in the result.
        result.failure = pressOnce(started, profile, settings, key, awaited, then, i + 1, out);
        if (!result.failure.empty())
            return result;
        result.keys.push_back(std::move(out));
    }
    PtySession& session = started.session;
    result.peakKiB = double(statusKiB(session.pid(), "VmHWM"));
    result.quitCleanly = session.finish(profile.quitKeys, 5000 * msNs);
    result.ok = true;
    return result;
}

std::vector<KeysResult> pressKeysInTurn(const std::vector<Profile>& profiles,
                                        const Settings& settings, std::string_view key, int count,
                                        std::string_view awaited, std::string_view then) {
    // Results stand at the same index as their profiles. If one program fails, all the work stops:
    // only that entry has a failure text, and ok is false in every entry, because it is set in the
    // last loop alone.
    std::vector<KeysResult> results(profiles.size());
    // Held by pointer so that each Started keeps its address while the vector grows; its terminal
    // refers to the session beside it.
    std::vector<std::unique_ptr<Started>> started;
    for (std::size_t p = 0; p < profiles.size(); ++p) {
        started.push_back(std::make_unique<Started>(profiles[p], settings));
        if (!started.back()->shown) {
            results[p].failure = started.back()->failure;
            return results;
        }
        started.back()->settle();
    }
    const std::size_t n = profiles.size();
    for (int i = 0; i < count; ++i)
        for (std::size_t k = 0; k < n; ++k) {
            // With three programs the rounds go 0 1 2, then 1 2 0, then 2 0 1, and the fourth is
            // like the first.
            const std::size_t p = (std::size_t(i) + k) % n; // who goes first, in turn
            KeyOutput out;
            results[p].failure =
                pressOnce(*started[p], profiles[p], settings, key, awaited, then, i + 1, out);
            if (!results[p].failure.empty())
                return results;
            results[p].keys.push_back(std::move(out));
        }
    // Programs are ended only after the last round, so that all of them are alive through every
    // key.
    for (std::size_t p = 0; p < n; ++p) {
        PtySession& session = started[p]->session;
        results[p].peakKiB = double(statusKiB(session.pid(), "VmHWM"));
        results[p].quitCleanly = session.finish(profiles[p].quitKeys, 5000 * msNs);
        results[p].ok = true;
    }
    return results;
}

} // namespace bench
