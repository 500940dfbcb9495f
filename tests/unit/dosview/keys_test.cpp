// The keys typed on DOSBox's keyboard: which X key codes, and when each goes down and up.
#include "dosview/key_codes.h"
#include "dosview/key_typist.h"

#include <gtest/gtest.h>

#include <vector>

namespace mb::dosview {
namespace {

using namespace std::chrono_literals;
using Time = TypingClock::time_point;

constexpr KeyCode kShift = keycode::leftShift;
constexpr KeyCode kCtrl = keycode::leftCtrl;
constexpr KeyCode kAlt = keycode::leftAlt;

KeyPress chr(char c, unsigned m = 0) {
    return KeyPress::ofCharacter(std::uint8_t(c), m);
}

TEST(KeyCodes, EveryKindOfKeyAsThePcKeyboardTypesIt) {
    struct Case {
        KeyPress press;
        KeyChord chord;
    };
    const Case cases[] = {
        {chr('a'), {{}, 38}},
        {chr('A'), {{kShift}, 38}},
        {chr('l'), {{}, 46}},
        {chr('1'), {{}, 10}},
        {chr('!'), {{kShift}, 10}},
        {chr('<'), {{kShift}, 59}}, // Shift+comma, as DOS's US layout has it
        {chr('\\'), {{}, 51}},
        {chr('`'), {{}, 49}},
        {chr('~'), {{kShift}, 49}},
        {chr('/'), {{}, 61}},
        {chr(' '), {{}, 65}},
        {chr('\r'), {{}, 36}},
        {chr('\n'), {{kCtrl}, 36}},
        {chr('\t'), {{}, 23}},
        {chr('\x08'), {{}, 22}},
        {chr('\x1b'), {{}, 9}},
        {chr('\x01'), {{kCtrl}, 38}},         // Ctrl+A
        {chr('\x1a'), {{kCtrl}, 52}},         // Ctrl+Z
        {chr('\x1d'), {{kCtrl}, 35}},         // Ctrl+]
        {chr('\x1e'), {{kCtrl, kShift}, 15}}, // Ctrl+^ is Ctrl+Shift+6
        {chr('2', modifier::ctrl), {{kCtrl}, 11}},
        {chr('a', modifier::alt), {{kAlt}, 38}},
        {chr('\r', modifier::alt), {{kAlt}, 36}},
        {chr('\x08', modifier::alt), {{kAlt}, 22}},
        {KeyPress::ofKey(Key::Up), {{}, 111}},
        {KeyPress::ofKey(Key::Up, modifier::ctrl), {{kCtrl}, 111}},
        {KeyPress::ofKey(Key::F1), {{}, 67}},
        {KeyPress::ofKey(Key::F10), {{}, 76}},
        {KeyPress::ofKey(Key::F12, modifier::alt), {{kAlt}, 96}},
        {KeyPress::ofKey(Key::Delete, modifier::ctrl | modifier::alt), {{kCtrl, kAlt}, 119}},
        {KeyPress::ofKey(Key::BackTab), {{kShift}, 23}},
    };
    for (const Case& c : cases) {
        const std::optional<KeyChord> got = chordOf(c.press);
        ASSERT_TRUE(got) << int(c.press.character) << " " << int(c.press.key);
        EXPECT_EQ(*got, c.chord) << int(c.press.character) << " " << int(c.press.key);
    }
}

TEST(KeyCodes, ACharacterOutsideAsciiIsItsCodeOnTheKeypadWithAlt) {
    const std::optional<KeyChord> e = chordOf(chr('\x82')); // é, 130
    ASSERT_TRUE(e);
    EXPECT_EQ(*e, (KeyChord{{kAlt}, 87, {89, 90}}));
    EXPECT_EQ(chordOf(chr('\xff'))->thenTapped, (std::vector<KeyCode>{84, 84}));
}

TEST(KeyCodes, KeysThePcKeyboardCannotTypeAreNone) {
    EXPECT_FALSE(chordOf(chr('\x82', modifier::alt)));                // Alt+é
    EXPECT_FALSE(chordOf(KeyPress::ofKey(Key::Up, modifier::other))); // Meta+Up
    EXPECT_FALSE(chordOf(chr('\x7f')));
}

// The events and the time each came, for a run of the typist through time in 1 ms steps.
struct Timed {
    int at; // ms from the start
    KeyEvent event;
};
std::vector<Timed> typeThrough(KeyTypist& typist, Time start, int untilMs,
                               const std::vector<std::pair<int, KeyChord>>& arrivals) {
    std::vector<Timed> out;
    std::size_t next = 0;
    for (int ms = 0; ms <= untilMs; ++ms) {
        const Time now = start + std::chrono::milliseconds(ms);
        while (next < arrivals.size() && arrivals[next].first == ms)
            typist.add(arrivals[next++].second, now);
        for (const KeyEvent& e : typist.takeDue(now))
            out.push_back({ms, e});
    }
    return out;
}

const KeyChord kL{{}, 46};
const KeyChord kCapitalA{{kShift}, 38};

TEST(KeyTypist, AKeyAloneIsHeldAndItsModifiersGoDownFirstAndUpLast) {
    KeyTypist typist;
    const auto events = typeThrough(typist, Time{}, 200, {{0, kCapitalA}});
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].event, (KeyEvent{kShift, true}));
    EXPECT_EQ(events[1].event, (KeyEvent{38, true}));
    EXPECT_EQ(events[2].event, (KeyEvent{38, false}));
    EXPECT_EQ(events[3].event, (KeyEvent{kShift, false}));
    EXPECT_EQ(events[0].at, 0);
    EXPECT_EQ(events[2].at, 70);
    EXPECT_TRUE(typist.idle());
}

TEST(KeyTypist, TheSameKeyTwiceWaitsAfterItsRelease) {
    KeyTypist typist;
    const auto events = typeThrough(typist, Time{}, 300, {{0, kL}, {1, kL}});
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[1].at, 20); // the hold cut short by the key waiting
    EXPECT_EQ(events[2].event, (KeyEvent{46, true}));
    EXPECT_GE(events[2].at - events[1].at, 12);
    EXPECT_EQ(events[3].at - events[2].at, 70);
}

// A typist asked late (a loaded machine) still leaves the gap after the release it sends, so
// that the release and the next press of the same key never go out together, which SDL 1.2
// drops as a pair.
TEST(KeyTypist, AskedLateTheGapCountsFromTheReleaseSent) {
    KeyTypist typist;
    typist.add(kL, Time{});
    ASSERT_EQ(typist.takeDue(Time{}).size(), 1u); // the press
    typist.add(kL, Time{} + std::chrono::milliseconds(5));
    // Asked only 100 ms later, long after the release was due and its gap over.
    const Time late = Time{} + std::chrono::milliseconds(100);
    const auto batch = typist.takeDue(late);
    ASSERT_EQ(batch.size(), 1u);
    EXPECT_EQ(batch[0], (KeyEvent{46, false}));
    ASSERT_TRUE(typist.nextDue().has_value());
    EXPECT_GE(*typist.nextDue() - late, std::chrono::milliseconds(12));
    EXPECT_TRUE(typist.takeDue(late + std::chrono::milliseconds(11)).empty());
    const auto next = typist.takeDue(late + std::chrono::milliseconds(12));
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0], (KeyEvent{46, true}));
}

TEST(KeyTypist, KeysAreTypedInTheOrderTheyCame) {
    KeyTypist typist;
    const KeyChord h{{}, 35}, e{{}, 26}, o{{}, 32};
    const auto events =
        typeThrough(typist, Time{}, 500, {{0, h}, {0, e}, {0, kL}, {0, kL}, {0, o}});
    std::vector<KeyCode> presses;
    for (const Timed& t : events)
        if (t.event.press)
            presses.push_back(t.event.code);
    EXPECT_EQ(presses, (std::vector<KeyCode>{35, 26, 46, 46, 32}));
}

TEST(KeyTypist, AHeldKeysRepeatsNeverBuildABacklog) {
    KeyTypist typist;
    // A terminal repeating a held key every 5 ms for a second, far faster than keys are typed.
    std::vector<std::pair<int, KeyChord>> arrivals;
    for (int ms = 0; ms < 1000; ms += 5)
        arrivals.push_back({ms, kL});
    const auto events = typeThrough(typist, Time{}, 3000, arrivals);
    int presses = 0, lastRelease = 0;
    for (const Timed& t : events) {
        presses += t.event.press ? 1 : 0;
        if (!t.event.press)
            lastRelease = t.at;
    }
    EXPECT_GT(presses, 20);       // typed all the while
    EXPECT_LT(lastRelease, 1200); // and done soon after the key was let go
    EXPECT_EQ(events.size() % 2, 0u);
}

TEST(KeyTypist, KeysTappedWhileTheModifiersAreHeld) {
    KeyTypist typist;
    const auto events = typeThrough(typist, Time{}, 300, {{0, KeyChord{{kAlt}, 87, {89, 90}}}});
    const std::vector<KeyEvent> want = {{kAlt, true}, {87, true}, {87, false}, {89, true},
                                        {89, false},  {90, true}, {90, false}, {kAlt, false}};
    ASSERT_EQ(events.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(events[i].event, want[i]) << i;
    EXPECT_GE(events[3].at - events[2].at, 12); // each tap after its gap
    EXPECT_TRUE(typist.idle());
}

TEST(KeyTypist, ReleaseAllLetsGoAtOnce) {
    KeyTypist typist;
    typist.add(kCapitalA, Time{});
    typist.add(kL, Time{});
    ASSERT_EQ(typist.takeDue(Time{}).size(), 2u);
    EXPECT_EQ(typist.releaseAll(), (std::vector<KeyEvent>{{38, false}, {kShift, false}}));
    EXPECT_TRUE(typist.idle());
    EXPECT_FALSE(typist.nextDue());
}

TEST(EndChord, CtrlRightBracketTwiceWithinASecond) {
    const Time t0{};
    const KeyPress chord = chr('\x1d');
    struct Case {
        std::vector<std::pair<int, KeyPress>> keys;
        bool ends;
    };
    const Case cases[] = {
        {{{0, chord}, {900, chord}}, true},
        {{{0, chord}, {1100, chord}}, false},
        {{{0, chord}, {100, chr('x')}, {200, chord}}, false},
        {{{0, chord}, {1100, chord}, {1500, chord}}, true},
        {{{0, chr('\x1d', modifier::alt)}, {100, chord}}, false},
    };
    for (const Case& c : cases) {
        EndChord e;
        bool ended = false;
        for (const auto& [ms, key] : c.keys)
            ended = e.completes(key, t0 + std::chrono::milliseconds(ms));
        EXPECT_EQ(ended, c.ends);
    }
}

} // namespace
} // namespace mb::dosview
