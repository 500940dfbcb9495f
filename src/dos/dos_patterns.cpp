#include "dos/dos_patterns.h"

#include "base/texts.h"
#include "dos/file_names.h"

#include <array>

namespace mb {

namespace {

constexpr std::size_t baseWidth = 8;
constexpr std::size_t extensionWidth = 3;

// What a DOS name cannot hold: the characters the file-name rules forbid, and blanks, path
// separators, wildcards and bytes of other encodings.
bool isForbidden(unsigned char c) {
    return c == ' ' || c >= 128 || c == '/' || c == '\\' || c == '*' || c == '?' ||
           isForbiddenInName(c);
}

// A name or pattern part laid out as the directory holds it: upper case, padded with blanks.
template <std::size_t Width> std::array<char, Width> padded(std::string_view part) {
    std::array<char, Width> out;
    out.fill(' ');
    for (std::size_t i = 0; i < Width && i < part.size(); ++i)
        out[i] = upperLetter(part[i]);
    return out;
}

// A pattern part: "*" turns the rest of the part into "?"; what follows it is ignored.
template <std::size_t Width> std::array<char, Width> paddedPattern(std::string_view part) {
    std::array<char, Width> out = padded<Width>(part);
    for (std::size_t i = 0; i < Width; ++i) {
        if (out[i] == '*') {
            for (std::size_t j = i; j < Width; ++j)
                out[j] = '?';
            break;
        }
    }
    return out;
}

template <std::size_t Width>
bool partMatches(const std::array<char, Width>& pattern, const std::array<char, Width>& name) {
    for (std::size_t i = 0; i < Width; ++i) {
        if (pattern[i] != '?' && pattern[i] != name[i])
            return false;
    }
    return true;
}

struct Parts {
    std::string_view base;
    std::string_view extension;
};

Parts splitAtFirstDot(std::string_view text) {
    auto dot = text.find('.');
    if (dot == std::string_view::npos)
        return {text, {}};
    return {text.substr(0, dot), text.substr(dot + 1)};
}

} // namespace

bool isDosName(std::string_view hostName) {
    if (hostName.empty())
        return false;
    for (unsigned char c : hostName) {
        if (isForbidden(c))
            return false;
    }
    auto [base, extension] = splitAtFirstDot(hostName);
    bool hasDot = base.size() != hostName.size();
    if (base.empty() || base.size() > baseWidth)
        return false; // ".", "..", ".profile", "ninechars"
    if (hasDot && (extension.empty() || extension.size() > extensionWidth))
        return false; // "A." is "A" to DOS, another name than the host's
    return extension.find('.') == std::string_view::npos;
}

DosPattern compileDosPattern(std::string_view pattern) {
    auto [base, extension] = splitAtFirstDot(pattern);
    return {paddedPattern<baseWidth>(base), paddedPattern<extensionWidth>(extension)};
}

bool matchesDosPattern(const DosPattern& pattern, std::string_view name) {
    auto [nameBase, nameExtension] = splitAtFirstDot(name);
    if (nameBase.size() > baseWidth || nameExtension.size() > extensionWidth ||
        nameExtension.find('.') != std::string_view::npos)
        return false;
    // The extension first: it tells most names apart at once.
    return partMatches(pattern.extension, padded<extensionWidth>(nameExtension)) &&
           partMatches(pattern.base, padded<baseWidth>(nameBase));
}

bool matchesDosPattern(std::string_view pattern, std::string_view name) {
    return matchesDosPattern(compileDosPattern(pattern), name);
}

} // namespace mb
