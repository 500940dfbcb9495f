#include "dos/file_names.h"

#include "base/paths.h"
#include "base/texts.h"
#include "dos/directory_snapshot.h"
#include "dos/dos_patterns.h"
#include "dos/file_kinds.h"

#include "base/run_error.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace mb {

namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

bool hasWildcard(std::string_view s) {
    return s.find_first_of("*?") != std::string_view::npos;
}

enum class ComponentKind { Empty, Current, Parent, Ordinary };

// The longest 8.3 form: eight characters, a dot and three.
constexpr std::size_t longestShapedName = 12;

// The 8.3 form of an ordinary component (not empty, not beginning with a dot) in the letter
// case given, into shaped; its length, or 0 for a second dot. A ninth character before any dot
// starts the extension; characters past the third of the extension are dropped.
std::size_t shapeEightThree(std::string_view raw, char (&shaped)[longestShapedName]) {
    std::size_t size = 0;
    int nameLength = 0, extLength = 0;
    bool inExtension = false;
    for (char c : raw) {
        if (c == '.') {
            if (inExtension)
                return 0;
            inExtension = true;
            shaped[size++] = '.';
            continue;
        }
        if (!inExtension) {
            if (nameLength < 8) {
                shaped[size++] = c;
                ++nameLength;
                continue;
            }
            inExtension = true;
            shaped[size++] = '.';
        }
        if (extLength < 3) {
            shaped[size++] = c;
            ++extLength;
        }
    }
    if (shaped[size - 1] == '.')
        --size; // "NAME." is "NAME"
    return size;
}

// One component as written: "." and "..", or the 8.3 form in the letter case given.
ComponentKind shapeComponent(std::string_view raw, std::string& shaped, const CallSite& at) {
    if (raw.empty())
        return ComponentKind::Empty;
    if (raw == ".")
        return ComponentKind::Current;
    if (raw == "..")
        return ComponentKind::Parent;
    char form[longestShapedName];
    const std::size_t size = raw.front() == '.' ? 0 : shapeEightThree(raw, form);
    if (size == 0)
        raiseRunError(ErrorNumber::badFileName, at); // "...", ".X", "..X", "A.B.C"
    shaped.assign(form, size);
    return ComponentKind::Ordinary;
}

// "C:\" and the components joined by "\".
std::size_t canonicalLength(const std::vector<std::string>& components) {
    // The root counts for a relative name too. GAMES and A.MAP give 3 + 5 + 5 + 1 = 14, the length
    // of "C:\GAMES\A.MAP".
    std::size_t length = 3;
    for (const auto& c : components)
        length += c.size();
    if (!components.empty())
        length += components.size() - 1;
    return length;
}

} // namespace

std::string CanonicalName::text() const {
    // The braces make a string of these two characters; parentheses would take drive as a count.
    std::string t{drive, ':'};
    if (absolute)
        t += '\\';
    bool first = true;
    auto add = [&](std::string_view part) {
        if (!first)
            t += '\\';
        t += part;
        first = false;
    };
    for (int i = 0; i < parentSteps; ++i)
        add("..");
    for (const auto& c : components)
        add(c);
    return t;
}

CanonicalName canonicalName(std::string_view name, bool allowPattern, CallSite at) {
    if (name.empty())
        raiseRunError(ErrorNumber::badFileNameOrNumber, at);
    CanonicalName result;
    std::string_view path = name;
    if (name.size() >= 2 && name[1] == ':') {
        result.drive = upperLetter(name[0]);
        path.remove_prefix(2);
        if (result.drive != 'C')
            raiseRunError(ErrorNumber::deviceUnavailable, at); // C: is the only drive
    }
    // Tested before shaping, so a forbidden character is refused even where shaping would have
    // dropped it.
    for (unsigned char c : path)
        if (isForbiddenInName(c))
            raiseRunError(ErrorNumber::badFileName, at);
    result.absolute = !path.empty() && isSeparator(path.front());

    std::string shaped;
    std::size_t start = 0;
    // With "<=" the loop also runs once for an empty path, as "C:" leaves: no component results,
    // and the name stands for the current directory.
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !isSeparator(path[end]))
            ++end;
        switch (shapeComponent(path.substr(start, end - start), shaped, at)) {
        case ComponentKind::Empty:
        case ComponentKind::Current:
            break;
        // Resolved on the text alone, without a look at the disk: "A\..\B" is "B". Steps are
        // counted only while there are no components, so they all come before the first one. Above
        // the root there is nothing, hence the error.
        case ComponentKind::Parent:
            if (!result.components.empty()) {
                result.components.pop_back();
                result.given.pop_back();
            } else if (!result.absolute) {
                ++result.parentSteps;
            } else {
                raiseRunError(ErrorNumber::badFileName, at);
            }
            break;
        case ComponentKind::Ordinary:
            // given and components grow and shrink together, as buildHostPath pairs them by index.
            result.given.push_back(shaped);
            result.components.push_back(upperCase(shaped));
            // Checked at each component, so a path that is too long on the way is refused even if
            // a later ".." would shorten it.
            if (canonicalLength(result.components) > std::size_t(maxPathLength))
                raiseRunError(ErrorNumber::badFileName, at);
            break;
        }
        start = end + 1;
    }
    // Looked for after shaping: the "*" of "A.MAP*" has been dropped by now, and the name is no
    // pattern.
    result.pattern = !result.components.empty() && hasWildcard(result.components.back());
    if (result.pattern && !allowPattern)
        raiseRunError(ErrorNumber::badFileName, at);
    return result;
}

namespace {

// The characters a plain name cannot hold: those forbidden in names, the separators and the
// wildcards.
constexpr std::array<bool, 256> notInPlainNames = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[std::size_t(c)] = isForbiddenInName(static_cast<unsigned char>(c)) || c == '\\' ||
                                c == '/' || c == '*' || c == '?';
    return table;
}();

} // namespace

bool plainGivenPath(std::string_view name, std::string& path) {
    if (name.empty() || name.front() == '.')
        return false;
    for (char c : name)
        if (notInPlainNames[static_cast<unsigned char>(c)])
            return false; // ":" among them: no drive
    char form[longestShapedName];
    const std::size_t size = shapeEightThree(name, form);
    path.assign(form, size);
    return size != 0;
}

namespace {

// The host path of a canonical name, each component spelled as `spell` gives it for the path
// built so far ("" for the current directory).
std::string buildHostPath(
    const CanonicalName& name,
    const std::function<std::string(const std::string& path, const std::string& given)>& spell) {
    std::string path = name.absolute ? "/" : "";
    auto append = [&](const std::string& part) {
        if (!path.empty() && path.back() != '/')
            path += '/';
        path += part;
    };
    if (!name.absolute)
        for (int i = 0; i < name.parentSteps; ++i)
            append("..");
    // Where the two lists do not pair up, the upper-case components serve instead.
    const bool haveGiven = name.given.size() == name.components.size();
    for (std::size_t i = 0; i < name.components.size(); ++i) {
        const std::string& given = haveGiven ? name.given[i] : name.components[i];
        append(spell(path, given));
    }
    return path.empty() ? "." : path;
}

} // namespace

std::string hostPath(const CanonicalName& name) {
    return buildHostPath(name, [](const std::string& path, const std::string& given) {
        // A component that is not found keeps the letter case given, so a file about to be created
        // gets the spelling the program wrote.
        return findEntryInAnyCase(path.empty() ? "." : path, given).value_or(given);
    });
}

std::string givenHostPath(const CanonicalName& name) {
    return buildHostPath(name, [](const std::string&, const std::string& given) { return given; });
}

namespace {

// findEntryInAnyCase with a test that is given the entry's status when the look at the name
// found it (st), else nothing.
using EntryTest = std::function<bool(const std::string& path, const struct stat* st)>;

std::optional<std::string> findEntry(const std::string& dir, std::string_view name,
                                     const EntryTest& accepted, DirectorySnapshot* snapshot) {
    auto pathOf = [&](std::string_view entry) { return joinPath(dir, entry); };
    auto ok = [&](std::string_view entry, const struct stat* st = nullptr) {
        return !accepted || accepted(pathOf(entry), st);
    };
    if (name.find('/') != std::string_view::npos)
        return std::nullopt; // an entry of this directory, never of another
    if (isDosDeviceName(name))
        return std::nullopt; // to DOS a device, never an entry
    // Where the snapshot gives every spelling of the name at the cost of the look at it (its
    // entries current, or the pass that is to be made anyway), a name without one needs no look
    // at all: one request fewer where each costs, as through FUSE.
    std::optional<std::vector<std::string>> spellings;
    if (dir == "." && snapshot) {
        spellings = snapshot->wholeEntriesInAnyCase(name);
        if (spellings && spellings->empty())
            return std::nullopt;
    }
    // The tests look at an entry's kind, mode and identity alone: on a local file system the
    // kernel's record of them answers (through FUSE, no request for the length and times that
    // a write made it ask for again).
    const StatusWanted wanted = dir == "." && snapshot && snapshot->isLocal()
                                    ? StatusWanted::withoutLengthAndTimes
                                    : StatusWanted::whole;
    struct stat st {};
    if (!name.empty() && statusOf(AT_FDCWD, pathOf(name).c_str(), st, wanted) == 0 && ok(name, &st))
        return std::string(name);

    if (dir == "." && snapshot) {
        if (!spellings)
            spellings = snapshot->entriesInAnyCase(name);
        for (const auto& entry : *spellings) {
            if (ok(entry))
                return entry;
        }
        return std::nullopt;
    }
    std::optional<std::string> best;
    auto consider = [&](std::string_view entry) {
        if (!equalInAnyCase(entry, name) || (best && entry >= *best) || !ok(entry))
            return;
        best = std::string(entry);
    };
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
    if (!d)
        return std::nullopt;
    while (const dirent* e = readdir(d.get())) {
        std::string_view entry = e->d_name;
        if (entry != "." && entry != "..")
            consider(entry);
    }
    return best;
}

} // namespace

std::optional<std::string>
findEntryInAnyCase(const std::string& dir, std::string_view name,
                   const std::function<bool(const std::string& path)>& accepted,
                   DirectorySnapshot* snapshot) {
    // An empty function must be passed on as none: wrapped in the lambda it would look like a
    // test, and calling it would throw.
    if (!accepted)
        return findEntry(dir, name, {}, snapshot);
    return findEntry(
        dir, name, [&](const std::string& path, const struct stat*) { return accepted(path); },
        snapshot);
}

std::optional<std::string> findEntryInAnyCaseByStatus(
    const std::string& dir, std::string_view name,
    const std::function<bool(const std::string& path, const struct stat& entry)>& accepted,
    DirectorySnapshot* snapshot) {
    // Here accepted must hold a function, as it is called without a check.
    return findEntry(
        dir, name,
        [&](const std::string& path, const struct stat* known) {
            struct stat st {};
            // Entries from the snapshot or the pass come without a status. One that has vanished
            // since then is no match.
            if (known == nullptr && ::lstat(path.c_str(), &st) != 0)
                return false;
            return accepted(path, known != nullptr ? *known : st);
        },
        snapshot);
}

} // namespace mb
