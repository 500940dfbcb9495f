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

// A table with an index of its sequences by their bytes (a tree of their prefixes), built when
// the table is set, so that the bytes a terminal sends are looked up one step a byte instead
// of a pass over the table.
class IndexedKeyTable {
public:
    static constexpr int none = -1;

    IndexedKeyTable() = default;
    // NOLINTNEXTLINE(google-explicit-constructor): a table is assigned as it is
    IndexedKeyTable(TerminalKeyTable table);

    const TerminalKeyTable& table() const { return table_; }
    bool empty() const { return table_.empty(); }

    // The node of these bytes: what the sequences that begin with them have in common; none when
    // no sequence begins with them. The node of no bytes is 0 (none for an empty table).
    int nodeOf(std::string_view bytes) const;
    // The node of the node's bytes and b; none when no sequence begins with them.
    int next(int node, unsigned char b) const;
    // Whether a sequence is longer than the node's bytes and begins with them.
    bool goesOn(int node) const { return nodes_[std::size_t(node)].child != none; }
    // The first sequence of the table that is exactly the node's bytes; null for none.
    const TerminalKey* exactly(int node) const {
        const int key = nodes_[std::size_t(node)].key;
        return key == none ? nullptr : &table_[std::size_t(key)];
    }

private:
    struct Node {
        int child = none;   // the first of the nodes one byte further
        int sibling = none; // the next node of the same bytes but the last
        unsigned char byte = 0;
        int key = none; // the index in the table of the first sequence that ends here
    };

    TerminalKeyTable table_;
    std::vector<Node> nodes_;
};

// addTerminalKey on the table, its index built again.
bool addTerminalKey(IndexedKeyTable& keys, std::string_view bytes, Key key);

} // namespace mb
