// The keys with their modifiers, as the key decoder gives them before any PC key text: the
// combinations that the browser has no text for must come out whole (the DOS view types them).
#include "console/key_decoder.h"
#include "console/key_press.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mb {
namespace {

using namespace std::chrono_literals;

std::vector<KeyPress> pressesOf(const std::string& bytes) {
    KeyDecoder d;
    feedBytes(d, bytes);
    passTime(d, d.escDelay);
    std::vector<KeyPress> out;
    for (KeyPress p; takeKeyPress(d, p);)
        out.push_back(p);
    return out;
}

constexpr unsigned kShift = modifier::shift;
constexpr unsigned kAlt = modifier::alt;
constexpr unsigned kCtrl = modifier::ctrl;

KeyPress chr(char c, unsigned m = 0) {
    return KeyPress::ofCharacter(std::uint8_t(c), m);
}

TEST(KeyPresses, CombinationsWithoutAPcTextComeOutWhole) {
    struct Case {
        std::string bytes;
        KeyPress press;
        std::string text; // the browser's text derived from it
    };
    const Case cases[] = {
        {"\033\r", chr('\r', kAlt), ""},                     // Alt+Enter
        {"\033\x7f", chr('\x08', kAlt), ""},                 // Alt+Backspace
        {"\033\x08", chr('\x08', kAlt), ""},                 // Alt+Ctrl+H
        {"\033[1;5A", KeyPress::ofKey(Key::Up, kCtrl), ""},  // Ctrl+Up
        {"\033[1;3B", KeyPress::ofKey(Key::Down, kAlt), ""}, // Alt+Down
        {"\033[1;6D", KeyPress::ofKey(Key::Left, kCtrl | kShift), ""},
        {"\033[3;5~", KeyPress::ofKey(Key::Delete, kCtrl), ""},     // Ctrl+Delete
        {"\033[15;7~", KeyPress::ofKey(Key::F5, kCtrl | kAlt), ""}, // Ctrl+Alt+F5
        {"\033\033[A", KeyPress::ofKey(Key::Up, kAlt), ""},         // rxvt's Alt+Up
        {"\033Oa", KeyPress::ofKey(Key::Up, kCtrl), ""},            // rxvt's Ctrl+Up
        {"\033[1;5C", KeyPress::ofKey(Key::Right, kCtrl), std::string{'\0', char(116)}},
        {"\033a", chr('a', kAlt), std::string{'\0', char(30)}},
        {"\033\t", chr('\t', kAlt), ""},
        {"\033[1;9A", KeyPress::ofKey(Key::Up, modifier::other), ""}, // Meta
        {"\x7f", chr('\x08'), "\x08"},
        {std::string(1, '\0'), chr('2', kCtrl), std::string{'\0', char(3)}},
        {"A", chr('A'), "A"},
        {"\033", chr('\033'), "\033"},
    };
    for (const Case& c : cases) {
        const std::vector<KeyPress> got = pressesOf(c.bytes);
        ASSERT_EQ(got.size(), 1u) << c.bytes.substr(1);
        EXPECT_EQ(got[0], c.press) << c.bytes.substr(1);
        EXPECT_EQ(pcKeyText(got[0]), c.text) << c.bytes.substr(1);
    }
}

TEST(KeyPresses, KeysWithoutTextAreSkippedByTheBrowsersTexts) {
    KeyDecoder d;
    feedBytes(d, "\033[1;5Ax\033\ry");
    std::vector<std::string> texts;
    for (std::string t; takeKey(d, t);)
        texts.push_back(t);
    EXPECT_EQ(texts, (std::vector<std::string>{"x", "y"}));
}

} // namespace
} // namespace mb
