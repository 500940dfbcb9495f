// Every entry of the terminfo database against the key decoder: for each entry, each sequence
// that `infocmp` lists for a key the browser knows decodes as that key with the entry read as
// the program reads TERM's, or the test says why not. infocmp (ncurses' own reader) is the
// independent one: what the program read must be what infocmp shows, less what was refused.
#include "base/posix_io.h"
#include "console/key_decoder.h"
#include "console/terminfo.h"
#include "in_child.h"
#include "missing_tool.h"
#include "scoped_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace mb {
namespace {

namespace fs = std::filesystem;

// The directories libtinfo searches by default, in its order: ncurses-base and ncurses-term.
const char* const kDirectories[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};

// The PC scan code of each key alone.
int scanCodeOf(Key key) {
    static const std::map<Key, int> codes = {
        {Key::Up, 72},     {Key::Down, 80},   {Key::Left, 75},   {Key::Right, 77},
        {Key::Home, 71},   {Key::End, 79},    {Key::PageUp, 73}, {Key::PageDown, 81},
        {Key::Insert, 82}, {Key::Delete, 83}, {Key::F1, 59},     {Key::F2, 60},
        {Key::F3, 61},     {Key::F4, 62},     {Key::F5, 63},     {Key::F6, 64},
        {Key::F7, 65},     {Key::F8, 66},     {Key::F9, 67},     {Key::F10, 68},
        {Key::F11, 133},   {Key::F12, 134},   {Key::BackTab, 15}};
    return codes.at(key);
}

// One name for each entry (aliases are links to one file), in libtinfo's search order.
std::vector<std::string> entryNames() {
    std::vector<std::string> names;
    std::set<std::string> seenNames;
    std::set<std::pair<dev_t, ino_t>> seenFiles;
    for (const char* directory : kDirectories) {
        std::error_code error;
        for (fs::recursive_directory_iterator it(directory, error), end; !error && it != end;
             it.increment(error)) {
            if (it.depth() != 1)
                continue;
            struct stat st {};
            const std::string name = it->path().filename().string();
            if (::stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
                name.find('\'') != std::string::npos || !seenNames.insert(name).second)
                continue;
            if (seenFiles.insert({st.st_dev, st.st_ino}).second)
                names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A string capability as infocmp writes it, as bytes.
std::string unescape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '^' && i + 1 < text.size()) {
            const char n = text[++i];
            out += n == '?' ? '\x7f' : char(n & 0x1f);
        } else if (c == '\\' && i + 1 < text.size()) {
            const char n = text[++i];
            if (n >= '0' && n <= '7') {
                int value = 0;
                std::size_t digits = 0;
                for (--i;
                     digits < 3 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7';
                     ++digits)
                    value = value * 8 + (text[++i] - '0');
                out += value == 0 ? '\x80' : char(value); // NUL is kept as \200
            } else {
                static const std::map<char, char> named = {
                    {'E', '\x1b'}, {'e', '\x1b'}, {'n', '\n'}, {'l', '\n'}, {'r', '\r'},
                    {'t', '\t'},   {'b', '\b'},   {'f', '\f'}, {'s', ' '},  {'a', '\a'}};
                const auto it = named.find(n);
                out += it != named.end() ? it->second : n; // \\ \^ \, \:
            }
        } else {
            out += c;
        }
    }
    return out;
}

// capability name -> bytes, for the key capabilities that infocmp shows of an entry.
using Capabilities = std::map<std::string, std::string>;

Capabilities infocmpKeys(const std::string& name) {
    Capabilities caps;
    const std::string command = "infocmp -1 -q -x '" + name + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return caps;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string_view text(line);
        const std::size_t start = text.find_first_not_of(" \t");
        const std::size_t equals = text.find('=');
        if (start != 1)
            continue;
        if (equals == std::string_view::npos)
            continue;
        std::string_view value = text.substr(equals + 1);
        if (value.ends_with(",\n"))
            value.remove_suffix(2); // one comma ends it; "\," is a comma inside
        caps.emplace(std::string(text.substr(start, equals - start)), unescape(value));
    }
    ::pclose(pipe);
    return caps;
}

std::string show(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == 27)
            out += "\\E";
        else if (b < 32 || b >= 127)
            out += "\\" + std::to_string(b);
        else
            out += c;
    }
    return out;
}

struct Outcome {
    int decoded = 0;
    std::map<std::string, int> refused; // why, how often
    std::map<std::string, std::string> example;
};

// Checks one entry; failures name the entry, the capability and the bytes.
void checkEntry(const std::string& name, const Capabilities& caps, Outcome& outcome) {
    const TerminalDescription description = readTerminalDescription(name.c_str());
    ASSERT_TRUE(description.found) << name;
    TerminalKeyTable expected;
    // bytes -> the capability that has them, and its key
    std::map<std::string, std::pair<std::string, Key>> firstCapability;
    for (const KeyCapability& capability : keyCapabilities()) {
        const auto it = caps.find(std::string(capability.name));
        if (it == caps.end())
            continue;
        const std::string& bytes = it->second;
        const std::string where = name + " " + it->first + "=" + show(bytes);
        std::string why;
        if (const auto refusal = refusalOf(bytes))
            why = std::string(*refusal);
        else if (entryDisagreesWithTerminal(name, bytes, capability.key))
            why = "the entry is known to disagree with the real terminal";
        else if (const auto earlier = firstCapability.find(bytes);
                 earlier != firstCapability.end() && earlier->second.second != capability.key)
            why = "also given to " + earlier->second.first + ", which has it";
        if (!why.empty()) {
            ++outcome.refused[why];
            outcome.example.emplace(why, where);
            continue;
        }
        if (firstCapability.emplace(bytes, std::pair(it->first, capability.key)).second)
            expected.push_back({bytes, capability.key});

        KeyDecoder decoder;
        decoder.terminalKeys = description.keys;
        feedBytes(decoder, bytes);
        if (decoder.keys.empty())
            passTime(decoder, decoder.escDelay); // it begins a longer sequence of the entry
        std::vector<std::string> keys;
        for (std::string key; takeKey(decoder, key);)
            keys.push_back(key);
        const std::vector<std::string> want = {std::string{'\0', char(scanCodeOf(capability.key))}};
        EXPECT_EQ(keys, want) << where;
        EXPECT_TRUE(decoder.pending.empty()) << where;
        if (keys == want)
            ++outcome.decoded;
    }
    // What the program read is what infocmp shows, less what was refused.
    auto order = [](const TerminalKey& a, const TerminalKey& b) { return a.bytes < b.bytes; };
    TerminalKeyTable read = description.keys;
    std::sort(read.begin(), read.end(), order);
    std::sort(expected.begin(), expected.end(), order);
    ASSERT_EQ(read.size(), expected.size()) << name;
    for (std::size_t i = 0; i < read.size(); ++i)
        EXPECT_TRUE(read[i].bytes == expected[i].bytes && read[i].key == expected[i].key)
            << name << " " << show(read[i].bytes);
}

// The number of colours, from entries of 16-bit numbers and of 32-bit ones (xterm-direct).
TEST(TerminfoEntries, ColoursAsTheEntrySays) {
    const std::pair<const char*, int> cases[] = {{"xterm-256color", 256},
                                                 {"linux", 8},
                                                 {"Eterm", 8},
                                                 {"vt100", -1},
                                                 {"xterm-direct", 1 << 24}};
    for (const auto& [name, colours] : cases) {
        const TerminalDescription d = readTerminalDescription(name);
        if (!d.found) {
            if (std::getenv("CI") != nullptr)
                ADD_FAILURE() << "no terminfo entry for " << name << " (Debian: ncurses-term)";
            continue;
        }
        EXPECT_EQ(d.colours, colours) << name;
    }
}

// TERM unset, unknown, or naming a missing or damaged file: no description, and no error.
TEST(TerminfoEntries, NoEntryIsNoError) {
    EXPECT_FALSE(readTerminalDescription(nullptr).found);
    EXPECT_FALSE(readTerminalDescription("").found);
    EXPECT_FALSE(readTerminalDescription("no-such-terminal-anywhere").found);

    const fs::path dir =
        fs::temp_directory_path() / ("terminfo-test-" + std::to_string(::getpid()));
    fs::create_directories(dir / "x");
    const auto write = [&](const char* name, std::string_view bytes) {
        FILE* f = std::fopen((dir / "x" / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    };
    write("xgarbage", "this is no terminfo entry at all");
    write("xtruncated", std::string("\x1e\x02\x25\x00\x26\x00\x0f\x00\x9d\x01", 10));
    write("xempty", "");
    {
        const ScopedEnv terminfo("TERMINFO", dir.c_str());
        for (const char* name : {"xgarbage", "xtruncated", "xempty"}) {
            const TerminalDescription d = readTerminalDescription(name);
            EXPECT_FALSE(d.found) << name;
            EXPECT_TRUE(d.keys.empty()) << name;
        }
    }
    fs::remove_all(dir);
}

// An entry lies under its first letter's directory, or under that letter in hex ("78/xterm", as
// on file systems whose names ignore letter case); a TERM holding '/' names no entry, even where
// a file lies at the path it would make.
TEST(TerminfoEntries, FoundUnderTheLetterOrItsHexNeverThroughASlash) {
    constexpr std::size_t entryLimit = 1 << 16;
    std::string entry;
    for (const char* directory : kDirectories) {
        if (auto bytes = readWholeFile(std::string(directory) + "/x/xterm-256color", entryLimit)) {
            entry = std::move(*bytes);
            break;
        }
    }
    if (entry.empty())
        FAIL_IN_CI_ELSE_SKIP("no terminfo entry for xterm-256color (Debian: ncurses-base)");
    const fs::path dir =
        fs::temp_directory_path() / ("terminfo-hex-test-" + std::to_string(::getpid()));
    const auto plant = [&](const fs::path& file) {
        fs::create_directories((dir / file).parent_path());
        std::ofstream(dir / file, std::ios::binary) << entry;
    };
    plant("6d/myterm");  // 'm' in hex
    plant("n/nterm");    // the letter itself
    plant("x/x/evil");   // where "x/evil" would lead
    plant("2e/.hidden"); // '.' in hex: still a name of its own
    {
        const ScopedEnv terminfo("TERMINFO", dir.c_str());
        for (const char* name : {"myterm", "nterm", ".hidden"}) {
            const TerminalDescription d = readTerminalDescription(name);
            EXPECT_TRUE(d.found) << name;
            EXPECT_EQ(d.colours, 256) << name;
        }
        for (const char* name : {"x/evil", "x/../x/x/evil", "/x/evil"})
            EXPECT_FALSE(readTerminalDescription(name).found) << name;
    }
    fs::remove_all(dir);
}

// Eterm's entries give Shift+Up's sequence to Shift+Down and the other way round; the real Eterm
// (checked under X, and in tests/x11) sends ESC [ a for Shift+Up and ESC [ b for Shift+Down.
TEST(TerminfoEntries, EtermsShiftArrowsAreReadAsTheRealEtermSendsThem) {
    for (const char* name : {"Eterm", "Eterm-color", "Eterm-256color"}) {
        SCOPED_TRACE(name);
        const TerminalDescription d = readTerminalDescription(name);
        if (!d.found) {
            if (std::getenv("CI") != nullptr)
                ADD_FAILURE() << "no terminfo entry for " << name << " (Debian: ncurses-term)";
            continue;
        }
        for (const auto& [bytes, key] : {std::pair<std::string, Key>{"\x1b[a", Key::Up},
                                         std::pair<std::string, Key>{"\x1b[b", Key::Down}}) {
            KeyDecoder decoder;
            decoder.terminalKeys = d.keys;
            feedBytes(decoder, bytes);
            std::string got;
            ASSERT_TRUE(takeKey(decoder, got)) << show(bytes);
            EXPECT_EQ(got, (std::string{'\0', char(scanCodeOf(key))})) << show(bytes);
        }
    }
}

// A FIFO or a device in the entry's place is no entry, and is never waited on: start-up reads
// the entry with every signal blocked, so a wait there would hold the browser for good.
TEST(TerminfoEntries, AFifoOrADeviceIsNoEntryAndNoWait) {
    const fs::path dir =
        fs::temp_directory_path() / ("terminfo-fifo-test-" + std::to_string(::getpid()));
    fs::create_directories(dir / "x");
    ASSERT_EQ(::mkfifo((dir / "x" / "xfifo").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", dir / "x" / "xzero");
    fs::create_symlink("/dev/tty", dir / "x" / "xtty");
    for (const char* name : {"xfifo", "xzero", "xtty"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(returnedInChild(
                      [&] {
                          ::setenv("TERMINFO", dir.c_str(), 1);
                          return readTerminalDescription(name).found ? 1 : 0;
                      },
                      std::chrono::seconds(5)),
                  0);
    }
    fs::remove_all(dir);
}

TEST(TerminfoEntries, EveryKeySequenceDecodesAsItsKeyOrIsRefusedForAReason) {
    const std::vector<std::string> names = entryNames();
    const bool haveInfocmp = std::system("infocmp -V >/dev/null 2>&1") == 0;
    if (names.size() < 1000 || !haveInfocmp) {
        FAIL_IN_CI_ELSE_SKIP("the terminfo database (Debian: ncurses-term) or infocmp is missing");
    }
    // infocmp runs once per entry; a few at a time.
    constexpr std::size_t kWorkers = 4;
    std::vector<std::future<std::vector<Capabilities>>> parts;
    for (std::size_t w = 0; w < kWorkers; ++w)
        parts.push_back(std::async(std::launch::async, [&names, w] {
            std::vector<Capabilities> caps;
            for (std::size_t i = w; i < names.size(); i += kWorkers)
                caps.push_back(infocmpKeys(names[i]));
            return caps;
        }));
    std::vector<std::vector<Capabilities>> results;
    for (auto& part : parts)
        results.push_back(part.get());

    Outcome outcome;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const Capabilities& caps = results[i % kWorkers][i / kWorkers];
        checkEntry(names[i], caps, outcome);
    }
    std::printf("%zu entries: %d key sequences decode as their keys\n", names.size(),
                outcome.decoded);
    for (const auto& [why, count] : outcome.refused)
        std::printf("  not taken, %d: %s (e.g. %s)\n", count, why.c_str(),
                    outcome.example[why].c_str());
    EXPECT_GT(outcome.decoded, 10000);
}

} // namespace
} // namespace mb
