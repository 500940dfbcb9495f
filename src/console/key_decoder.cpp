// The key decoder: terminal bytes to keys with their modifiers.
//
// Bytes are read one at a time. An ESC starts a sequence that is held in `pending` until it is
// complete: ESC and one more byte (Alt+letter), a CSI (ESC [ ... final byte) or an SS3 (ESC O
// ... final byte). A complete CSI or SS3 is brought to a plain form and a set of modifiers (the
// xterm ";m" parameter, rxvt's final bytes $ ^ @, the old ESC O m X form), and the plain form is
// looked up in one table of sequences. The key comes out with its modifiers (a KeyPress), also
// where the PC keyboard's BIOS has no code for the combination; its PC key text is derived from
// it (key_press.cpp). Multi-byte UTF-8 characters are held in `pending` the same way until
// their last byte.
//
// rxvt and Eterm send Alt with a key as ESC followed by the key's whole sequence (ESC ESC [ C
// for Alt+Right). An ESC followed by another ESC is therefore held as an Alt prefix: when a
// CSI or SS3 sequence follows and completes, it is that key with Alt, and the first ESC is not
// the Esc key. ESC ESC followed by anything else, or by nothing in time, is Esc as before.
//
// A terminal's control string, DCS (ESC P), SOS (ESC X), PM (ESC ^), OSC (ESC ]) or APC (ESC _),
// is no key: a reply to a question a program asked, such as tmux's version
// (ESC P > | tmux 3.3a ESC \). It is swallowed whole up to its terminator, ST (ESC \) or BEL.
// Its length does not matter: its bytes are counted, never kept, so that a long reply (a
// clipboard's contents in OSC 52) is dropped whole and none of it is read as keys. An ESC
// followed by anything else ends it and starts a sequence of its own, as in a terminal; so does
// a pause as long as the escape delay, so that a lost terminator cannot eat the keys for good.
// The introducer alone, with nothing after it in time, is Alt with its key (ESC P: Alt+P).
//
// Decoded keys wait in a queue of at most maxWaitingKeys; a key past that is dropped, as the
// PC's keyboard buffer drops the keys typed into a full buffer.
#include "console/key_decoder.h"

#include "console/cp437.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace mb {
namespace {

constexpr char kEsc = '\x1b';
// Longest sequence held; the rest of a longer one is swallowed up to its final byte.
constexpr std::size_t kMaxSequence = 32;
constexpr char kBel = '\x07';
constexpr char kStringTerminator = '\\'; // after an ESC

// The byte after ESC that opens a control string.
bool opensControlString(unsigned char b) {
    return b == 'P' || b == 'X' || b == '^' || b == ']' || b == '_';
}

constexpr unsigned kShift = modifier::shift;
constexpr unsigned kAlt = modifier::alt;
constexpr unsigned kCtrl = modifier::ctrl;
constexpr unsigned kOtherModifier = modifier::other;

// A key found, or nothing (an unknown sequence).
using Found = std::optional<KeyPress>;

// The sequences, written without their leading ESC and in their plain form: modifier
// parameters and rxvt's modifier final bytes are taken off before the look-up, so
// "ESC [ 1 ; 5 A", "ESC [ 5 A" and "ESC O 5 A" all find "[A" with Ctrl. A CSI key with a
// letter final byte is listed as "[X" (its parameter 1 dropped), a numbered one as "[n~".
// Some forms carry a modifier of their own (rxvt's lower-case arrows, the Shift+F3 to F10 of
// rxvt and the Linux console); those rows name it.
struct SequenceRow {
    Key key;
    unsigned modifiers;
    std::array<std::string_view, 4> forms;
};

constexpr SequenceRow kSequences[] = {
    // xterm and kin, tmux, screen, PuTTY, the Linux console, rxvt
    {Key::Up, 0, {"[A", "OA"}},
    {Key::Down, 0, {"[B", "OB"}},
    {Key::Right, 0, {"[C", "OC"}},
    {Key::Left, 0, {"[D", "OD"}},
    {Key::Home, 0, {"[H", "OH", "[1~", "[7~"}},
    {Key::End, 0, {"[F", "OF", "[4~", "[8~"}},
    {Key::Insert, 0, {"[2~"}},
    {Key::Delete, 0, {"[3~"}},
    {Key::PageUp, 0, {"[5~"}},
    {Key::PageDown, 0, {"[6~"}},
    {Key::F1, 0, {"OP", "[P", "[11~", "[[A"}},
    {Key::F2, 0, {"OQ", "[Q", "[12~", "[[B"}},
    {Key::F3, 0, {"OR", "[R", "[13~", "[[C"}},
    {Key::F4, 0, {"OS", "[S", "[14~", "[[D"}},
    {Key::F5, 0, {"[15~", "[[E"}},
    {Key::F6, 0, {"[17~"}},
    {Key::F7, 0, {"[18~"}},
    {Key::F8, 0, {"[19~"}},
    {Key::F9, 0, {"[20~"}},
    {Key::F10, 0, {"[21~"}},
    {Key::F11, 0, {"[23~"}},
    {Key::F12, 0, {"[24~"}},
    {Key::BackTab, 0, {"[Z"}},
    // rxvt: Shift+arrows and Ctrl+arrows
    {Key::Up, kShift, {"[a"}},
    {Key::Down, kShift, {"[b"}},
    {Key::Right, kShift, {"[c"}},
    {Key::Left, kShift, {"[d"}},
    {Key::Up, kCtrl, {"Oa"}},
    {Key::Down, kCtrl, {"Ob"}},
    {Key::Right, kCtrl, {"Oc"}},
    {Key::Left, kCtrl, {"Od"}},
    // rxvt and the Linux console: Shift+F3 to Shift+F10 (Shift+F1 and F2 look like F11, F12)
    {Key::F3, kShift, {"[25~"}},
    {Key::F4, kShift, {"[26~"}},
    {Key::F5, kShift, {"[28~"}},
    {Key::F6, kShift, {"[29~"}},
    {Key::F7, kShift, {"[31~"}},
    {Key::F8, kShift, {"[32~"}},
    {Key::F9, kShift, {"[33~"}},
    {Key::F10, kShift, {"[34~"}},
};

// The index of the first row that has the form; -1 for none.
constexpr int rowOfForm(std::string_view form) {
    for (std::size_t row = 0; row < std::size(kSequences); ++row)
        for (const std::string_view& f : kSequences[row].forms)
            if (f.size() == form.size() && f == form) // the length first: GCC 12 needs it here
                return int(row);
    return -1;
}

// The forms of two bytes, an introducer ('[' or 'O') and a final byte, looked up at once: the
// row rowOfForm gives for each; -1 for none.
struct LetterForms {
    std::array<std::array<std::int16_t, 128>, 2> row{};
};

constexpr LetterForms letterForms() {
    LetterForms forms;
    for (int introducer = 0; introducer < 2; ++introducer) {
        for (int final = 0; final < 128; ++final) {
            const char form[] = {introducer == 0 ? '[' : 'O', char(final)};
            forms.row[std::size_t(introducer)][std::size_t(final)] =
                std::int16_t(rowOfForm(std::string_view(form, 2)));
        }
    }
    return forms;
}

constexpr LetterForms kLetterForms = letterForms();
static_assert(std::size(kSequences) < 128);

const SequenceRow* findForm(std::string_view form) {
    if (form.size() == 2 && (form[0] == '[' || form[0] == 'O') &&
        static_cast<unsigned char>(form[1]) < 128) {
        const int row =
            kLetterForms.row[form[0] == '[' ? 0 : 1][static_cast<unsigned char>(form[1])];
        return row < 0 ? nullptr : &kSequences[row];
    }
    const int row = rowOfForm(form);
    return row < 0 ? nullptr : &kSequences[row];
}

// A table row's key with further modifiers; nothing for no row.
Found keyOfRow(const SequenceRow* row, unsigned modifiers) {
    if (row == nullptr)
        return std::nullopt;
    return KeyPress::ofKey(row->key, row->modifiers | modifiers);
}

// xterm's modifier parameter: 1 (or left out) none, 2 Shift, 3 Alt, 5 Ctrl, and their sums.
unsigned modifierParameter(int m) {
    if (m < 0 || m == 1)
        return 0;
    if (m >= 2 && m <= 8)
        return unsigned(m - 1);
    return kOtherModifier;
}

// The numeric parameters "a;b" of a sequence: at most two, an empty one is -1. False when the
// text holds anything else or a number too long to be a key's.
struct Parameters {
    std::array<int, 2> value{-1, -1};
    int count = 0;
};

bool parseParameters(std::string_view text, Parameters& out) {
    if (text.empty())
        return true;
    out.count = 1;
    int digits = 0;
    for (char c : text) {
        if (c == ';') {
            if (out.count == 2)
                return false;
            ++out.count;
            digits = 0;
        } else if (c >= '0' && c <= '9') {
            if (++digits > 4)
                return false;
            int& v = out.value[std::size_t(out.count - 1)];
            v = (v < 0 ? 0 : v * 10) + (c - '0');
        } else {
            return false;
        }
    }
    return true;
}

// A key with a letter final byte: introducer '[' or 'O', then nothing, "m", or "1;m"; `extra`
// modifiers are added to the sequence's own.
Found decodeLetterForm(char introducer, std::string_view body, char final, unsigned extra) {
    Parameters p;
    if (!parseParameters(body, p))
        return std::nullopt;
    unsigned modifiers = 0;
    if (p.count == 1)
        modifiers = modifierParameter(p.value[0]);
    if (p.count == 2) {
        if (p.value[0] > 1)
            return std::nullopt;
        modifiers = modifierParameter(p.value[1]);
    }
    const char form[] = {introducer, final};
    return keyOfRow(findForm(std::string_view(form, 2)), modifiers | extra);
}

// A numbered key: "n~", "n;m~", or rxvt's "n$" (Shift), "n^" (Ctrl), "n@" (Ctrl+Shift).
Found decodeNumberedForm(std::string_view body, char final, unsigned extra) {
    Parameters p;
    if (!parseParameters(body, p) || p.count == 0 || p.value[0] < 0)
        return std::nullopt;
    unsigned modifiers = 0;
    if (final == '~') {
        if (p.count == 2)
            modifiers = modifierParameter(p.value[1]);
    } else {
        if (p.count != 1)
            return std::nullopt;
        modifiers = final == '$' ? kShift : final == '^' ? kCtrl : kCtrl | kShift;
    }
    std::string form = "[";
    form += std::to_string(p.value[0]);
    form += '~';
    return keyOfRow(findForm(form), modifiers | extra);
}

// A complete CSI: ESC [ body final.
Found decodeCsi(std::string_view body, char final, unsigned extra) {
    if (!body.empty() && (final == '~' || final == '$' || final == '^' || final == '@'))
        return decodeNumberedForm(body, final, extra);
    return decodeLetterForm('[', body, final, extra);
}

// The length of the UTF-8 character a lead byte starts; 0 for a byte that starts none.
std::size_t utf8Length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    return 0;
}

// A complete UTF-8 character: its code page 437 byte, or nothing when it has none or the bytes
// are not a valid character (overlong, a surrogate, beyond U+10FFFF).
Found decodeUtf8(std::string_view bytes) {
    static constexpr char32_t kLeadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    char32_t u = char32_t(static_cast<unsigned char>(bytes[0])) & kLeadMask[bytes.size()];
    for (std::size_t i = 1; i < bytes.size(); ++i)
        u = (u << 6) | (char32_t(static_cast<unsigned char>(bytes[i])) & 0x3F);
    if (u < kLeast[bytes.size()] || (u >= 0xD800 && u <= 0xDFFF) || u > 0x10FFFF)
        return std::nullopt;
    const int b = unicodeToCp437(u);
    if (b <= 0)
        return std::nullopt;
    return KeyPress::ofCharacter(std::uint8_t(b));
}

constexpr KeyPress kEscKey = KeyPress::ofCharacter(std::uint8_t(kEsc));

void emit(KeyDecoder& d, Found key) {
    if (key && d.keys.size() < maxWaitingKeys)
        d.keys.push_back(*key);
}

// Alt with the key of byte b after an ESC; nothing for a byte of no key (one of a UTF-8
// character). DEL is the Backspace key.
Found altWith(unsigned char b) {
    if (b >= 0x80)
        return std::nullopt;
    return KeyPress::ofCharacter(b == 127 ? 8 : b, kAlt);
}

void feedByte(KeyDecoder& d, unsigned char b);
void finish(KeyDecoder& d, Found key);
unsigned prefixModifiers(const KeyDecoder& d);

// The terminal's own sequences. They are matched byte by byte from the first: while the bytes
// so far begin one of them, they are held; the whole sequence gives its key. Bytes that turn
// out to begin none go through the decoder's own rules again, as if the table had not been
// there, so that a terminal's table never loses a key the decoder's own rules give.

const TerminalKey* exactTerminalKey(const KeyDecoder& d, std::string_view bytes) {
    const int node = d.terminalKeys.nodeOf(bytes);
    return node == IndexedKeyTable::none ? nullptr : d.terminalKeys.exactly(node);
}

// The held bytes, given up on, fed to the decoder's own rules (the Alt prefix as the ESC it
// stood for).
void replayHeld(KeyDecoder& d) {
    // An ESC, ESC [ or ESC O (after an Alt prefix or not) the decoder's own rules hold the same
    // way: going through them again gives back the very bytes pending and the prefix.
    const std::string_view held = d.pending;
    if (!held.empty() && held.size() <= 2 && held[0] == kEsc &&
        (held.size() == 1 || held[1] == '[' || held[1] == 'O')) {
        d.heldForTerminalKey = false;
        return;
    }
    std::string bytes = d.altPrefix ? std::string(1, kEsc) + d.pending : d.pending;
    d.pending.clear();
    d.altPrefix = false;
    d.heldForTerminalKey = false;
    d.replaying = true;
    for (char c : bytes)
        feedByte(d, static_cast<unsigned char>(c));
    d.replaying = false;
}

// Takes b when the table can: true when b was held, completed a sequence, or ended a held one.
bool matchTerminalKey(KeyDecoder& d, unsigned char b) {
    if (d.terminalKeys.empty() || d.replaying)
        return false;
    // Nothing pending, the table's bytes held, or ESC ESC (Alt with the sequence to come).
    if (!d.pending.empty() && !d.heldForTerminalKey && !(d.altPrefix && d.pending == "\x1b"))
        return false;
    // The index's node for the pending bytes and b: whether a longer sequence begins with them,
    // and the first that is them.
    int node = d.terminalKeys.nodeOf(d.pending);
    if (node != IndexedKeyTable::none)
        node = d.terminalKeys.next(node, b);
    const bool longer = node != IndexedKeyTable::none && d.terminalKeys.goesOn(node);
    const TerminalKey* exact =
        node == IndexedKeyTable::none ? nullptr : d.terminalKeys.exactly(node);
    if (longer) {
        d.pending += char(b);
        d.heldForTerminalKey = true;
        return true;
    }
    if (exact != nullptr) {
        finish(d, KeyPress::ofKey(exact->key, prefixModifiers(d)));
        return true;
    }
    if (!d.heldForTerminalKey)
        return false; // b goes to the decoder's own rules
    if (const TerminalKey* k = exactTerminalKey(d, d.pending)) {
        // The bytes held are a whole sequence that a longer one begins with.
        finish(d, KeyPress::ofKey(k->key, prefixModifiers(d)));
        feedByte(d, b);
        return true;
    }
    replayHeld(d);
    if (d.pending.empty()) {
        feedByte(d, b);
    } else {
        d.replaying = true; // b was looked for in the table already
        feedByte(d, b);
        d.replaying = false;
    }
    return true;
}

// The delay has passed on bytes held for the table: a whole sequence gives its key, anything
// else goes through the decoder's own rules. True when nothing is left pending.
bool settleTerminalKey(KeyDecoder& d) {
    if (!d.heldForTerminalKey)
        return false;
    if (const TerminalKey* k = exactTerminalKey(d, d.pending)) {
        finish(d, KeyPress::ofKey(k->key, prefixModifiers(d)));
        return true;
    }
    replayHeld(d);
    return d.pending.empty();
}

// The pending bytes as they stand, when no more bytes will complete them: a lone ESC is the
// Esc key, ESC ESC is Esc twice, ESC O is Alt+O, anything else is dropped. An Alt sequence
// cut short (ESC ESC [ with the rest late) is dropped whole: its ESC was no Esc key.
void resetPending(KeyDecoder& d) {
    d.pending.clear();
    d.sequenceTooLong = false;
    d.altPrefix = false;
    d.stringBegun = false;
    d.stringEscape = false;
    d.heldForTerminalKey = false;
}

bool inControlString(const KeyDecoder& d) {
    return d.pending.size() == 2 && d.pending[0] == kEsc &&
           opensControlString(static_cast<unsigned char>(d.pending[1]));
}

void settle(KeyDecoder& d) {
    if (settleTerminalKey(d))
        return;
    if (d.pending == "\x1b") {
        emit(d, kEscKey);
        if (d.altPrefix)
            emit(d, kEscKey);
    } else if (d.pending == "\x1bO" && !d.altPrefix) {
        emit(d, altWith('O'));
    } else if (inControlString(d) && !d.stringBegun && !d.stringEscape) {
        // An introducer that nothing followed: Alt with that key (ESC P is Alt+P).
        emit(d, altWith(static_cast<unsigned char>(d.pending[1])));
    }
    resetPending(d);
}

void holdByte(KeyDecoder& d, unsigned char b) {
    if (d.pending.size() < kMaxSequence)
        d.pending += char(b);
    else
        d.sequenceTooLong = true;
}

void feedByte(KeyDecoder& d, unsigned char b);

// A byte with nothing pending.
void startWith(KeyDecoder& d, unsigned char b) {
    if (b == kEsc)
        d.pending = kEsc;
    else if (b == 0)
        emit(d, KeyPress::ofCharacter('2', kCtrl)); // Ctrl+2, Ctrl+Space
    else if (b == 127)
        emit(d, KeyPress::ofCharacter(8)); // the Backspace key of most terminals
    else if (b >= 0x80 && d.utf8Input) {
        if (utf8Length(b) != 0)
            d.pending = char(b);
    } else
        emit(d, KeyPress::ofCharacter(b));
}

// The byte after a lone ESC (or after ESC ESC, held as an ESC with an Alt prefix).
void afterEsc(KeyDecoder& d, unsigned char b) {
    if (b == '[' || b == 'O') {
        d.pending += char(b);
        return;
    }
    if (opensControlString(b)) {
        if (d.altPrefix) // no Alt with a string: the first ESC is the Esc key
            emit(d, kEscKey);
        d.altPrefix = false;
        d.pending += char(b);
        return;
    }
    if (b == kEsc) {
        // ESC ESC may be Alt with a sequence; of three, the first is the Esc key.
        if (d.altPrefix)
            emit(d, kEscKey);
        d.altPrefix = true;
        return;
    }
    if (d.altPrefix) // ESC, then Alt with a plain key: the first ESC is the Esc key
        emit(d, kEscKey);
    d.altPrefix = false;
    d.pending.clear();
    emit(d, altWith(b));
}

// A byte that cannot go on with the pending sequence ends it as the delay would, and is then
// read afresh.
void breakOff(KeyDecoder& d, unsigned char b) {
    settle(d);
    feedByte(d, b);
}

void finish(KeyDecoder& d, Found key) {
    if (!d.sequenceTooLong)
        emit(d, key);
    resetPending(d);
}

// A byte of a control string: dropped, up to the string's terminator.
void continueControlString(KeyDecoder& d, unsigned char b) {
    if (d.stringEscape) {
        resetPending(d);
        if (b == kStringTerminator)
            return;
        feedByte(d, kEsc); // the ESC cut the string short and starts a sequence of its own
        return feedByte(d, b);
    }
    if (b == kEsc) {
        d.stringEscape = true;
        return;
    }
    if (b == kBel)
        return resetPending(d);
    d.stringBegun = true; // its bytes are not kept: it has no bound
}

// The modifiers that an Alt prefix adds to the pending sequence.
unsigned prefixModifiers(const KeyDecoder& d) {
    return d.altPrefix ? kAlt : 0;
}

void continueCsi(KeyDecoder& d, unsigned char b) {
    std::string& p = d.pending;
    if (p.size() == 2 && b == '[') { // the Linux console's ESC [ [ A to E
        p += char(b);
        return;
    }
    if (p.size() == 3 && p[2] == '[') {
        if (b < 0x20 || b > 0x7E)
            return breakOff(d, b);
        const char form[] = {'[', '[', char(b)};
        return finish(d, keyOfRow(findForm(std::string_view(form, 3)), prefixModifiers(d)));
    }
    const std::string_view body = std::string_view(p).substr(2);
    // rxvt's Shift form "ESC [ n $" ends with what is otherwise an intermediate byte.
    const bool rxvtShift = b == '$' && !body.empty() && !d.sequenceTooLong &&
                           body.find_first_not_of("0123456789") == std::string_view::npos;
    if ((b >= 0x40 && b <= 0x7E) || rxvtShift)
        return finish(d, decodeCsi(body, char(b), prefixModifiers(d)));
    if (b >= 0x20 && b <= 0x3F)
        return holdByte(d, b);
    breakOff(d, b);
}

void continueSs3(KeyDecoder& d, unsigned char b) {
    if (b >= 0x30 && b <= 0x3F)
        return holdByte(d, b);
    if (b >= 0x20 && b <= 0x7E)
        return finish(d, decodeLetterForm('O', std::string_view(d.pending).substr(2), char(b),
                                          prefixModifiers(d)));
    breakOff(d, b);
}

void continueUtf8(KeyDecoder& d, unsigned char b) {
    if ((b & 0xC0) != 0x80) {
        d.pending.clear(); // an unfinished character is dropped
        return feedByte(d, b);
    }
    d.pending += char(b);
    if (d.pending.size() == utf8Length(static_cast<unsigned char>(d.pending[0]))) {
        emit(d, decodeUtf8(d.pending));
        d.pending.clear();
    }
}

void feedByte(KeyDecoder& d, unsigned char b) {
    if (matchTerminalKey(d, b))
        return;
    const std::string& p = d.pending;
    if (p.empty())
        startWith(d, b);
    else if (p[0] != kEsc)
        continueUtf8(d, b);
    else if (p.size() == 1)
        afterEsc(d, b);
    else if (inControlString(d))
        continueControlString(d, b);
    else if (p[1] == '[')
        continueCsi(d, b);
    else
        continueSs3(d, b);
}

} // namespace

void feedBytes(KeyDecoder& decoder, std::string_view bytes) {
    if (bytes.empty())
        return;
    decoder.pendingAge = std::chrono::milliseconds{0};
    for (char c : bytes)
        feedByte(decoder, static_cast<unsigned char>(c));
}

void passTime(KeyDecoder& decoder, std::chrono::milliseconds elapsed) {
    if (elapsed.count() > 0)
        decoder.pendingAge += elapsed;
    if (!decoder.pending.empty() && decoder.pendingAge >= decoder.escDelay)
        settle(decoder);
}

bool takeKeyPress(KeyDecoder& decoder, KeyPress& key) {
    if (decoder.keys.empty())
        return false;
    key = decoder.keys.front();
    decoder.keys.pop_front();
    return true;
}

bool takeKey(KeyDecoder& decoder, std::string& key) {
    for (KeyPress press; takeKeyPress(decoder, press);) {
        key = pcKeyText(press);
        if (!key.empty())
            return true;
    }
    return false;
}

std::optional<std::chrono::milliseconds> timeUntilDue(const KeyDecoder& decoder) {
    if (decoder.pending.empty())
        return std::nullopt;
    return std::max(decoder.escDelay - decoder.pendingAge, std::chrono::milliseconds{0});
}

} // namespace mb
