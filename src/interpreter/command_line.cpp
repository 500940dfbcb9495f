#include "interpreter/command_line.h"

namespace mb {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// A word or a redirection name ends at a blank or at the next ">".
bool endsWord(char c) {
    return isBlank(c) || c == '>';
}

} // namespace

ParsedCommand parseCommandLine(std::string_view text) {
    ParsedCommand parsed;
    std::size_t i = 0;
    auto takeWord = [&] {
        std::size_t start = i;
        while (i < text.size() && !endsWord(text[i]))
            ++i;
        return std::string(text.substr(start, i - start));
    };
    auto inTail = [&] { return !parsed.words.empty(); };
    while (i < text.size()) {
        if (isBlank(text[i])) {
            if (inTail())
                parsed.tail += text[i];
            ++i;
        } else if (text[i] == '>') {
            // As in DOS the redirection may stand anywhere and the last one counts. A ">" with no
            // name after it leaves an empty name, which the interpreter reports.
            ++i;
            while (i < text.size() && isBlank(text[i]))
                ++i;
            parsed.redirection = takeWord();
        } else {
            bool commandWord = !inTail();
            parsed.words.push_back(takeWord());
            if (!commandWord)
                parsed.tail += parsed.words.back();
        }
    }
    return parsed;
}

} // namespace mb
