#include "dos/dos_patterns.h"

#include "base/texts.h"
#include "dos/file_names.h"

#include <algorithm>
#include <array>

namespace mb {

namespace {

constexpr std::size_t baseWidth = 8;
constexpr std::size_t extensionWidth = 3;

// What a DOS name cannot hold: the characters the file-name rules forbid, and blanks, path
// separators, wildcards and bytes of other encodings.
constexpr bool isForbidden(unsigned char c) {
    return c == ' ' || c >= 128 || c == '/' || c == '\\' || c == '*' || c == '?' ||
           isForbiddenInName(c);
}

// The bytes that a DOS name cannot hold, and the dot, which it holds at most once.
constexpr std::array<bool, 256> notPlain = [] {
    std::array<bool, 256> table{};
    for (std::size_t c = 0; c < table.size(); ++c)
        table[c] = c == '.' || isForbidden(static_cast<unsigned char>(c));
    return table;
}();

// A pattern part: upper case and padded with blanks; "*" turns the rest of the part into "?",
// and what follows it is ignored.
template <std::size_t Width> std::array<char, Width> paddedPattern(std::string_view part) {
    std::array<char, Width> out;
    out.fill(' ');
    for (std::size_t i = 0; i < Width && i < part.size(); ++i)
        out[i] = upperLetter(part[i]);
    for (std::size_t i = 0; i < Width; ++i) {
        if (out[i] == '*') {
            for (std::size_t j = i; j < Width; ++j)
                out[j] = '?';
            break;
        }
    }
    return out;
}

// A pattern part as characters and the marks of those that must match.
template <class Number, std::size_t Width>
void layPatternOut(const std::array<char, Width>& part, Number& characters, Number& fixed) {
    // A "?" puts zero in both numbers, so characters has no bit outside fixed; matching and
    // coversDosPattern rely on it. The extension "A?C" gives characters 0x410043 and fixed
    // 0xFF00FF.
    characters = fixed = 0;
    for (char c : part) {
        const bool any = c == '?';
        characters = Number(characters << 8 | (any ? 0 : static_cast<unsigned char>(c)));
        fixed = Number(fixed << 8 | (any ? 0 : 0xFF));
    }
}

struct Parts {
    std::string_view base;
    std::string_view extension;
};

// Without a dot the extension is empty and pads to blanks that must match: "A*" matches "AB" but
// not "AB.C".
Parts splitAtFirstDot(std::string_view text) {
    auto dot = text.find('.');
    if (dot == std::string_view::npos)
        return {text, {}};
    return {text.substr(0, dot), text.substr(dot + 1)};
}

} // namespace

namespace {

constexpr std::size_t longestDevice = 6; // CLOCK$

// Three characters upper-cased as one number, the first the most significant.
constexpr std::uint32_t upperThree(const char* p) {
    return std::uint32_t(static_cast<unsigned char>(upperLetter(p[0]))) << 16 |
           std::uint32_t(static_cast<unsigned char>(upperLetter(p[1]))) << 8 |
           static_cast<unsigned char>(upperLetter(p[2]));
}

// Is the base of a name (what comes before its first dot) that of a DOS device?
bool isDeviceBase(std::string_view base) {
    static constexpr std::string_view clock = "CLOCK$";
    static_assert(clock.size() == longestDevice);
    constexpr std::uint32_t devices[] = {upperThree("CON"), upperThree("AUX"), upperThree("NUL"),
                                         upperThree("PRN")};
    constexpr std::uint32_t numbered[] = {upperThree("COM"), upperThree("LPT")};
    if (base.size() == 3 || base.size() == 4) {
        const std::uint32_t three = upperThree(base.data());
        if (base.size() == 3)
            return std::find(std::begin(devices), std::end(devices), three) != std::end(devices);
        return base[3] >= '1' && base[3] <= '9' &&
               std::find(std::begin(numbered), std::end(numbered), three) != std::end(numbered);
    }
    return base.size() == clock.size() && equalInAnyCase(base, clock);
}

} // namespace

bool isDosDeviceName(std::string_view name) {
    std::size_t baseLength = 0;
    while (baseLength < name.size() && name[baseLength] != '.') {
        if (++baseLength > longestDevice)
            return false;
    }
    return isDeviceBase(name.substr(0, baseLength));
}

bool isDosName(std::string_view hostName) {
    std::size_t dots = 0, dot = hostName.size();
    for (std::size_t i = 0; i < hostName.size(); ++i) {
        const auto c = static_cast<unsigned char>(hostName[i]);
        if (!notPlain[c])
            continue;
        if (c != '.')
            return false; // a character DOS names cannot hold
        if (dots++ == 0)
            dot = i;
    }
    if (dots > 1)
        return false;
    if (dot == 0 || dot > baseWidth)
        return false; // "", ".", "..", ".profile", "ninechars"
    // "A." is "A" to DOS, another name than the host's.
    const std::size_t extension = dots == 0 ? 0 : hostName.size() - dot - 1;
    if (dots != 0 && (extension < 1 || extension > extensionWidth))
        return false;
    return !isDeviceBase(hostName.substr(0, dot));
}

DosPattern compileDosPattern(std::string_view pattern) {
    auto [base, extension] = splitAtFirstDot(pattern);
    DosPattern compiled;
    layPatternOut(paddedPattern<baseWidth>(base), compiled.characters.base, compiled.fixed.base);
    layPatternOut(paddedPattern<extensionWidth>(extension), compiled.characters.extension,
                  compiled.fixed.extension);
    return compiled;
}

std::optional<DosLayout> dosLayout(std::string_view name) {
    DosLayout layout;
    std::size_t i = 0;
    for (; i < name.size() && name[i] != '.'; ++i) {
        // The ninth character is refused before it is shifted in, which would push the first one
        // out of the number.
        if (i == baseWidth)
            return std::nullopt;
        layout.base = layout.base << 8 | static_cast<unsigned char>(upperLetter(name[i]));
    }
    // "AB" becomes 0x4142202020202020. "A" and "A." get the same layout.
    for (std::size_t blank = i; blank < baseWidth; ++blank)
        layout.base = layout.base << 8 | ' ';
    std::size_t k = 0;
    if (i < name.size()) {
        for (++i; i < name.size(); ++i, ++k) { // after the first dot
            if (k == extensionWidth || name[i] == '.')
                return std::nullopt;
            layout.extension =
                layout.extension << 8 | static_cast<unsigned char>(upperLetter(name[i]));
        }
    }
    for (; k < extensionWidth; ++k)
        layout.extension = layout.extension << 8 | ' ';
    return layout;
}

bool matchesDosPattern(const DosPattern& pattern, std::string_view name) {
    // A name without a layout matches no pattern, not even "*.*".
    const auto layout = dosLayout(name);
    return layout && matchesDosPattern(pattern, *layout);
}

bool coversDosPattern(const DosPattern& wide, const DosPattern& narrow) {
    // Every character that wide fixes, narrow fixes too, to the same.
    auto covers = [](auto wideFixed, auto wideCharacters, auto narrowFixed, auto narrowCharacters) {
        // "*.MAP" covers "LEVEL?.MAP", since its base fixes nothing and the extensions agree. The
        // other way round fails: "LEVEL" is fixed in one and free in the other.
        return (wideFixed & ~narrowFixed) == 0 && (narrowCharacters & wideFixed) == wideCharacters;
    };
    return covers(wide.fixed.base, wide.characters.base, narrow.fixed.base,
                  narrow.characters.base) &&
           covers(wide.fixed.extension, wide.characters.extension, narrow.fixed.extension,
                  narrow.characters.extension);
}

bool matchesDosPattern(std::string_view pattern, std::string_view name) {
    return matchesDosPattern(compileDosPattern(pattern), name);
}

} // namespace mb
