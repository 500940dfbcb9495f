// DOS file names: the canonical form of a name as given (upper case, 8.3 components, "." and
// "..", forbidden characters, 129 characters at most), and its match against the host file
// system in any letter case.
#pragma once

#include "base/call_site.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace mb {

class DirectorySnapshot;

inline constexpr int maxPathLength = 129;

struct CanonicalName {
    char drive = 'C';
    bool absolute = false;               // began with "\" or "/"
    int parentSteps = 0;                 // leading ".." of a relative name: host directories up
    std::vector<std::string> components; // upper case, "NAME.EXT" each
    std::vector<std::string> given;      // the same components in the letter case given
    bool pattern = false;                // "*" or "?" in the last component
    std::string text() const;            // "C:\DIR\NAME.EXT" (relative: "C:NAME.EXT")
};

// Below 32, the double quote, and + , : ; < = > [ ] |: characters no file name may hold.
constexpr bool isForbiddenInName(unsigned char c) {
    if (c < 32)
        return true;
    switch (c) {
    case '"':
    case '+':
    case ',':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '[':
    case ']':
    case '|':
        return true;
    default:
        return false;
    }
}

// Errors 52 (empty), 64 (a rule broken), 68 (another drive than C:).
// A pattern is allowed only when allowPattern is set; otherwise it raises 64.
// A relative name counts toward the 129 characters as though it stood in the root directory:
// the host's current directory in front of it is not part of the canonical form.
CanonicalName canonicalName(std::string_view name, bool allowPattern = false,
                            CallSite at = CallSite::current());

// The host path of a canonical name: each component matched against the directory's entries in
// any letter case (ASCII), an entry spelled exactly as given preferred. A component with no
// match keeps the spelling given (so opening it fails as the file system says). An absolute
// name starts at "/", a relative one at the current directory, parentSteps directories up.
std::string hostPath(const CanonicalName& name);
// The host path of a canonical name spelled exactly as given, looked up nowhere: where an entry
// is found by that path, it is what hostPath gives too.
std::string givenHostPath(const CanonicalName& name);

// For a plain name, one component in the current directory with no drive, no wildcard, no "."
// or "..", at most one dot and no character forbidden in names, the path that
// givenHostPath(canonicalName(name)) gives, into path, without building the canonical form:
// the name in its 8.3 form as given. False for any other name (path then holds nothing of use),
// which needs the whole canonical form and may raise its errors.
bool plainGivenPath(std::string_view name, std::string& path);

// The entry of directory dir that name stands for in any letter case: the entry spelled exactly as
// name when it exists and is accepted, else the first accepted entry in byte order that equals
// name in any letter case. accepted is given the entry's path; without it every entry is.
// One look at the name, and when that finds nothing, the snapshot's answer for the current
// directory (dir "."), else one pass over the directory.
std::optional<std::string>
findEntryInAnyCase(const std::string& dir, std::string_view name,
                   const std::function<bool(const std::string& path)>& accepted = {},
                   DirectorySnapshot* snapshot = nullptr);
// The same where accepted looks at the entry itself (lstat): it is given the entry's status too,
// and the look at the name spelled as given is the one that serves it.
std::optional<std::string> findEntryInAnyCaseByStatus(
    const std::string& dir, std::string_view name,
    const std::function<bool(const std::string& path, const struct stat& entry)>& accepted,
    DirectorySnapshot* snapshot = nullptr);

} // namespace mb
