// Arbitrary bytes as a file name: either error 52, 64 or 68, or a canonical name that keeps
// every rule (upper case, no forbidden characters, 8.3 components, 129 characters) and reads
// back to itself.
#include "base/run_error.h"
#include "dos/file_names.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Takes an unsigned char so that bytes from 128 up are not negative and do not fall under 32.
// Slashes, dots and wildcards are not in this set; the callers test those themselves.
bool isForbidden(unsigned char c) {
    return c < 32 || std::string_view("\"+,:;<=>[]|").find(char(c)) != std::string_view::npos;
}

// Without a dot the whole component is the name. "." and ".." fail on an empty name, "A." on an
// empty extension, and "A.B.C" because its extension "B.C", though three long, holds a dot.
bool isDosComponent(std::string_view c) {
    std::size_t dot = c.find('.');
    std::string_view name = c.substr(0, dot);
    if (name.empty() || name.size() > 8)
        return false;
    if (dot == std::string_view::npos)
        return true;
    std::string_view ext = c.substr(dot + 1);
    return !ext.empty() && ext.size() <= 3 && ext.find('.') == std::string_view::npos;
}

void check(const mb::CanonicalName& n, bool allowPattern) {
    if (n.drive != 'C' || n.parentSteps < 0 || (n.absolute && n.parentSteps != 0))
        std::abort();
    if (n.given.size() != n.components.size())
        std::abort();
    // Counts the canonical path with one separator between components: FOO and BAR.TXT give 3 + 3
    // + 1 + 7 = 14. Parent steps are not counted.
    std::size_t length = 3; // "C:\"
    for (std::size_t i = 0; i < n.components.size(); ++i) {
        const std::string& c = n.components[i];
        length += c.size() + (i > 0 ? 1 : 0);
        if (!isDosComponent(c) || c.find_first_of("\\/") != std::string::npos)
            std::abort();
        if (n.given[i].size() != c.size())
            std::abort();
        for (std::size_t k = 0; k < c.size(); ++k) {
            unsigned char g = n.given[i][k];
            if ((c[k] >= 'a' && c[k] <= 'z') || isForbidden(c[k]))
                std::abort();
            // The given spelling may differ from the canonical one in the case of a to z alone;
            // any other byte must be the same. The size test above makes the index valid in both
            // strings.
            if (char(g >= 'a' && g <= 'z' ? g - 'a' + 'A' : g) != c[k])
                std::abort();
        }
        bool wild = c.find_first_of("*?") != std::string::npos;
        if (wild && i + 1 == n.components.size() && !allowPattern)
            std::abort();
        // The pattern flag must say exactly whether the last component has a wildcard. One in an
        // earlier component passes both tests.
        if (i + 1 == n.components.size() && wild != n.pattern)
            std::abort();
    }
    if (n.components.empty() && n.pattern)
        std::abort();
    if (length > 129)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const bool allowPattern = data[0] & 1;
    std::string_view name(reinterpret_cast<const char*>(data) + 1, size - 1);
    mb::CanonicalName n;
    try {
        n = mb::canonicalName(name, allowPattern);
    } catch (const mb::RunError& e) {
        if (e.number() != 52 && e.number() != 64 && e.number() != 68)
            std::abort();
        // Error 52 is accepted for an empty name only.
        if (e.number() == 52 && !name.empty())
            std::abort();
        return 0;
    }
    check(n, allowPattern);
    // The canonical text is a name that gives itself again.
    mb::CanonicalName again = mb::canonicalName(n.text(), true);
    // Patterns are allowed in this second reading whatever the first allowed, as the text may hold
    // a wildcard. A RunError thrown here is not caught and so ends the run as a failure.
    if (again.text() != n.text() || again.components != n.components ||
        again.parentSteps != n.parentSteps || again.absolute != n.absolute)
        std::abort();
    return 0;
}
