// DOS file names: the canonical form of a name as given (upper case, 8.3 components, "." and
// "..", forbidden characters, 129 characters at most), its match against the host file system
// in any letter case, and DOS patterns.
#pragma once

#include <optional>
#include "dos/call_site.h"
#include <string>
#include <string_view>
#include <vector>

namespace mb {

struct CanonicalName {
    char drive = 'C';
    bool absolute = false;               // began with "\" or "/"
    int parentSteps = 0;                 // leading ".." of a relative name: host directories up
    std::vector<std::string> components; // upper case, "NAME.EXT" each
    bool pattern = false;                // "*" or "?" in the last component
    std::string text() const;            // "C:\DIR\NAME.EXT" (relative: "C:NAME.EXT")
};

// Errors 52 (empty), 64 (a rule broken), 68 (another drive than C:).
// A pattern is allowed only when allowPattern is set; otherwise it raises 64.
CanonicalName canonicalName(std::string_view name, bool allowPattern = false,
                            CallSite at = CallSite::current());

// The host path of a canonical name: each component matched against the directory's entries in
// any letter case, an entry spelled exactly as the component preferred. A component with no
// match keeps its canonical spelling (so opening it fails as the file system says).
std::string hostPath(const CanonicalName& name);

} // namespace mb
