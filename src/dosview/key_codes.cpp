#include "dosview/key_codes.h"

#include <array>
#include <string>
#include <string_view>

namespace mb::dosview {
namespace {

constexpr KeyCode kEvdevOffset = 8;
constexpr KeyCode kEscape = 1 + kEvdevOffset;
constexpr KeyCode kBackspace = 14 + kEvdevOffset;
constexpr KeyCode kTab = 15 + kEvdevOffset;
constexpr KeyCode kEnter = 28 + kEvdevOffset;
constexpr KeyCode kSpace = 57 + kEvdevOffset;

// The keys of the main block by row, as scan codes: each character of a row's text is typed by
// the key at its place, and the row's shifted text by the same key with Shift.
struct KeyRow {
    std::uint8_t firstScanCode;
    std::string_view plain;
    std::string_view shifted;
};
constexpr KeyRow kRows[] = {
    {2, "1234567890-=", "!@#$%^&*()_+"},
    {16, "qwertyuiop[]", "QWERTYUIOP{}"},
    {30, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {43, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

// The codes of the named keys, in the order of Key.
constexpr std::array<KeyCode, std::size_t(Key::Count)> kNamedKeys{{
    111, // Up
    116, // Down
    113, // Left
    114, // Right
    110, // Home
    115, // End
    112, // PageUp
    117, // PageDown
    118, // Insert
    119, // Delete
    67,  // F1 to F10: 67 to 76
    68,   69, 70, 71, 72, 73, 74, 75, 76,
    95,   // F11
    96,   // F12
    kTab, // BackTab: Tab with Shift (added below)
}};

// The keypad's digits 0 to 9.
constexpr std::array<KeyCode, 10> kKeypadDigits{90, 87, 88, 89, 83, 84, 85, 79, 80, 81};
constexpr std::uint8_t kFirstNonAscii = 0x80;

// Alt and the code in decimal on the keypad.
KeyChord altKeypadChord(std::uint8_t code) {
    const std::string digits = std::to_string(code);
    KeyChord chord;
    chord.modifiers = {keycode::leftAlt};
    chord.key = kKeypadDigits[std::size_t(digits[0] - '0')];
    for (std::size_t i = 1; i < digits.size(); ++i)
        chord.thenTapped.push_back(kKeypadDigits[std::size_t(digits[i] - '0')]);
    return chord;
}

struct Typed {
    KeyCode key = 0;
    bool shift = false;
};

std::optional<Typed> printable(char c) {
    if (c == ' ')
        return Typed{kSpace, false};
    for (const KeyRow& row : kRows) {
        if (const std::size_t at = row.plain.find(c); at != std::string_view::npos)
            return Typed{KeyCode(row.firstScanCode + at + kEvdevOffset), false};
        if (const std::size_t at = row.shifted.find(c); at != std::string_view::npos)
            return Typed{KeyCode(row.firstScanCode + at + kEvdevOffset), true};
    }
    return std::nullopt;
}

// A control code as the key typed with Ctrl: 1 to 26 the letters, 28 to 31 \ ] ^ _.
std::optional<Typed> controlCode(std::uint8_t c) {
    if (c >= 1 && c <= 26)
        return printable(char('a' + c - 1));
    switch (c) {
    case 28:
        return printable('\\');
    case 29:
        return printable(']');
    case 30:
        return printable('^');
    case 31:
        return printable('_');
    default:
        return std::nullopt;
    }
}

void addModifiers(KeyChord& chord, unsigned modifiers) {
    if ((modifiers & modifier::ctrl) != 0)
        chord.modifiers.push_back(keycode::leftCtrl);
    if ((modifiers & modifier::alt) != 0)
        chord.modifiers.push_back(keycode::leftAlt);
    if ((modifiers & modifier::shift) != 0)
        chord.modifiers.push_back(keycode::leftShift);
}

} // namespace

std::optional<KeyChord> chordOf(const KeyPress& press) {
    if ((press.modifiers & modifier::other) != 0)
        return std::nullopt;
    KeyChord chord;
    unsigned modifiers = press.modifiers;
    if (press.named) {
        chord.key = kNamedKeys[std::size_t(press.key)];
        if (press.key == Key::BackTab)
            modifiers |= modifier::shift;
        addModifiers(chord, modifiers);
        return chord;
    }
    const std::uint8_t c = press.character;
    if (c >= kFirstNonAscii && press.modifiers == 0)
        return altKeypadChord(c);
    std::optional<Typed> typed;
    switch (c) {
    case 8:
        typed = Typed{kBackspace, false};
        break;
    case 9:
        typed = Typed{kTab, false};
        break;
    case 13:
        typed = Typed{kEnter, false};
        break;
    case 10: // Ctrl+Enter, as the PC types line feed
        typed = Typed{kEnter, false};
        modifiers |= modifier::ctrl;
        break;
    case 27:
        typed = Typed{kEscape, false};
        break;
    default:
        if (c >= 0x20 && c < 0x7F) {
            typed = printable(char(c));
        } else if (c < 0x20) {
            typed = controlCode(c);
            modifiers |= modifier::ctrl;
        }
        break;
    }
    if (!typed)
        return std::nullopt;
    if (typed->shift)
        modifiers |= modifier::shift;
    chord.key = typed->key;
    addModifiers(chord, modifiers);
    return chord;
}

} // namespace mb::dosview
