#include "console/terminfo.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>

// term.h defines a macro for every capability name; it is included here alone, last.
#include <term.h>

namespace mb {

TerminalDescription readTerminalDescription(const char* term) {
    TerminalDescription description;
    if (term == nullptr || term[0] == '\0')
        return description;
    // setupterm only asks the descriptor it is given for its settings and size, and writes
    // nothing; it gets one that is no terminal, so that it asks nothing of the user's. With
    // errret (status) it prints nothing either.
    const int quiet = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int status = 0;
    TERMINAL* const before = cur_term;
    const bool read =
        setupterm(term, quiet < 0 ? STDERR_FILENO : quiet, &status) == 0 && status == 1;
    if (quiet >= 0)
        close(quiet);
    if (read) {
        description.found = true;
        const int count = tigetnum("colors");
        description.colours = count >= 0 ? count : -1;
        for (const KeyCapability& capability : keyCapabilities()) {
            const std::string name(capability.name);
            // Every name is a string capability's, so the answer is a string or null (absent or
            // cancelled), never tigetstr's mark for a name of another kind.
            const char* value = tigetstr(name.c_str());
            if (value != nullptr)
                addTerminalKey(description.keys, value, capability.key);
        }
    }
    // What setupterm loaded, even for an entry it refused (a printing terminal's), is freed.
    TERMINAL* const loaded = set_curterm(before);
    if (loaded != nullptr && loaded != before)
        del_curterm(loaded);
    return description;
}

} // namespace mb
