// A key as the key decoder reads it from a terminal: a character or a named key, with the
// modifiers that came with it. The PC key text that the browser reads is derived from it
// (pcKeyText); a program that types keys on a real keyboard (the DOS view) takes it whole, since
// it needs combinations the browser has no text for (Ctrl+Up, Alt+Enter, Alt+Backspace).
#pragma once

#include "console/terminal_keys.h"

#include <cstdint>
#include <string>

namespace mb {

// Modifier bits, as xterm's parameter m carries them in m - 1.
namespace modifier {
inline constexpr unsigned shift = 1;
inline constexpr unsigned alt = 2;
inline constexpr unsigned ctrl = 4;
inline constexpr unsigned other = 0x100; // Meta, Super and the like: never a PC key
} // namespace modifier

struct KeyPress {
    bool named = false;         // a key of Key; else a character
    Key key = Key::Up;          // when named
    std::uint8_t character = 0; // when not: a code page 437 byte or a control code (8 is
                                // Backspace, 9 Tab, 13 Enter, 27 Esc, 1 to 26 Ctrl+A to Z)
    unsigned modifiers = 0;     // besides what the character says itself: Alt for ESC first

    static constexpr KeyPress ofCharacter(std::uint8_t c, unsigned modifiers = 0) {
        return {false, Key::Up, c, modifiers};
    }
    static constexpr KeyPress ofKey(Key k, unsigned modifiers = 0) {
        return {true, k, 0, modifiers};
    }
    friend bool operator==(const KeyPress&, const KeyPress&) = default;
};

// The browser's key text of a key: one byte, NUL followed by a PC scan code, or "" when the PC
// keyboard's BIOS gives no code for it.
std::string pcKeyText(const KeyPress& press);

} // namespace mb
