// The programs the benchmark runs: how each is started, what its complete page shows, its keys.
#pragma once

#include "measure.h"

#include <string>

namespace bench {

// The environment every program runs in: TERM, the locale and ESCDELAY set, the variables
// that would change what the programs do removed.
LaunchPlan launchSpec(const std::string& path, const std::string& dir,
                      const std::string& standardInput);
// The browser, and the floor programs, which draw the same page text and quit the same way.
Profile mapbrowserProfile(const std::string& path, const std::string& dir, int maps,
                          const std::string& name = "mapbrowser");
Profile fzfProfile(const std::string& path, const std::string& dir, const std::string& names,
                   int maps);

} // namespace bench
