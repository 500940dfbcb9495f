// Keys typed on DOSBox's keyboard: a key from the terminal (a character or a named key with its
// modifiers) as the X key codes of the PC keyboard that type it, modifiers first. The codes are
// those of an X server with the evdev rules (the PC's set 1 scan code plus 8 for the main keys),
// and DOSBox reads them by position (usescancodes), so a US layout is typed whatever the DOS
// layout. Pure.
#pragma once

#include "console/key_press.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace mb::dosview {

using KeyCode = std::uint8_t;

namespace keycode {
inline constexpr KeyCode leftShift = 50;
inline constexpr KeyCode leftCtrl = 37;
inline constexpr KeyCode leftAlt = 64;
} // namespace keycode

// The keys pressed together for one key: the modifiers, in the order pressed, then the key, then
// (while the modifiers are still held) the keys tapped one after another after it.
struct KeyChord {
    std::vector<KeyCode> modifiers;
    KeyCode key = 0;
    std::vector<KeyCode> thenTapped{};
    friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

// The chord of a key, or nothing for a key the PC keyboard cannot type (Meta or Super, DEL). A
// character of code page 437 outside ASCII is typed as DOS types any code: its number in
// decimal on the keypad with Alt held.
std::optional<KeyChord> chordOf(const KeyPress& press);

} // namespace mb::dosview
