// The keys a terminal's own description (its terminfo entry) names, as a table of byte
// sequences that the key decoder looks up before its own table. Pure: the table is built from
// strings that the terminal layer read, and handed to the decoder.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mb {

// The keys that terminals send sequences for and the PC keyboard has.
enum class Key : std::uint8_t {
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    Delete,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    BackTab,
    Count
};

struct TerminalKey {
    std::string bytes; // the whole sequence, ESC included
    Key key;
};
using TerminalKeyTable = std::vector<TerminalKey>;

// A terminfo capability that names one of the keys. Shifted forms (kLFT, kHOM ...) and the
// keypad's corners (ka1, ka3, kc1, kc3) give the key itself, as Shift with a grey key does on
// the PC.
struct KeyCapability {
    std::string_view name;
    int index; // its place among the string capabilities of the compiled terminfo format
    Key key;
};
// The capabilities read, in order of precedence: when an entry gives one sequence to two of
// them, the first one listed has it.
std::span<const KeyCapability> keyCapabilities();

// The longest sequence taken: the decoder holds no more.
inline constexpr std::size_t maxTerminalKeyLength = 32;

// Why a terminal's sequence for a key is not taken, or nothing when it is: a single byte is
// always a key of its own (printable characters, Enter, Tab, Backspace, Esc, Ctrl+C ...), and a
// sequence may not begin with a byte that must act at once.
std::optional<std::string_view> refusalOf(std::string_view bytes);

// Adds a capability's sequence to the table, unless it is refused or an earlier capability
// already has it. True when it was added.
bool addTerminalKey(TerminalKeyTable& table, std::string_view bytes, Key key);

} // namespace mb
