// Turns the bytes a terminal sends into keys: a character or a named key with its modifiers
// (takeKeyPress), or the PC key text derived from one (takeKey): one byte, or NUL followed by a
// PC scan code. Pure: bytes go in with feedBytes, the passing of time with passTime, keys come
// out of takeKeyPress and takeKey. It never reads a file.
#pragma once

#include "console/key_press.h"
#include "console/terminal_keys.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace mb {

// The most decoded keys that wait to be taken; more are dropped.
inline constexpr std::size_t maxWaitingKeys = 256;

struct KeyDecoder {
    std::chrono::milliseconds escDelay{50};  // a lone ESC is the Esc key after this long
    bool utf8Input = true;                   // multi-byte UTF-8 characters become CP437 bytes
    std::string pending;                     // bytes of a sequence not yet complete
    std::chrono::milliseconds pendingAge{0}; // time since the pending bytes stopped arriving
    std::deque<KeyPress> keys;               // decoded keys, oldest first
    bool sequenceTooLong = false; // the pending sequence outgrew its room: dropped at its end
    // An ESC came before the pending one: rxvt's Alt, which the pending sequence carries when
    // it is completed. The pending "ESC" alone then stands for ESC ESC.
    bool altPrefix = false;
    // A terminal's control string (DCS, SOS, PM, OSC, APC: a reply such as tmux's version) is
    // pending as its introducer alone; its bytes are dropped up to its terminator, whatever its
    // length. Set once a byte past the introducer came.
    bool stringBegun = false;
    bool stringEscape = false; // the string's last byte was an ESC: ST if a backslash follows
    // The sequences of the terminal's own description, looked up before the decoder's own
    // table: where one has another meaning there, the terminal's wins. Empty: the decoder's own
    // table alone.
    IndexedKeyTable terminalKeys;
    bool heldForTerminalKey = false; // the pending bytes begin one of terminalKeys
    bool replaying = false;          // held bytes go through the decoder's own rules again
};

void feedBytes(KeyDecoder& decoder, std::string_view bytes);
// Time has passed with no byte arriving; a pending lone ESC (or an incomplete sequence) is
// settled once its age reaches escDelay.
void passTime(KeyDecoder& decoder, std::chrono::milliseconds elapsed);
// Moves the oldest decoded key into key; false when there is none.
bool takeKeyPress(KeyDecoder& decoder, KeyPress& key);
// The PC key text of the oldest decoded key that has one (pcKeyText), the keys before it that
// have none dropped; false when there is none.
bool takeKey(KeyDecoder& decoder, std::string& key);
// How long until passTime would settle the pending bytes; nothing when none are pending.
std::optional<std::chrono::milliseconds> timeUntilDue(const KeyDecoder& decoder);

} // namespace mb
