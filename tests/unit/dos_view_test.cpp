// Where the DOS view's program is looked for.
#include "interpreter/dos_view.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace mb {
namespace {

// Two pure checks on fixed paths cover which viewer programs are candidates and how the chosen
// one's command line is put together. A named viewer is the sole candidate, even as a relative
// path; otherwise the one beside the running program precedes the installed one, and "mapbrowser"
// without a directory adds none.
TEST(DosView, ViewerCandidatesInOrder) {
    struct Case {
        const char* named;
        std::optional<std::string> own;
        std::vector<std::string> candidates;
    };
    const std::string installed = "/usr/libexec/mapbrowser/mapbrowser-dosview";
    const Case cases[] = {
        {"", "/home/p/build/mapbrowser", {"/home/p/build/mapbrowser-dosview", installed}},
        {"", "/usr/bin/mapbrowser", {"/usr/bin/mapbrowser-dosview", installed}},
        {"", std::nullopt, {installed}},
        {"", "mapbrowser", {installed}},
        {"/opt/viewer", "/usr/bin/mapbrowser", {"/opt/viewer"}},
        {"relative/viewer", std::nullopt, {"relative/viewer"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.named) + " " + c.own.value_or("(none)"));
        EXPECT_EQ(dosViewerCandidates(c.named, c.own, installed), c.candidates);
    }
}

// The viewer's path leads, and "--" keeps "-c" with DOSBox's own command.
TEST(DosView, ViewerGetsDosboxAfterTheSeparator) {
    EXPECT_EQ(dosViewerArguments("/v", {"/usr/bin/dosbox", "-c", "@EXIT"}),
              (std::vector<std::string>{"/v", "--", "/usr/bin/dosbox", "-c", "@EXIT"}));
}

} // namespace
} // namespace mb
