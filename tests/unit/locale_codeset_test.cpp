/*
 * Checks which codeset name comes out of three locale settings, handed over as arguments rather
 * than set in the environment.
 */
#include "console/locale_codeset.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace mb {
namespace {

TEST(LocaleCodeset, TheFirstSettingThatIsSetNamesIt) {
    struct Case {
        // Null and "" are both passed over: the second row skips lcAll and takes ISO-8859-15 from
        // lcCtype, between the dot and the @.
        const char *lcAll, *lcCtype, *lang;
        // Empty when the deciding name gives no codeset; later settings are not tried, so en_US
        // yields nothing despite C.UTF-8 in lang.
        std::optional<std::string> codeset;
    } cases[] = {
        {"C.UTF-8", nullptr, nullptr, "UTF-8"},
        {"", "de_DE.ISO-8859-15@euro", "C.UTF-8", "ISO-8859-15"},
        {nullptr, nullptr, "en_US.utf8", "utf8"},
        {"", "", "", "ANSI_X3.4-1968"},
        {nullptr, nullptr, nullptr, "ANSI_X3.4-1968"},
        {"POSIX", "C.UTF-8", "C.UTF-8", "ANSI_X3.4-1968"},
        {nullptr, "C", "en_GB.UTF-8", "ANSI_X3.4-1968"},
        {"en_US", nullptr, "C.UTF-8", std::nullopt}, // from the locale's own data
        {"sr_RS@latin", nullptr, nullptr, std::nullopt},
        {"en_US.", nullptr, nullptr, std::nullopt},
        {"./my.locale", nullptr, nullptr, std::nullopt}, // a path
    };
    // The failure message shows null as a dash, since a null char pointer must not be streamed.
    for (const Case& c : cases)
        EXPECT_EQ(codesetNamedBy(c.lcAll, c.lcCtype, c.lang), c.codeset)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcCtype ? c.lcCtype : "-") << " "
            << (c.lang ? c.lang : "-");
}

} // namespace
} // namespace mb
