/*
 * Vets the byte sequences a terminal sends for its keys and indexes them by prefix for lookup one
 * byte at a time. A sequence first passes refusalOf, then enters a flat table unless its bytes are
 * already there. IndexedKeyTable turns that table into a tree whose nodes live in one vector and
 * refer to each other, and to table entries, by index. The tree is built only in the constructor,
 * so adding a key to an indexed table means constructing a new one.
 */
#include "console/terminal_keys.h"

#include <algorithm>
#include <array>
#include <utility>

namespace mb {
namespace {

// Order matters: addTerminalKey keeps the first entry for a sequence, so with keys added in this
// order kcuu1 wins over kri when both give the same bytes.
constexpr KeyCapability kCapabilities[] = {
    {"kcuu1", 87, Key::Up},       {"kcud1", 61, Key::Down},    {"kcub1", 79, Key::Left},
    {"kcuf1", 83, Key::Right},    {"khome", 76, Key::Home},    {"kend", 164, Key::End},
    {"kpp", 82, Key::PageUp},     {"knp", 81, Key::PageDown},  {"kich1", 77, Key::Insert},
    {"kdch1", 59, Key::Delete},   {"kf1", 66, Key::F1},        {"kf2", 68, Key::F2},
    {"kf3", 69, Key::F3},         {"kf4", 70, Key::F4},        {"kf5", 71, Key::F5},
    {"kf6", 72, Key::F6},         {"kf7", 73, Key::F7},        {"kf8", 74, Key::F8},
    {"kf9", 75, Key::F9},         {"kf10", 67, Key::F10},      {"kf11", 216, Key::F11},
    {"kf12", 217, Key::F12},      {"kcbt", 148, Key::BackTab}, {"kri", 85, Key::Up},
    {"kind", 84, Key::Down},      {"kLFT", 201, Key::Left},    {"kRIT", 210, Key::Right},
    {"kHOM", 199, Key::Home},     {"kEND", 194, Key::End},     {"kPRV", 206, Key::PageUp},
    {"kNXT", 204, Key::PageDown}, {"kIC", 200, Key::Insert},   {"kDC", 191, Key::Delete},
    {"ka1", 139, Key::Home},      {"ka3", 140, Key::PageUp},   {"kc1", 142, Key::End},
    {"kc3", 143, Key::PageDown},
};

constexpr char kEsc = '\x1b';

// What a byte typed alone means to the keyboard, for the bytes that must keep that meaning.
std::optional<std::string_view> ownMeaning(unsigned char b) {
    switch (b) {
    case 0:
        return "Ctrl+2";
    case 3:
        return "Ctrl+C";
    case 8:
    case 127:
        return "Backspace";
    case 9:
        return "Tab";
    case 10:
        return "line feed, the Enter of some keyboards";
    case 13:
        return "Enter";
    case kEsc:
        return "Esc";
    default:
        break;
    }
    if (b >= 0x20 && b < 0x7F)
        return "a printable character";
    if (b >= 0x80)
        return "a character or a UTF-8 byte, not a control";
    return std::nullopt;
}

} // namespace

std::span<const KeyCapability> keyCapabilities() {
    return kCapabilities;
}

// What passes is ESC with at least one byte after it, or a sequence starting with a control byte
// that ownMeaning does not list: 0x01 passes even alone, while 0x09 is refused at any length.
std::optional<std::string_view> refusalOf(std::string_view bytes) {
    if (bytes.empty())
        return "empty";
    if (bytes.size() > maxTerminalKeyLength)
        return "longer than the decoder holds";
    const auto first = static_cast<unsigned char>(bytes[0]);
    if (first == kEsc)
        return bytes.size() == 1 ? std::optional<std::string_view>("Esc alone") : std::nullopt;
    // Comes before ownMeaning, which would also refuse these bytes but give the reason for a
    // character.
    if (bytes.size() > 1 && first >= 0x80 && first < 0xA0)
        return "begins with an 8-bit control, which the decoder does not read";
    if (std::optional<std::string_view> meaning = ownMeaning(first))
        return bytes.size() == 1 ? meaning : "begins with a byte that is a key of its own";
    return std::nullopt;
}

bool addTerminalKey(TerminalKeyTable& table, std::string_view bytes, Key key) {
    if (refusalOf(bytes))
        return false;
    if (std::any_of(table.begin(), table.end(),
                    [&](const TerminalKey& k) { return k.bytes == bytes; }))
        return false;
    table.push_back(TerminalKey{std::string(bytes), key});
    return true;
}

IndexedKeyTable::IndexedKeyTable(TerminalKeyTable table) : table_(std::move(table)) {
    if (table_.empty())
        return;
    std::size_t bytes = 1;
    for (const TerminalKey& k : table_)
        bytes += k.bytes.size();
    // ESC O A and ESC O B reserve 7 nodes and use 5, since they share the start, ESC and O.
    nodes_.reserve(bytes); // a node for the empty start and at most one for each byte
    nodes_.emplace_back();
    for (std::size_t i = 0; i < table_.size(); ++i) {
        int node = 0;
        for (char c : table_[i].bytes) {
            const auto b = static_cast<unsigned char>(c);
            int below = next(node, b);
            if (below == none) {
                below = int(nodes_.size());
                Node added;
                added.byte = b;
                // The new node goes in front of its parent's children, so the former first child
                // becomes its sibling.
                added.sibling = nodes_[std::size_t(node)].child;
                nodes_.push_back(added);
                nodes_[std::size_t(node)].child = below;
            }
            node = below;
        }
        if (nodes_[std::size_t(node)].key == none)
            nodes_[std::size_t(node)].key = int(i); // the first of the table that ends here
    }
}

// The node must be a real one, not none: it is used as an index unchecked.
int IndexedKeyTable::next(int node, unsigned char b) const {
    for (int n = nodes_[std::size_t(node)].child; n != none; n = nodes_[std::size_t(n)].sibling)
        if (nodes_[std::size_t(n)].byte == b)
            return n;
    return none;
}

int IndexedKeyTable::nodeOf(std::string_view bytes) const {
    int node = nodes_.empty() ? none : 0;
    for (std::size_t i = 0; i < bytes.size() && node != none; ++i)
        node = next(node, static_cast<unsigned char>(bytes[i]));
    return node;
}

// Works on a copy, so a refused key leaves the index untouched. After a successful add, pointers
// obtained from exactly() are no longer valid, as the old table is replaced.
bool addTerminalKey(IndexedKeyTable& keys, std::string_view bytes, Key key) {
    TerminalKeyTable table = keys.table();
    if (!addTerminalKey(table, bytes, key))
        return false;
    keys = IndexedKeyTable(std::move(table));
    return true;
}

} // namespace mb
