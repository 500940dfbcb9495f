#include "dos/file_names.h"

#include "dos/run_error.h"

#include <dirent.h>

#include <memory>

namespace mb {

namespace {

char upperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

std::string upperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = upperAscii(c);
    return out;
}

bool isForbidden(unsigned char c) {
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

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

bool hasWildcard(std::string_view s) {
    return s.find_first_of("*?") != std::string_view::npos;
}

enum class ComponentKind { Empty, Current, Parent, Ordinary };

// One component as written: "." and "..", or the 8.3 form in the letter case given. A ninth
// character before any dot starts the extension; characters past the third of the extension
// are dropped.
ComponentKind shapeComponent(std::string_view raw, std::string& shaped, const CallSite& at) {
    if (raw.empty())
        return ComponentKind::Empty;
    if (raw == ".")
        return ComponentKind::Current;
    if (raw == "..")
        return ComponentKind::Parent;
    if (raw.front() == '.')
        raiseRunError(64, at); // "...", ".X", "..X"
    shaped.clear();
    int nameLength = 0, extLength = 0;
    bool inExtension = false;
    for (char c : raw) {
        if (c == '.') {
            if (inExtension)
                raiseRunError(64, at);
            inExtension = true;
            shaped += '.';
            continue;
        }
        if (!inExtension) {
            if (nameLength < 8) {
                shaped += c;
                ++nameLength;
                continue;
            }
            inExtension = true;
            shaped += '.';
        }
        if (extLength < 3) {
            shaped += c;
            ++extLength;
        }
    }
    if (shaped.back() == '.')
        shaped.pop_back(); // "NAME." is "NAME"
    return ComponentKind::Ordinary;
}

// "C:\" and the components joined by "\".
std::size_t canonicalLength(const std::vector<std::string>& components) {
    std::size_t length = 3;
    for (const auto& c : components)
        length += c.size();
    if (!components.empty())
        length += components.size() - 1;
    return length;
}

// The entry of directory dir that the component names: the one spelled as given, else the
// first in byte order whose upper-case form is the component; the given spelling when none.
std::string matchEntry(const std::string& dir, const std::string& canonical,
                       const std::string& given) {
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
    if (!d)
        return given;
    std::string best;
    bool found = false;
    while (dirent* e = readdir(d.get())) {
        std::string_view entry = e->d_name;
        if (entry == "." || entry == "..")
            continue;
        if (entry.size() != canonical.size() || upperAscii(entry) != canonical)
            continue;
        if (entry == given)
            return given;
        if (!found || entry < best) {
            best = entry;
            found = true;
        }
    }
    return found ? best : given;
}

} // namespace

std::string CanonicalName::text() const {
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
        raiseRunError(52, at);
    CanonicalName result;
    std::string_view path = name;
    if (name.size() >= 2 && name[1] == ':') {
        result.drive = upperAscii(name[0]);
        path.remove_prefix(2);
        if (result.drive != 'C')
            raiseRunError(68, at); // C: is the only drive
    }
    for (unsigned char c : path)
        if (isForbidden(c))
            raiseRunError(64, at);
    result.absolute = !path.empty() && isSeparator(path.front());

    std::string shaped;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = start;
        while (end < path.size() && !isSeparator(path[end]))
            ++end;
        switch (shapeComponent(path.substr(start, end - start), shaped, at)) {
        case ComponentKind::Empty:
        case ComponentKind::Current:
            break;
        case ComponentKind::Parent:
            if (!result.components.empty()) {
                result.components.pop_back();
                result.given.pop_back();
            } else if (!result.absolute) {
                ++result.parentSteps;
            } else {
                raiseRunError(64, at);
            }
            break;
        case ComponentKind::Ordinary:
            result.given.push_back(shaped);
            result.components.push_back(upperAscii(shaped));
            if (canonicalLength(result.components) > std::size_t(maxPathLength))
                raiseRunError(64, at);
            break;
        }
        start = end + 1;
    }
    result.pattern = !result.components.empty() && hasWildcard(result.components.back());
    if (result.pattern && !allowPattern)
        raiseRunError(64, at);
    return result;
}

std::string hostPath(const CanonicalName& name) {
    std::string path = name.absolute ? "/" : "";
    auto append = [&](const std::string& part) {
        if (!path.empty() && path.back() != '/')
            path += '/';
        path += part;
    };
    if (!name.absolute)
        for (int i = 0; i < name.parentSteps; ++i)
            append("..");
    const bool haveGiven = name.given.size() == name.components.size();
    for (std::size_t i = 0; i < name.components.size(); ++i) {
        const std::string& given = haveGiven ? name.given[i] : name.components[i];
        append(matchEntry(path.empty() ? "." : path, name.components[i], given));
    }
    return path.empty() ? "." : path;
}

} // namespace mb
