/*
 * Finds the terminal's character set from the text of the locale variables alone, and loads a
 * locale only when that text names no codeset.
 */
#include "console/locale_codeset.h"

#include "base/texts.h"

#include <clocale>
#include <cstdlib>
#include <langinfo.h>
#include <string_view>

namespace mb {

namespace {

// The codeset of the "C" and "POSIX" locales.
constexpr const char* plainCodeset = "ANSI_X3.4-1968";

bool isSet(const char* value) {
    return value != nullptr && *value != '\0';
}

} // namespace

std::optional<std::string> codesetNamedBy(const char* lcAll, const char* lcCtype,
                                          const char* lang) {
    const char* chosen = isSet(lcAll) ? lcAll : isSet(lcCtype) ? lcCtype : isSet(lang) ? lang : "C";
    const std::string_view name = chosen;
    if (name == "C" || name == "POSIX")
        return plainCodeset;
    if (name.find('/') != std::string_view::npos)
        return std::nullopt;
    // The modifier goes first, so that a dot behind "@" is not taken for the codeset's:
    // "de_DE.UTF-8@euro" leaves "de_DE.UTF-8", whose dot at 5 gives "UTF-8".
    const std::string_view withoutModifier = name.substr(0, name.find('@'));
    const std::size_t dot = withoutModifier.find('.');
    if (dot == std::string_view::npos || dot + 1 == withoutModifier.size())
        return std::nullopt;
    return std::string(withoutModifier.substr(dot + 1));
}

std::string terminalCodeset() {
    if (auto named =
            codesetNamedBy(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")))
        return *named;
    // If this fails, the locale in force stays and nl_langinfo answers for that one.
    std::setlocale(LC_CTYPE, "");
    return nl_langinfo(CODESET);
}

bool isUtf8Codeset(const char* codeset) {
    return codeset != nullptr &&
           (equalInAnyCase(codeset, "UTF-8") || equalInAnyCase(codeset, "UTF8"));
}

} // namespace mb
