// The directory snapshot against a plain pass: for random names (bytes past 127, names equal in
// any letter case, names of 12 bytes and longer), random kept patterns and random sequences of the
// interpreter's own changes (REN, DEL, a listing's redirection) and of changes made by another,
// every listing of a pattern and every lookup in any letter case answers as a fresh read of the
// directory, matched by the plain matcher and sorted by std::sort, does.
#include "base/texts.h"
#include "dos/directory_snapshot.h"
#include "interpreter/directory_changes.h"
#include "interpreter/interpreter.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Few characters, so that names meet in any letter case; none that a command line reads apart.
constexpr std::string_view nameCharacters = "aAbBzZ0.~!\x80\xc3\xe9\xff";
constexpr std::string_view patternCharacters = "aAbB0.*?\xe9";
constexpr std::size_t longestName = 14; // past the 12 bytes that DOS names can have
constexpr int steps = 48;

// The input's bytes, and past their end a stream drawn from them, so that even a short input
// makes a long run of steps, where the changes that meet are found.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
        std::seed_seq seed(data, data + size);
        more_.seed(seed);
    }
    unsigned next() { return at_ < size_ ? data_[at_++] : more_() & 0xFF; }
    // Short texts mostly, so that they meet; now and then one up to longest.
    std::string text(std::string_view from, std::size_t longest) {
        std::string out;
        for (std::size_t n = 1 + next() % (next() % 4 == 0 ? longest : 3); n > 0; --n)
            out += from[next() % from.size()];
        return out;
    }
    std::string name() {
        std::string n = text(nameCharacters, longestName);
        return n == "." || n == ".." ? n + "a" : n;
    }
    // Wide patterns mostly, as the program keeps.
    std::string pattern() {
        constexpr std::string_view wide[] = {"*.*", "*", "a*.*", "*.b", "?.?", "*.a?", "z*.*"};
        return next() % 2 ? std::string(wide[next() % std::size(wide)])
                          : text(patternCharacters, 12);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    std::mt19937 more_;
};

std::vector<std::string> freshRead() {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir("."), ::closedir);
    while (const dirent* e = ::readdir(d.get())) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..")
            names.emplace_back(n);
    }
    return names;
}

std::vector<std::string> plainListing(const std::string& pattern) {
    std::vector<std::string> names;
    for (auto& n : freshRead())
        if (n.size() <= mb::PackedName::longest && mb::matchesDosPattern(pattern, n))
            names.push_back(n);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::pair(mb::upperCase(a), a) < std::pair(mb::upperCase(b), b);
    });
    return names;
}

std::vector<std::string> plainInAnyCase(const std::string& name) {
    std::vector<std::string> names;
    for (auto& n : freshRead())
        if (n.size() == name.size() && mb::upperCase(n) == mb::upperCase(name))
            names.push_back(n);
    std::sort(names.begin(), names.end());
    return names;
}

void emptyTheDirectory() {
    for (const auto& n : freshRead()) {
        if (::unlink(n.c_str()) != 0)
            ::rmdir(n.c_str());
    }
}

int screen() {
    static const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    return null;
}

void fail(const char* what, const std::string& about) {
    std::fprintf(stderr, "%s differs from a plain pass: %s\n", what, about.c_str());
    std::abort();
}

char place[] = "/tmp/mapbrowser-snapshot-fuzz-XXXXXX";

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (::mkdtemp(place) == nullptr || ::chdir(place) != 0)
        std::abort();
    std::atexit([] {
        emptyTheDirectory();
        ::rmdir(place);
    });
    ::unsetenv("COMSPEC");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    emptyTheDirectory();
    // Each iteration a run of its own: its own signals, record of the changes and interpreter.
    mb::Signals signals;
    mb::DirectoryChanges changes;
    mb::CommandInterpreter interpreter(signals, changes);
    Bytes in(data, size);
    mb::DirectorySnapshot::Settings settings;
    settings.watch = in.next() % 8 != 0; // now and then as where no watch can be had
    mb::DirectorySnapshot snapshot(settings);
    std::vector<std::string> kept;
    for (unsigned n = in.next() % 4; n > 0; --n)
        kept.push_back(in.pattern());
    snapshot.keepEntriesMatching(kept);
    for (unsigned n = in.next() % 16; n > 0; --n)
        ::close(::open(in.name().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));

    auto command = [&](const std::string& line) {
        interpreter.execute(line, snapshot, mb::OutputDescriptor{screen()});
    };
    for (int step = 0; step < steps; ++step) {
        // A kept pattern now and then, so that the snapshot's own entries are asked for.
        auto pattern = [&] {
            return !kept.empty() && in.next() % 2 ? kept[in.next() % kept.size()] : in.pattern();
        };
        // Each step: what another program does, then what the interpreter does, then the looks.
        switch (in.next() % 4) {
        case 0:
            break;
        case 1: // another program makes a file, or a directory
            if (in.next() % 4)
                ::close(::open(in.name().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            else
                ::mkdir(in.name().c_str(), 0755);
            break;
        case 2: { // another removes an entry
            const std::string n = in.name();
            if (::unlink(n.c_str()) != 0)
                ::rmdir(n.c_str());
            break;
        }
        default: { // another renames one, over whatever is there
            const std::string from = in.name(), to = in.name();
            ::rename(from.c_str(), to.c_str());
            break;
        }
        }
        switch (in.next() % 4) {
        case 0:
            break;
        case 1: {
            const std::string from = in.name(), to = in.name();
            command("REN " + from + " " + to);
            break;
        }
        case 2:
            command("DEL " + in.name());
            break;
        default: {
            const std::string listed = pattern(), to = in.name();
            command("dir /b " + listed + ">" + to);
            break;
        }
        }
        // After every step, a listing and a lookup.
        const std::string p = pattern();
        std::vector<mb::PackedName> found;
        std::vector<std::string> listed;
        for (const mb::PackedName& e : snapshot.entriesMatching(mb::compileDosPattern(p), found))
            listed.push_back(e.text());
        if (listed != plainListing(p))
            fail("the listing", p);
        const std::string n = in.name();
        if (snapshot.entriesInAnyCase(n) != plainInAnyCase(n))
            fail("the lookup in any letter case", n);
    }
    return 0;
}
