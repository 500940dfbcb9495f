// The built-in interpreter's reading of a command line, on arbitrary bytes.
#include "interpreter/command_line.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

bool holdsSeparator(std::string_view s) {
    return s.find_first_of(" \t>") != std::string_view::npos;
}

void check(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    mb::ParsedCommand parsed = mb::parseCommandLine(text);

    std::size_t taken = 0;
    for (const auto& word : parsed.words) {
        check(!word.empty());
        check(!holdsSeparator(word));
        check(text.find(word) != std::string_view::npos);
        taken += word.size();
    }
    // A redirection exactly when there is a ">"; its name is one word, perhaps empty.
    check(parsed.redirection.has_value() == (text.find('>') != std::string_view::npos));
    if (parsed.redirection) {
        check(!holdsSeparator(*parsed.redirection));
        check(text.find(*parsed.redirection) != std::string_view::npos);
        taken += parsed.redirection->size() + 1;
    }
    check(taken <= text.size());

    // The same command written plainly reads the same.
    std::string plain;
    for (const auto& word : parsed.words)
        plain += word + " ";
    if (parsed.redirection)
        plain += ">" + *parsed.redirection;
    mb::ParsedCommand again = mb::parseCommandLine(plain);
    check(again.words == parsed.words);
    check(again.redirection == parsed.redirection);

    // The tail is the command's arguments with their blanks: after the command word it reads as
    // the same words, and as nothing else.
    if (parsed.words.empty()) {
        check(parsed.tail.empty());
    } else {
        mb::ParsedCommand fromTail = mb::parseCommandLine(parsed.words.front() + parsed.tail);
        check(fromTail.words == parsed.words);
        check(!fromTail.redirection);
        check(fromTail.tail == parsed.tail);
    }
    return 0;
}
