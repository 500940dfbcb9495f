#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mb {
namespace {

using namespace std::chrono_literals;
using Keys = std::vector<std::string>;

// The braces pick the initializer-list constructor, which keeps the NUL as a real first character:
// ext(72), the Up key, is the two bytes 0 and 72. Codes above 127, such as 133 for F11, fit
// because they are only compared as bytes, and show reads them back as unsigned char.
std::string ext(int scanCode) {
    return std::string{'\0', char(scanCode)};
}
// The parentheses matter: they ask for one copy of the character c, where braces would make a
// two-character string of \x01 and c.
std::string byte(int c) {
    return std::string(1, char(c));
}

// Drains the decoder: takeKey hands out one key per call and returns false once none is ready,
// which ends the loop. A test can therefore call it between feeds and see just the keys finished
// since the last call.
Keys takeAll(KeyDecoder& d) {
    Keys keys;
    std::string key;
    while (takeKey(d, key))
        keys.push_back(key);
    return keys;
}

// Key texts as readable text for failure messages: NUL+s as "<s>", other bytes in hex.
std::string show(const Keys& keys) {
    // Keys{ext(72), "m"} becomes "<72> x109 ", with the numbers in decimal. The casts to unsigned
    // char keep byte 133 from printing as -123 where char is signed.
    std::string out;
    for (const std::string& k : keys) {
        if (k.size() == 2 && k[0] == '\0')
            out += "<" + std::to_string(static_cast<unsigned char>(k[1])) + "> ";
        else
            for (char c : k)
                out += "x" + std::to_string(static_cast<unsigned char>(c)) + " ";
    }
    return out;
}

// ESC is spelled out because the raw byte would be invisible in a log or act on the terminal
// showing it; the remaining bytes go through unchanged.
std::string show(std::string_view bytes) {
    std::string out;
    for (char c : bytes)
        out += c == '\033' ? std::string("ESC") : std::string(1, c);
    return out;
}

// One sequence and at most one key. Input that yields several keys does not fit here, which is why
// some tests define a struct with a Keys list of their own.
struct Case {
    std::string bytes;
    std::string key; // "" when the sequence gives no key text
};

// The sequences that the terminfo entries of xterm, rxvt, screen, tmux and the Linux console
// give for the keys. With them as the terminal's table, every key decodes as without one.
TerminalKeyTable commonTerminalKeys() {
    TerminalKeyTable table;
    // The Shift forms name the plain key, as the decoder does without a table: ESC [ 1 ; 2 A is
    // Up, just like ESC [ A. An entry with another meaning than the built-in one would make the
    // cases in expectDecodes differ between the two runs.
    const std::pair<const char*, Key> keys[] = {
        {"\033OA", Key::Up},        {"\033OB", Key::Down},      {"\033OC", Key::Right},
        {"\033OD", Key::Left},      {"\033[A", Key::Up},        {"\033[B", Key::Down},
        {"\033[C", Key::Right},     {"\033[D", Key::Left},      {"\033OH", Key::Home},
        {"\033OF", Key::End},       {"\033[1~", Key::Home},     {"\033[4~", Key::End},
        {"\033[7~", Key::Home},     {"\033[8~", Key::End},      {"\033[2~", Key::Insert},
        {"\033[3~", Key::Delete},   {"\033[5~", Key::PageUp},   {"\033[6~", Key::PageDown},
        {"\033OP", Key::F1},        {"\033OQ", Key::F2},        {"\033OR", Key::F3},
        {"\033OS", Key::F4},        {"\033[[A", Key::F1},       {"\033[[B", Key::F2},
        {"\033[[C", Key::F3},       {"\033[[D", Key::F4},       {"\033[[E", Key::F5},
        {"\033[11~", Key::F1},      {"\033[12~", Key::F2},      {"\033[13~", Key::F3},
        {"\033[14~", Key::F4},      {"\033[15~", Key::F5},      {"\033[17~", Key::F6},
        {"\033[18~", Key::F7},      {"\033[19~", Key::F8},      {"\033[20~", Key::F9},
        {"\033[21~", Key::F10},     {"\033[23~", Key::F11},     {"\033[24~", Key::F12},
        {"\033[Z", Key::BackTab},   {"\033[1;2A", Key::Up},     {"\033[1;2B", Key::Down},
        {"\033[1;2C", Key::Right},  {"\033[1;2D", Key::Left},   {"\033[1;2H", Key::Home},
        {"\033[1;2F", Key::End},    {"\033[5;2~", Key::PageUp}, {"\033[6;2~", Key::PageDown},
        {"\033[2;2~", Key::Insert}, {"\033[3;2~", Key::Delete}, {"\033[a", Key::Up},
        {"\033[b", Key::Down},      {"\033[c", Key::Right},     {"\033[d", Key::Left},
        {"\033[7$", Key::Home},     {"\033[8$", Key::End},      {"\033[5$", Key::PageUp},
        {"\033[6$", Key::PageDown}, {"\033[2$", Key::Insert},   {"\033[3$", Key::Delete},
    };
    // addTerminalKey returns false for a sequence that is refused or already in the table, so a
    // duplicate line in the list above fails here. EXPECT is needed instead of ASSERT, because a
    // fatal assertion returns without a value and this function returns a table.
    for (const auto& [bytes, key] : keys)
        EXPECT_TRUE(addTerminalKey(table, bytes, key)) << show(bytes);
    return table;
}

// Each sequence, fed at once and fed byte by byte, gives its key text (or none) without
// waiting for the escape delay and leaves nothing pending; and so it does with the common
// terminals' own sequences as the terminal's table.
void expectDecodes(const std::vector<Case>& cases, const TerminalKeyTable& table = {}) {
    // An empty table argument means two runs for each case, one with no terminal keys and one with
    // the common table; a filled table means one run with that table.
    const TerminalKeyTable common = commonTerminalKeys();
    for (const Case& c : cases) {
        SCOPED_TRACE(show(c.bytes));
        // An empty key stands for no key at all, so it must become an empty list and not a list
        // holding one empty string.
        const Keys expected = c.key.empty() ? Keys{} : Keys{c.key};
        const TerminalKeyTable* tables[] = {&table, &common};
        for (const TerminalKeyTable* t : tables) {
            // The addresses tell the two tables apart, so this skips only the common one. Its
            // meanings could contradict those of the given terminal: ESC [ A and the like may be
            // redefined there.
            if (t == &common && !table.empty())
                continue; // a terminal's own table: the case belongs to it alone
            SCOPED_TRACE(t == &common ? "with the common terminals' table" : "");

            KeyDecoder whole;
            whole.terminalKeys = *t;
            feedBytes(whole, c.bytes);
            EXPECT_EQ(show(takeAll(whole)), show(expected));
            // takeAll shows only finished keys, so a decoder still holding half a sequence would
            // look right without this check. No time passes in this function, hence a case must be
            // decidable from its bytes alone; a lone ESC does not belong in such a table.
            EXPECT_TRUE(whole.pending.empty());

            KeyDecoder split;
            split.terminalKeys = *t;
            // Each call gets a view of one byte in the loop variable, which is valid only during
            // that call. This puts a break at each possible place in the sequence, so the decoder
            // has to carry its state across feeds.
            for (char b : c.bytes)
                feedBytes(split, std::string_view(&b, 1));
            EXPECT_EQ(show(takeAll(split)), show(expected)) << "fed byte by byte";
            EXPECT_TRUE(split.pending.empty());
        }
    }
}

// The number after the semicolon is one more than the sum of Shift 1, Alt 2 and Ctrl 4. In ESC [ 1
// ; 5 D that is 5 - 1 = 4, Ctrl, with D for Left, giving 115. A 6 is Ctrl+Shift and a 7 Ctrl+Alt,
// combinations for which the cursor keys have no code, so they must yield nothing instead of the
// plain key.
TEST(KeyDecoderSequences, XtermCursorAndEditingKeys) {
    expectDecodes({
        {"\033[A", ext(72)},
        {"\033[B", ext(80)},
        {"\033[C", ext(77)},
        {"\033[D", ext(75)},
        {"\033[H", ext(71)},
        {"\033[F", ext(79)},
        {"\033OA", ext(72)},
        {"\033OB", ext(80)},
        {"\033OC", ext(77)},
        {"\033OD", ext(75)},
        {"\033OH", ext(71)},
        {"\033OF", ext(79)},
        {"\033[2~", ext(82)},
        {"\033[3~", ext(83)},
        {"\033[5~", ext(73)},
        {"\033[6~", ext(81)},
        {"\033[Z", ext(15)},
        // Ctrl forms the PC has
        {"\033[1;5D", ext(115)},
        {"\033[1;5C", ext(116)},
        {"\033[1;5F", ext(117)},
        {"\033[6;5~", ext(118)},
        {"\033[1;5H", ext(119)},
        {"\033[5;5~", ext(132)},
        {"\033O5D", ext(115)},
        {"\033[5C", ext(116)},
        // Shift with a grey key is the key itself
        {"\033[1;2A", ext(72)},
        {"\033[1;2H", ext(71)},
        {"\033[2;2~", ext(82)},
        {"\033[6;2~", ext(81)},
        {"\033[1;1B", ext(80)},
        // no PC key
        {"\033[1;5A", ""},
        {"\033[1;5B", ""},
        {"\033[1;3C", ""},
        {"\033[1;3H", ""},
        {"\033[5;3~", ""},
        {"\033[2;5~", ""},
        {"\033[3;5~", ""},
        {"\033[1;4D", ""},
        {"\033[1;6D", ""},
        {"\033[1;7F", ""},
        {"\033[1;8H", ""},
        {"\033[1;9C", ""},
        {"\033[3;3~", ""},
        {"\033[1;5Z", ""},
    });
}

// For F1 to F10 the codes run in four rows starting at 59, 84, 94 and 104, so F5 adds 4 to each:
// 63, 88, 98, 108. F11 and F12 lie outside these rows, at 133 to 140, and cannot be computed by
// the same sum.
TEST(KeyDecoderSequences, XtermFunctionKeysWithEveryModifier) {
    // The plain form is stored apart from the prefix because F1 to F4 change shape when modified:
    // ESC O P alone, but ESC [ 1 ; 5 P with Ctrl.
    struct FunctionKey {
        std::string plain;  // the sequence alone
        std::string prefix; // the modified form is prefix + ";m" + suffix
        std::string suffix;
        int codes[4]; // alone, Shift, Ctrl, Alt
    };
    const FunctionKey keys[] = {
        {"\033OP", "\033[1", "P", {59, 84, 94, 104}},
        {"\033OQ", "\033[1", "Q", {60, 85, 95, 105}},
        {"\033OR", "\033[1", "R", {61, 86, 96, 106}},
        {"\033OS", "\033[1", "S", {62, 87, 97, 107}},
        {"\033[15~", "\033[15", "~", {63, 88, 98, 108}},
        {"\033[17~", "\033[17", "~", {64, 89, 99, 109}},
        {"\033[18~", "\033[18", "~", {65, 90, 100, 110}},
        {"\033[19~", "\033[19", "~", {66, 91, 101, 111}},
        {"\033[20~", "\033[20", "~", {67, 92, 102, 112}},
        {"\033[21~", "\033[21", "~", {68, 93, 103, 113}},
        {"\033[23~", "\033[23", "~", {133, 135, 137, 139}},
        {"\033[24~", "\033[24", "~", {134, 136, 138, 140}},
    };
    std::vector<Case> cases;
    for (const FunctionKey& k : keys) {
        // For F5, with prefix ESC [ 15 and suffix ~, the line for ;5 builds ESC [ 15 ; 5 ~ and
        // expects codes[2], 98. The modifier numbers go 2, 5, 3 here to follow the order Shift,
        // Ctrl, Alt of codes.
        cases.push_back({k.plain, ext(k.codes[0])});
        cases.push_back({k.prefix + ";2" + k.suffix, ext(k.codes[1])});
        cases.push_back({k.prefix + ";5" + k.suffix, ext(k.codes[2])});
        cases.push_back({k.prefix + ";3" + k.suffix, ext(k.codes[3])});
        cases.push_back({k.prefix + ";6" + k.suffix, ""}); // Ctrl+Shift
        cases.push_back({k.prefix + ";4" + k.suffix, ""}); // Alt+Shift
    }
    // the older forms with the modifier alone
    cases.push_back({"\033O2P", ext(84)});
    // The digit after O is the modifier and the letter the key: 5 is Ctrl and Q is F2, so 95.
    cases.push_back({"\033O5Q", ext(95)});
    cases.push_back({"\033O3S", ext(107)});
    // A single number before a function key's letter is read as the modifier, so 2 with R is
    // Shift+F3, 86.
    cases.push_back({"\033[2R", ext(86)});
    expectDecodes(cases);
}

// These terminals mix two styles: Home and End come as numbered sequences, 1~ and 4~, and F1 to F4
// as 11~ to 14~, while the arrows keep the letter forms. Both styles must lead to the same codes.
TEST(KeyDecoderSequences, TmuxScreenAndPutty) {
    expectDecodes({
        {"\033[1~", ext(71)},
        {"\033[4~", ext(79)},
        {"\033OA", ext(72)},
        {"\033[11~", ext(59)},
        {"\033[12~", ext(60)},
        {"\033[13~", ext(61)},
        {"\033[14~", ext(62)},
        {"\033[15~", ext(63)},
        {"\033OD", ext(75)},
        {"\033[1;5D", ext(115)},
    });
}

// The second [ must not be taken as the end of the sequence, or the letter after it would come out
// as a typed key. That is also why ESC [ [ Z, which names no key, has to vanish together with its
// Z.
TEST(KeyDecoderSequences, LinuxConsole) {
    expectDecodes({
        {"\033[[A", ext(59)},
        {"\033[[B", ext(60)},
        {"\033[[C", ext(61)},
        {"\033[[D", ext(62)},
        {"\033[[E", ext(63)},
        {"\033[1~", ext(71)},
        {"\033[2~", ext(82)},
        {"\033[3~", ext(83)},
        {"\033[4~", ext(79)},
        {"\033[5~", ext(73)},
        {"\033[6~", ext(81)},
        {"\033[17~", ext(64)},
        {"\033[25~", ext(86)},
        {"\033[34~", ext(93)},
        {"\033[[Z", ""},
    });
}

// Here the last byte carries the modifier and the number names the key: 11 with ^ is Ctrl+F1, 94.
// The numbers for shifted keys skip 27 and 30, so they cannot be derived by adding to a base.
// Since 25~ already means Shift+F3, 25^ adds Ctrl to a shifted key and gives nothing.
TEST(KeyDecoderSequences, Rxvt) {
    expectDecodes({
        {"\033[7~", ext(71)},
        {"\033[8~", ext(79)},
        {"\033[11~", ext(59)},
        {"\033[14~", ext(62)},
        // Shift+F1..F10: 23~ and 24~ stay F11 and F12
        {"\033[23~", ext(133)},
        {"\033[24~", ext(134)},
        {"\033[25~", ext(86)},
        {"\033[26~", ext(87)},
        {"\033[28~", ext(88)},
        {"\033[29~", ext(89)},
        {"\033[31~", ext(90)},
        {"\033[32~", ext(91)},
        {"\033[33~", ext(92)},
        {"\033[34~", ext(93)},
        // $ Shift, ^ Ctrl, @ Ctrl+Shift
        {"\033[23$", ext(135)},
        {"\033[24$", ext(136)},
        {"\033[23^", ext(137)},
        {"\033[24^", ext(138)},
        {"\033[11^", ext(94)},
        {"\033[21^", ext(103)},
        {"\033[5^", ext(132)},
        {"\033[6^", ext(118)},
        {"\033[7^", ext(119)},
        {"\033[8^", ext(117)},
        {"\033[7$", ext(71)},
        {"\033[2$", ext(82)},
        {"\033[11@", ""},
        {"\033[2^", ""},
        {"\033[3^", ""},
        {"\033[25^", ""},
        // arrows: ESC [ a-d Shift, ESC O a-d Ctrl
        {"\033[a", ext(72)},
        {"\033[b", ext(80)},
        {"\033[c", ext(77)},
        {"\033[d", ext(75)},
        {"\033Oa", ""},
        {"\033Ob", ""},
        {"\033Oc", ext(116)},
        {"\033Od", ext(115)},
    });
}

// The codes follow the keyboard's layout and not the alphabet, and the letter's case makes no
// difference. Digits run from 120 for 1 to 128 for 9, with 0 after them at 129. An octal escape
// takes at most three digits, so "\0331" is ESC and the character 1. The NUL case gives its length
// because the constructor would otherwise stop at the NUL.
TEST(KeyDecoderSequences, EscAndALetterOrDigitIsAltWithIt) {
    expectDecodes({
        {"\033q", ext(16)},
        {"\033o", ext(24)},
        {"\033a", ext(30)},
        {"\033L", ext(38)},
        {"\033Z", ext(44)},
        {"\033m", ext(50)},
        {"\0331", ext(120)},
        {"\0339", ext(128)},
        {"\0330", ext(129)},
        {"\033-", ext(130)},
        {"\033=", ext(131)},
        // Alt with keys the PC gives no code for: both bytes go
        {"\033\r", ""},
        {"\033.", ""},
        {"\033\x7f", ""},
        {"\033\t", ""},
        {std::string("\033\0", 2), ""},
    });
}

// rxvt-unicode and Eterm send Alt with a key as ESC and the key's own sequence.
TEST(KeyDecoderSequences, EscBeforeASequenceIsAltWithItsKey) {
    expectDecodes({
        {"\033\033[11~", ext(104)}, // Alt+F1
        {"\033\033[12~", ext(105)},
        {"\033\033[15~", ext(108)},
        {"\033\033[21~", ext(113)}, // Alt+F10
        {"\033\033[23~", ext(139)}, // Alt+F11
        {"\033\033[24~", ext(140)}, // Alt+F12
        {"\033\033OP", ext(104)},
        {"\033\033OS", ext(107)},
        {"\033\033[[A", ext(104)},
        // no PC key with Alt: no key text, and never Esc
        {"\033\033[C", ""}, // Alt+Right
        {"\033\033[A", ""},
        {"\033\033[D", ""},
        {"\033\033OA", ""},
        {"\033\033OD", ""},
        {"\033\033[5~", ""},
        {"\033\033[6~", ""},
        {"\033\033[7~", ""},
        {"\033\033[8~", ""},
        {"\033\033[2~", ""},
        {"\033\033[3~", ""},
        {"\033\033[Z", ""},
        {"\033\033[c", ""},   // Alt+Shift+Right
        {"\033\033Oc", ""},   // Alt+Ctrl+Right
        {"\033\033[23$", ""}, // Alt+Shift+F11
        {"\033\033[11^", ""}, // Alt+Ctrl+F1
        {"\033\033[1;5C", ""},
        {"\033\033[99~", ""},
        {"\033\033[?1;2c", ""},
    });
}

// Only the last two ESC bytes before the [ belong to the Alt sequence; earlier ones are Esc keys.
// Four of them before [ 24 ~ therefore give Esc, Esc and Alt+F12, 140, and the x after it is a key
// of its own.
TEST(KeyDecoderSequences, EscBeforeAnAltSequenceIsTheEscKey) {
    struct Run {
        std::string bytes;
        Keys keys;
    };
    const Run runs[] = {
        {"\033\033\033[C", {"\033"}},
        {"\033\033\033[11~", {"\033", ext(104)}},
        {"\033\033\033\033[24~x", {"\033", "\033", ext(140), "x"}},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(show(r.bytes));
        KeyDecoder d;
        feedBytes(d, r.bytes);
        EXPECT_EQ(show(takeAll(d)), show(r.keys));
        EXPECT_TRUE(d.pending.empty());
    }
}

// NUL is what Ctrl+2 sends, and as a bare byte it would look like the start of an extended key
// text, so it becomes the extended code 3. Byte 0x7f and byte 8 both end up as Backspace, 8.
TEST(KeyDecoderBytes, OrdinaryBytesAndTheSpecialOnes) {
    expectDecodes({
        {"a", "a"},
        {"~", "~"},
        {" ", " "},
        {"\r", "\r"},
        {"\x03", "\x03"},
        {"\x1c", "\x1c"},
        {std::string(1, '\0'), ext(3)},
        {"\x7f", "\x08"},
        {"\x08", "\x08"},
    });
}

// Malformed input must neither yield a key nor remain in pending. In the last case 0xc3 announces
// a second byte, but A cannot continue it, so the lead byte is dropped and A survives. The string
// is joined from two parts because "\xc3A" would be read as one overlong hex escape.
TEST(KeyDecoderBytes, Utf8CharactersBecomeCodePage437Bytes) {
    expectDecodes({
        {"\xc3\xa9", byte(130)},          // é
        {"\xc3\xbc", byte(129)},          // ü
        {"\xe2\x96\x84", byte(220)},      // ▄
        {"\xe4\xb8\xad", ""},             // 中: not in code page 437
        {"\xf0\x9f\x98\x80", ""},         // an emoji
        {"\x80", ""},                     // a stray continuation byte
        {"\xff", ""},                     // never in UTF-8
        {"\xc0\xaf", ""},                 // overlong '/'
        {"\xed\xa0\x80", ""},             // a surrogate
        {"\xf4\x90\x80\x80", ""},         // beyond U+10FFFF
        {std::string("\xc3") + 'A', "A"}, // a broken character leaves the next key alone
    });
}

// With utf8Input off, the pair 0xc3 0xa9 is two keys and not one é, and no high byte waits for a
// successor.
TEST(KeyDecoderBytes, WithoutUtf8EveryHighByteIsAKey) {
    KeyDecoder d;
    d.utf8Input = false;
    feedBytes(d, "\xc3\xa9\x80\xff");
    EXPECT_EQ(takeAll(d), (Keys{byte(0xc3), byte(0xa9), byte(0x80), byte(0xff)}));
}

// The first two bytes of the three for ▄ wait like an unfinished sequence. Once the 50 ms are over
// they are gone, so the late third byte is a stray continuation byte, dropped as well, and only x
// remains.
TEST(KeyDecoderBytes, AnUnfinishedCharacterIsDroppedWhenItsTimeRunsOut) {
    KeyDecoder d;
    feedBytes(d, "\xe2\x96");
    passTime(d, 50ms);
    EXPECT_TRUE(takeAll(d).empty());
    EXPECT_TRUE(d.pending.empty());
    feedBytes(d, "\x84x");
    EXPECT_EQ(takeAll(d), Keys{"x"});
}

// What matters is the final byte: if the decoder gave up on a sequence too early, its last letter
// would appear as a typed key. In ESC [ 4 ; 2 $ y the $ must not end the sequence as it does in
// ESC [ 23 $, or y would leak out.
TEST(KeyDecoderGarbage, UnknownSequencesAreSwallowedWhole) {
    expectDecodes({
        {"\033[99~", ""},
        {"\033[200~", ""}, // bracketed paste start
        {"\033[E", ""},    // the keypad's centre key
        {"\033OE", ""},
        {"\033Ox", ""},
        {"\033O~", ""},
        {"\033[?1;2c", ""},    // a device attributes answer
        {"\033[<0;10;5M", ""}, // a mouse report
        {"\033[4;2$y", ""},    // a mode report: this $ is no rxvt Shift
        {"\033[1;2;3A", ""},
        {"\033[2;5A", ""},
        {"\033[1:5A", ""},
        {"\033[12345~", ""},
        {"\033[ A", ""},
        {"\033[~", ""},
        {"\033[;5~", ""},
    });
}

// A terminal's replies in control strings (DCS, SOS, PM, OSC, APC), up to ST or BEL.
TEST(KeyDecoderGarbage, ControlStringsAreSwallowedWhole) {
    expectDecodes({
        {"\033P>|tmux 3.3a\033\\", ""}, // tmux's answer to ESC [ > q
        {"\033P>|xterm(390)\033\\", ""},
        {"\033P1$r0m\033\\", ""}, // a DECRQSS answer
        {"\033P0$r\033\\", ""},
        {"\033P>|tmux\a", ""},
        {"\033Pmp M P\033\\", ""},
        {"\033Xsos p\033\\", ""},
        {"\033^pm m\033\\", ""},
        {"\033]11;rgb:0000/0000/0000\033\\", ""},
        {"\033]11;rgb:0000/0000/0000\a", ""},
        {"\033]0;t\xc3\xa9tle m\a", ""},
        {"\033_apc p\033\\", ""},
        {"\033P\033\\", ""},
        {"\033\033P>|tmux\033\\", "\033"}, // the first ESC was the Esc key
    });
}

// Both terminators occur here, and an m is both typed and part of the last string's payload. Only
// the typed one may appear, so the expected list has a single m.
TEST(KeyDecoderGarbage, KeysAroundAControlStringStay) {
    const std::string bytes = "p\033P>|tmux 3.3a\033\\m\033P1$r0m\033\\\033[Ax\033]0;m\ay";
    const Keys expected{"p", "m", ext(72), "x", "y"};
    KeyDecoder whole;
    feedBytes(whole, bytes);
    EXPECT_EQ(show(takeAll(whole)), show(expected));
    KeyDecoder split;
    for (char b : bytes)
        feedBytes(split, std::string_view(&b, 1));
    EXPECT_EQ(show(takeAll(split)), show(expected));
}

// An ESC not followed by a backslash abandons the string and counts as the first byte of the next
// sequence. So ESC [ A gives Up, and ESC q after the second string gives Alt+Q, 16.
TEST(KeyDecoderGarbage, AnEscInAControlStringEndsItAndStartsASequence) {
    KeyDecoder d;
    feedBytes(d, "\033P>|tmux\033[Am\033]0;x\033q");
    EXPECT_EQ(show(takeAll(d)), show(Keys{ext(72), "m", ext(16)}));
}

// The 200 rounds send 800 letters with no terminator. The exact bound is left open: the test asks
// only that fewer than 800 keys come out in total and that the Down key at the end is recognised.
TEST(KeyDecoderGarbage, AControlStringWithoutTerminatorCannotEatTheKeys) {
    KeyDecoder d;
    feedBytes(d, "\033P>|");
    for (int i = 0; i < 200; ++i)
        feedBytes(d, "tmux");
    feedBytes(d, "\033[B"); // past the string's bound: keys again
    Keys keys = takeAll(d);
    // ASSERT stops the test here, because back() on an empty vector is undefined.
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(show(Keys{keys.back()}), show(Keys{ext(80)}));
    EXPECT_LT(keys.size(), 800u) << "most of the string is swallowed";

    KeyDecoder paused; // a pause as long as the escape delay ends the string too
    feedBytes(paused, "\033P>|tmux 3");
    passTime(paused, 50ms);
    EXPECT_TRUE(takeAll(paused).empty());
    feedBytes(paused, "m");
    EXPECT_EQ(takeAll(paused), Keys{"m"});
}

// A clipboard's contents in an OSC 52 reply, or any string, are dropped whole whatever their
// length: base64 is letters, and a letter read as a key starts the game (p, m) or moves.
TEST(KeyDecoderGarbage, AControlStringOfAnyLengthIsSwallowedWhole) {
    std::string base64;
    for (int i = 0; base64.size() < 100000; ++i)
        base64 += "cG1QTWhlbHAK"[i % 12];
    for (const std::string& reply :
         {"\033]52;c;" + base64.substr(0, 2400) + "\a", "\033]52;c;" + base64 + "\033\\",
          "\033P" + base64 + "\033\\", "\033_" + base64 + "\a", "\033X" + base64 + "\a",
          "\033^" + base64 + "\033\\"}) {
        SCOPED_TRACE(reply.substr(0, 6));
        const std::string bytes = "x" + reply + "\033[Ay";
        const Keys expected{"x", ext(72), "y"};
        KeyDecoder whole;
        feedBytes(whole, bytes);
        EXPECT_EQ(show(takeAll(whole)), show(expected));
        KeyDecoder split; // a byte at a time, as the browser reads a terminal
        for (char b : bytes)
            feedBytes(split, std::string_view(&b, 1));
        EXPECT_EQ(show(takeAll(split)), show(expected));
        EXPECT_TRUE(split.pending.empty());
    }
}

// Keys never taken (a terminal flooding the input) wait in a queue of bounded size: the keys past
// it are dropped, the first ones kept.
TEST(KeyDecoderGarbage, TheWaitingKeysAreBounded) {
    KeyDecoder d;
    feedBytes(d, "a");
    for (int i = 0; i < 100000; ++i)
        feedBytes(d, "b\033[C");
    EXPECT_EQ(d.keys.size(), maxWaitingKeys);
    Keys waiting = takeAll(d);
    ASSERT_FALSE(waiting.empty());
    EXPECT_EQ(waiting.front(), "a");
    feedBytes(d, "c");
    EXPECT_EQ(takeAll(d), Keys{"c"});
}

// Each letter directly follows a final byte, so a sequence that takes one byte too many loses a
// key and one that takes too few adds one. After ESC [ ? 1 ; 2 the first c ends the reply and the
// second is typed.
TEST(KeyDecoderGarbage, KeysBetweenGarbageComeThroughInOrder) {
    KeyDecoder d;
    feedBytes(d, "a\033[99~b\033[?1;2cc\033Oxd\033[<0;1;1Me\033[1;9Af");
    EXPECT_EQ(takeAll(d), (Keys{"a", "b", "c", "d", "e", "f"}));
}

// 2000 parameter bytes pass, yet pending may hold no more than 32. Past that size the decoder
// still has to remember that it is inside a sequence: the A ends it and is swallowed, and x is the
// first key.
TEST(KeyDecoderGarbage, AnEndlessSequenceStaysSmallAndIsDroppedWhole) {
    KeyDecoder d;
    feedBytes(d, "\033[");
    for (int i = 0; i < 1000; ++i)
        feedBytes(d, "1;");
    EXPECT_LE(d.pending.size(), 32u);
    feedBytes(d, "Ax");
    EXPECT_EQ(takeAll(d), Keys{"x"});
    EXPECT_TRUE(d.pending.empty());
}

// Enter inside ESC [ 1 discards the unfinished sequence but is kept as a key. An ESC inside ESC O
// 2 likewise discards it and starts afresh, which gives Up.
TEST(KeyDecoderGarbage, AControlByteBreaksOffASequenceAndIsItsOwnKey) {
    KeyDecoder d;
    feedBytes(d, "\033[1\r\033O2\033[A");
    EXPECT_EQ(takeAll(d), (Keys{"\r", ext(72)}));
}

// ESC alone may be the Esc key or the start of a sequence, and only time can tell. timeUntilDue
// says how long is left, 50 ms by default, and nullopt when nothing waits. The steps of 49 ms and
// 1 ms pin the limit: the key comes exactly when the delay is reached.
TEST(KeyDecoderTiming, ALoneEscIsTheEscKeyOnceTheDelayHasPassed) {
    KeyDecoder d;
    EXPECT_EQ(timeUntilDue(d), std::nullopt);
    feedBytes(d, "\033");
    EXPECT_EQ(timeUntilDue(d), 50ms);
    passTime(d, 49ms);
    EXPECT_TRUE(takeAll(d).empty());
    EXPECT_EQ(timeUntilDue(d), 1ms);
    passTime(d, 1ms);
    EXPECT_EQ(takeAll(d), Keys{"\033"});
    EXPECT_EQ(timeUntilDue(d), std::nullopt);
}

// The delay counts from the last byte, not the first. Here 80 + 80 + 99 = 259 ms pass in total,
// but no single gap reaches 100 ms, so the pieces still join to ESC [ 1 ; 5 C, Ctrl+Right.
TEST(KeyDecoderTiming, ArrivingBytesRestartTheDelay) {
    KeyDecoder d;
    d.escDelay = 100ms;
    feedBytes(d, "\033");
    passTime(d, 80ms);
    feedBytes(d, "[");
    EXPECT_EQ(timeUntilDue(d), 100ms);
    passTime(d, 80ms);
    feedBytes(d, "1;5");
    passTime(d, 99ms);
    EXPECT_TRUE(takeAll(d).empty());
    feedBytes(d, "C");
    EXPECT_EQ(takeAll(d), Keys{ext(116)});
    passTime(d, 200ms);
    EXPECT_EQ(timeUntilDue(d), std::nullopt);
}

// What time makes of a prefix depends on how far it got. ESC and one letter fall back to Alt with
// that letter, even where the letter could open a longer form. Once more bytes have followed, as
// in ESC O 5 or a begun control string, the input is dropped without falling back to Alt+O or to
// single keys.
TEST(KeyDecoderTiming, SettlingWhatIsPending) {
    struct Settle {
        std::string bytes;
        Keys keys;
    };
    const Settle cases[] = {
        {"\033O", {ext(24)}}, // Alt+Shift+O
        {"\033P", {ext(25)}}, // Alt+Shift+P, not the start of a control string
        {"\033X", {ext(45)}},     {"\033]", {}},  {"\033_", {}},
        {"\033P>|tmu", {}}, // a reply cut short is dropped
        {"\033Pab\033", {}},      {"\033[", {}},  {"\033[1;", {}},
        {"\033[[", {}},           {"\033O5", {}}, {"\033\033", {"\033", "\033"}},
        {"x\033", {"x", "\033"}},
    };
    for (const Settle& c : cases) {
        SCOPED_TRACE(show(c.bytes));
        KeyDecoder d;
        feedBytes(d, c.bytes);
        passTime(d, 50ms);
        EXPECT_EQ(show(takeAll(d)), show(c.keys));
        EXPECT_TRUE(d.pending.empty());
        // A is chosen to expose leftover state: if ESC [ were still remembered, this byte would
        // complete it and give Up.
        feedBytes(d, "A");
        EXPECT_EQ(takeAll(d), Keys{"A"}) << "the decoder starts afresh";
    }
}

// The gap of 30 ms is below the 50 ms limit, so x still joins the ESC as Alt+X. The 100 ms after
// the comma make sure that nothing held back appears later.
TEST(KeyDecoderTiming, EscFollowedByAByteInTimeIsOneKey) {
    KeyDecoder d;
    feedBytes(d, "\033");
    passTime(d, 30ms);
    feedBytes(d, "x");
    EXPECT_EQ(takeAll(d), Keys{ext(45)});
    feedBytes(d, "\033");
    passTime(d, 30ms);
    feedBytes(d, ",");
    passTime(d, 100ms);
    EXPECT_TRUE(takeAll(d).empty()) << "Alt+comma has no key text, and the comma goes too";
}

// In the first feed the third ESC shows that no Alt sequence began with the first two, which
// become Esc keys, and it pairs with b as Alt+B, 48. A bare pair has to wait out the full delay,
// because [ or O could still turn it into Alt with a key.
TEST(KeyDecoderTiming, EscEscWithoutASequenceIsTheEscKey) {
    KeyDecoder d;
    feedBytes(d, "\033\033\033b");
    EXPECT_EQ(takeAll(d), (Keys{"\033", "\033", ext(48)}));
    feedBytes(d, "\033\033");
    passTime(d, 49ms);
    EXPECT_TRUE(takeAll(d).empty()) << "a sequence may still follow";
    passTime(d, 1ms);
    EXPECT_EQ(takeAll(d), (Keys{"\033", "\033"}));
}

// Three gaps of 40 ms add up to 120 ms, more than the delay, but each new piece restarts it. The
// break inside the number 11 also checks that digits are joined across feeds: read apart, they
// would not give Alt+F1.
TEST(KeyDecoderTiming, AnAltSequenceInPiecesWithinTheDelayIsOneKey) {
    KeyDecoder d;
    feedBytes(d, "\033");
    passTime(d, 40ms);
    feedBytes(d, "\033");
    passTime(d, 40ms);
    feedBytes(d, "[1");
    passTime(d, 40ms);
    feedBytes(d, "1~");
    EXPECT_EQ(show(takeAll(d)), show(Keys{ext(104)}));
    feedBytes(d, "\033\033[");
    passTime(d, 40ms);
    feedBytes(d, "C");
    passTime(d, 100ms);
    EXPECT_TRUE(takeAll(d).empty()) << "Alt+Right has no key text";
}

// After ESC ESC the [ or O has settled that this is an Alt sequence, so running out of time drops
// it entirely. That differs from ESC ESC alone, which gives two Esc keys, and from ESC O, which
// gives Alt+O.
TEST(KeyDecoderTiming, AnAltSequenceCutShortIsNoEsc) {
    for (std::string bytes : {"\033\033[", "\033\033O", "\033\033[1;", "\033\033[["}) {
        SCOPED_TRACE(show(bytes));
        KeyDecoder d;
        feedBytes(d, bytes);
        passTime(d, 50ms);
        EXPECT_TRUE(takeAll(d).empty());
        EXPECT_TRUE(d.pending.empty());
        feedBytes(d, "C");
        EXPECT_EQ(takeAll(d), Keys{"C"}) << "the late rest is a key of its own";
    }
}

TEST(KeyDecoderStream, ManyKeysInOneFeedComeOutInOrder) {
    // The NUL is appended as a character because a literal converted to std::string ends at its
    // first NUL. It must come out as ext(3) in its place between z and Shift+F11, 135.
    const std::string bytes =
        std::string("ab\033[A\033OP\r\033[5~\xc3\xa9\033[[C\033q\x7fz") + '\0' + "\033[23$\033[Z";
    const Keys expected{"a",     "b",     ext(72), ext(59), "\r",   ext(73),  byte(130),
                        ext(61), ext(16), "\x08",  "z",     ext(3), ext(135), ext(15)};
    KeyDecoder d;
    feedBytes(d, bytes);
    EXPECT_EQ(show(takeAll(d)), show(expected));

    KeyDecoder split; // in uneven pieces
    // The piece length cycles through 1, 2, 3, 4. The comma operator moves at by the length just
    // fed before n changes, so no byte is skipped or sent twice, and substr shortens the last
    // piece to what is left.
    for (std::size_t at = 0, n = 1; at < bytes.size(); at += n, n = n % 4 + 1)
        feedBytes(split, std::string_view(bytes).substr(at, n));
    EXPECT_EQ(show(takeAll(split)), show(expected));
}

TEST(KeyDecoderStream, TakeKeyTakesTheOldestFirst) {
    KeyDecoder d;
    std::string key = "old";
    EXPECT_FALSE(takeKey(d, key));
    feedBytes(d, "pm");
    ASSERT_TRUE(takeKey(d, key));
    EXPECT_EQ(key, "p");
    ASSERT_TRUE(takeKey(d, key));
    EXPECT_EQ(key, "m");
    EXPECT_FALSE(takeKey(d, key));
}

} // namespace
} // namespace mb

namespace mb {
namespace {

// Unlike commonTerminalKeys, this ignores what addTerminalKey returns: a refused or repeated entry
// is simply absent from the table and shows up only in a case that relies on it.
TerminalKeyTable tableOf(std::initializer_list<std::pair<const char*, Key>> keys) {
    TerminalKeyTable table;
    for (const auto& [bytes, key] : keys)
        addTerminalKey(table, bytes, key);
    return table;
}

// The BSD console (cons25): letters after ESC [ that mean other things elsewhere (ESC [ I is a
// focus report in xterm, ESC [ M starts a mouse report, ESC [ G and ESC [ L are nothing).
const TerminalKeyTable cons25 = tableOf({{"\033[A", Key::Up},
                                         {"\033[H", Key::Home},
                                         {"\033[F", Key::End},
                                         {"\033[G", Key::PageDown},
                                         {"\033[I", Key::PageUp},
                                         {"\033[L", Key::Insert},
                                         {"\033[M", Key::F1},
                                         {"\033[N", Key::F2},
                                         {"\033[V", Key::F10}});

// A table adds to the built-in sequences instead of replacing them, so ESC [ N from the table and
// the built-in ESC [ Q both give F2, 60, side by side. The second call has no table argument and
// so also runs with the common terminals' table, which does not define these letters either.
TEST(KeyDecoderTerminalTable, TheTerminalsSequencesGiveTheirKeys) {
    expectDecodes({{"\033[G", ext(81)},
                   {"\033[I", ext(73)},
                   {"\033[M", ext(59)},
                   {"\033[N", ext(60)},
                   {"\033[L", ext(82)},
                   {"\033[A", ext(72)},
                   // The decoder's own sequences that the terminal's table leaves alone.
                   {"\033[B", ext(80)},
                   {"\033[5~", ext(73)},
                   {"\033[1;5D", ext(115)},
                   {"\033x", ext(45)},
                   {"\033[Q", ext(60)}},
                  cons25);
    // The same bytes without the terminal's table: nothing, or what they are to xterm.
    expectDecodes({{"\033[G", ""}, {"\033[I", ""}, {"\033[L", ""}, {"\033[N", ""}});
}

// The table is consulted first and compares bytes exactly, so ESC A is Up while ESC a stays Alt+A.
// ESC P is F1 at once, without waiting to see whether a control string follows.
TEST(KeyDecoderTerminalTable, TheTerminalsMeaningWinsOverTheDecoders) {
    // VT52 and xterm-hp: ESC and a letter are keys, not Alt with the letter.
    const TerminalKeyTable vt52 = tableOf({{"\033A", Key::Up},
                                           {"\033B", Key::Down},
                                           {"\033C", Key::Right},
                                           {"\033D", Key::Left},
                                           {"\033P", Key::F1},
                                           {"\033h", Key::Home}});
    expectDecodes({{"\033A", ext(72)},
                   {"\033B", ext(80)},
                   {"\033D", ext(75)},
                   {"\033P", ext(59)},
                   {"\033h", ext(71)},
                   {"\033a", ext(30)}, // Alt+A still
                   {"\033[A", ext(72)}},
                  vt52);
    expectDecodes({{"\033B", ext(48)}, {"\033h", ext(35)}}); // Alt+B, Alt+H without it
    // xterm-sun's numbered keys, and its ESC [ 2 z for Insert.
    const TerminalKeyTable sun =
        tableOf({{"\033[222z", Key::PageDown}, {"\033[224z", Key::F1}, {"\033[2z", Key::Insert}});
    // ESC [ 22 ~ follows the table's ESC [ 222 z for two digits and then departs from it. Having
    // matched part of an entry must not change the outcome: it is swallowed as an unknown
    // sequence, and ESC [ 2 ~ remains the built-in Insert.
    expectDecodes({{"\033[222z", ext(81)},
                   {"\033[224z", ext(59)},
                   {"\033[2z", ext(82)},
                   {"\033[2~", ext(82)},
                   {"\033[22~", ""},
                   {"\033[223z", ""}},
                  sun);
}

// Interix: ESC F and a character. ESC F alone, or with anything else, is Alt+F as before.
TEST(KeyDecoderTerminalTable, ASequenceBeyondEscAndOneByteIsHeldUntilItEndsOrTimeRunsOut) {
    const TerminalKeyTable interix =
        tableOf({{"\033F1", Key::F1}, {"\033F2", Key::F2}, {"\033FA", Key::F10}});
    expectDecodes({{"\033F1", ext(59)}, {"\033FA", ext(68)}, {"\033F2", ext(60)}}, interix);

    KeyDecoder d;
    d.terminalKeys = interix;
    feedBytes(d, "\033F");
    EXPECT_TRUE(takeAll(d).empty());
    passTime(d, 50ms);
    EXPECT_EQ(show(takeAll(d)), show(Keys{ext(33)})); // Alt+F
    // The p continues no entry, so the held ESC F is released as Alt+F, 33, without waiting for
    // the delay, and p is decoded anew. In the next feed an ESC does the same and begins the F1
    // sequence.
    feedBytes(d, "\033Fp");
    EXPECT_EQ(show(takeAll(d)), show(Keys{ext(33), "p"}));
    feedBytes(d, "\033F\033F1");
    EXPECT_EQ(show(takeAll(d)), show(Keys{ext(33), ext(59)}));
    feedBytes(d, "\033");
    passTime(d, 50ms);
    EXPECT_EQ(show(takeAll(d)), show(Keys{"\x1b"}));
    EXPECT_TRUE(d.pending.empty());
}

// One sequence that begins a longer one: the longer wins when it comes, the shorter when the
// next byte goes no further or time runs out.
TEST(KeyDecoderTerminalTable, TheLongestSequenceWins) {
    // ESC F 1 is complete but also begins ESC F 1 0, so a match alone is not enough to emit the
    // key. It is given after 50 ms, or as soon as a byte such as p or ESC rules out the longer
    // entry; that byte is then read from the start.
    KeyDecoder d;
    d.terminalKeys = tableOf({{"\033F1", Key::F1}, {"\033F10", Key::F10}});
    feedBytes(d, "\033F10");
    EXPECT_EQ(show(takeAll(d)), show(Keys{ext(68)}));
    feedBytes(d, "\033F1");
    EXPECT_TRUE(takeAll(d).empty());
    passTime(d, 50ms);
    EXPECT_EQ(show(takeAll(d)), show(Keys{ext(59)}));
    feedBytes(d, "\033F1p\033F1\033[B");
    EXPECT_EQ(show(takeAll(d)), show(Keys{ext(59), "p", ext(59), ext(80)}));
    EXPECT_TRUE(d.pending.empty());
}

// Terminal sequences take the same Alt route as built-in ones: ESC [ V is F10, and another ESC
// before it gives 113. The table must not change the fallbacks either, so ESC ESC x is still Esc
// and Alt+X.
TEST(KeyDecoderTerminalTable, EscBeforeATerminalSequenceIsAltWithItsKey) {
    expectDecodes({{"\033\033[M", ext(104)}, // Alt+F1
                   {"\033\033[V", ext(113)}, // Alt+F10
                   {"\033\033[G", ""}},      // Alt+Page Down: no PC key
                  cons25);
    KeyDecoder d;
    d.terminalKeys = cons25;
    feedBytes(d, "\033\033x");
    EXPECT_EQ(show(takeAll(d)), show(Keys{"\x1b", ext(45)}));
    feedBytes(d, "\033\033[");
    passTime(d, 50ms);
    EXPECT_TRUE(takeAll(d).empty()) << "an Alt sequence cut short is no Esc";
    feedBytes(d, "\033\033");
    passTime(d, 50ms);
    EXPECT_EQ(show(takeAll(d)), show(Keys{"\x1b", "\x1b"}));
}

// A control byte that the keyboard gives no meaning of its own may be a terminal's key (the
// ADM-3A's arrows are Ctrl+H, J, K and L); Enter, Tab, Backspace, Esc and Ctrl+C never are.
TEST(KeyDecoderTerminalTable, ControlBytesOnlyWhereTheyMeanNothingElse) {
    TerminalKeyTable adm3a;
    EXPECT_TRUE(addTerminalKey(adm3a, "\x0b", Key::Up));
    EXPECT_TRUE(addTerminalKey(adm3a, "\x0c", Key::Right));
    EXPECT_FALSE(addTerminalKey(adm3a, "\x08", Key::Left));
    EXPECT_FALSE(addTerminalKey(adm3a, "\n", Key::Down));
    // The literal is split because A is a hex digit and would otherwise become part of the \x01
    // escape. The sequence is accepted although it ends in a carriage return: a byte with its own
    // meaning bars an entry when it comes first, not when it comes later.
    EXPECT_TRUE(addTerminalKey(adm3a,
                               "\x01"
                               "A\r",
                               Key::F1));
    expectDecodes({{"\x0b", ext(72)},
                   {"\x0c", ext(77)},
                   {"\x08", "\x08"},
                   {"\n", "\n"},
                   {"\r", "\r"},
                   {"\x01"
                    "A\r",
                    ext(59)}},
                  adm3a);
    KeyDecoder d;
    d.terminalKeys = adm3a;
    // Byte 1 begins the three-byte F1 entry, so it is held like an ESC. The first one becomes its
    // own key when the delay runs out; the second is released by x, which cannot continue the
    // entry.
    feedBytes(d, "\x01");
    passTime(d, 50ms);
    feedBytes(d, "\x01x");
    EXPECT_EQ(show(takeAll(d)), show(Keys{"\x01", "\x01", "x"}));
}

// refusalOf returns nullopt for an acceptable sequence and otherwise the reason as text. A single
// byte gets the name of the key it already is, while a longer sequence is judged by its first
// byte: \r alone is Enter, but \r\n begins with a key of its own. The last entry is 2 + 31 = 33
// bytes, just over the 32 that pending may hold.
TEST(TerminalKeys, WhatIsRefusedAndWhy) {
    struct Refusal {
        std::string bytes;
        std::optional<std::string_view> reason;
    };
    const Refusal cases[] = {
        {"\033[A", std::nullopt},
        {"\033A", std::nullopt},
        {"\x01"
         "A\r",
         std::nullopt},
        {"\x0b", std::nullopt},
        {"", "empty"},
        {"\033", "Esc alone"},
        {"\r", "Enter"},
        {"\n", "line feed, the Enter of some keyboards"},
        {"\t", "Tab"},
        {"\x08", "Backspace"},
        {"\x7f", "Backspace"},
        {"\x03", "Ctrl+C"},
        {std::string(1, '\0'), "Ctrl+2"},
        {"k", "a printable character"},
        {"\xe9", "a character or a UTF-8 byte, not a control"},
        {"\x9b"
         "A",
         "begins with an 8-bit control, which the decoder does not read"},
        {"\r\n", "begins with a byte that is a key of its own"},
        {"ab", "begins with a byte that is a key of its own"},
        {"\xc3\xa9", "begins with a byte that is a key of its own"},
        {"\033[" + std::string(31, '1'), "longer than the decoder holds"},
    };
    for (const Refusal& c : cases)
        EXPECT_EQ(refusalOf(c.bytes), c.reason) << show(c.bytes);
}

// The order of adding decides: the second call returns false, the table keeps one entry, and ESC O
// A remains Up. Whoever fills a table must therefore add the preferred key first.
TEST(TerminalKeys, ASequenceGivenTwiceKeepsItsFirstKey) {
    TerminalKeyTable table;
    EXPECT_TRUE(addTerminalKey(table, "\033OA", Key::Up));
    EXPECT_FALSE(addTerminalKey(table, "\033OA", Key::F12)); // xtermc's kf12
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].key, Key::Up);
}

// Bytes held for a terminal's sequence that does not come go through the decoder's own rules
// as though there were no table: over drawn streams of the bytes that begin sequences, Alt
// prefixes among them, in drawn pieces with drawn pauses, a table of sequences that never
// complete changes no key.
TEST(KeyDecoderTerminalTable, SequencesThatNeverComeChangeNoKey) {
    const TerminalKeyTable table = tableOf({{"\033[9z", Key::F1},
                                            {"\033[[9", Key::F2},
                                            {"\033[1;9z", Key::F3},
                                            {"\033O9", Key::F4},
                                            {"\033x9", Key::F5},
                                            {"\033\0339", Key::F6}});
    constexpr std::string_view alphabet = "\033\033\033[[OA~1;5Cxq\007P\\";
    unsigned seed = 2027;
    auto draw = [&](unsigned below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % below;
    };
    for (int round = 0; round < 2000; ++round) {
        KeyDecoder with, without;
        with.terminalKeys = table;
        Keys withKeys, withoutKeys;
        std::string stream;
        for (int piece = 0; piece < 6; ++piece) {
            std::string bytes;
            for (unsigned n = draw(6); n > 0; --n)
                bytes += alphabet[draw(unsigned(alphabet.size()))];
            stream += bytes;
            for (KeyDecoder* d : {&with, &without})
                feedBytes(*d, bytes);
            if (draw(3) == 0) {
                stream += " (pause)";
                for (KeyDecoder* d : {&with, &without})
                    passTime(*d, d->escDelay);
            }
        }
        for (KeyDecoder* d : {&with, &without})
            passTime(*d, d->escDelay);
        ASSERT_EQ(show(takeAll(with)), show(takeAll(without))) << show(stream);
        ASSERT_EQ(with.pending, without.pending) << show(stream);
    }
}

// The index answers what a pass over the table does: whether a sequence begins with the bytes,
// whether a longer one does, and the first that is them; over drawn tables with sequences that
// begin others, the same sequence twice with other keys, and an empty one.
TEST(TerminalKeys, TheIndexAnswersAsAPassOverTheTable) {
    constexpr std::string_view alphabet = "\033[O1~;A";
    unsigned seed = 17;
    auto draw = [&](unsigned below) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % below;
    };
    auto drawBytes = [&](unsigned longest) {
        std::string bytes;
        for (unsigned n = draw(longest + 1); n > 0; --n)
            bytes += alphabet[draw(unsigned(alphabet.size()))];
        return bytes;
    };
    for (int round = 0; round < 300; ++round) {
        TerminalKeyTable table;
        for (unsigned n = draw(12); n > 0; --n)
            table.push_back({drawBytes(5), Key(draw(unsigned(Key::Count)))});
        const IndexedKeyTable index = table;
        ASSERT_EQ(index.table().size(), table.size());
        for (int probe = 0; probe < 40; ++probe) {
            const std::string bytes = drawBytes(6);
            bool begins = false, longer = false;
            const TerminalKey* exact = nullptr;
            for (const TerminalKey& k : table) {
                if (!k.bytes.starts_with(bytes))
                    continue;
                begins = true;
                longer = longer || k.bytes.size() > bytes.size();
                if (k.bytes == bytes && exact == nullptr)
                    exact = &k;
            }
            SCOPED_TRACE(show(bytes));
            const int node = index.nodeOf(bytes);
            ASSERT_EQ(node != IndexedKeyTable::none, begins);
            if (!begins)
                continue;
            EXPECT_EQ(index.goesOn(node), longer);
            const TerminalKey* found = index.exactly(node);
            ASSERT_EQ(found != nullptr, exact != nullptr);
            if (exact != nullptr) {
                EXPECT_EQ(found - index.table().data(), exact - table.data());
            }
            if (!bytes.empty()) {
                const int before =
                    index.nodeOf(std::string_view(bytes).substr(0, bytes.size() - 1));
                EXPECT_EQ(index.next(before, static_cast<unsigned char>(bytes.back())), node);
            }
        }
    }
}

} // namespace
} // namespace mb
