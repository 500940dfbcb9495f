// When each key goes down and up on DOSBox's keyboard. A key from the terminal is a press and a
// release: its modifiers and then the key go down at once, and up again after a hold long
// enough for a game that polls the keyboard to see it; the next key goes down only a while after
// the last release, since SDL 1.2 loses a release and a press of one key that come together.
// Keys are typed one after another in the order they came. A terminal sends a held key as a
// stream of repeated presses: a waiting key shortens the hold of the one down, and a key coming
// again while a few copies of it already wait is merged with them, so no backlog builds. Pure: time
// is passed in.
#pragma once

#include "dosview/key_codes.h"

#include <chrono>
#include <deque>
#include <optional>
#include <vector>

namespace mb::dosview {

using TypingClock = std::chrono::steady_clock;

struct KeyEvent {
    KeyCode code = 0;
    bool press = false;
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

struct TypingTimes {
    std::chrono::milliseconds hold{70};      // a key alone
    std::chrono::milliseconds shortHold{20}; // a key with another waiting
    std::chrono::milliseconds gap{12};       // from a release to the next press
};

class KeyTypist {
public:
    explicit KeyTypist(TypingTimes times = {}) : times_(times) {}
    void add(const KeyChord& chord, TypingClock::time_point now);
    // The events due by `now`, in order.
    std::vector<KeyEvent> takeDue(TypingClock::time_point now);
    // When the next event is due; nothing when no key is down or waiting.
    std::optional<TypingClock::time_point> nextDue() const;
    // Every key up again and none waiting.
    bool idle() const { return !down_ && waiting_.empty(); }
    // The events that let go of the key that is down, at once; the waiting keys are dropped.
    std::vector<KeyEvent> releaseAll();

private:
    TypingClock::time_point releaseTime() const;
    KeyCode currentKey() const;
    bool onLastKey() const;
    TypingTimes times_;
    std::optional<KeyChord> down_; // the chord being typed
    std::size_t tap_ = 0;          // its key being typed: 0 the key, then thenTapped's
    bool keyDown_ = false;
    TypingClock::time_point nextTapAt_{};
    TypingClock::time_point pressedAt_{};
    TypingClock::time_point nextPressAt_{};
    std::deque<KeyChord> waiting_;
};

// The key chord that ends the game whatever it does: Ctrl+] twice within a second. The first
// goes to the game as any key.
class EndChord {
public:
    // True when this key completes the chord.
    bool completes(const KeyPress& press, TypingClock::time_point now);

private:
    std::optional<TypingClock::time_point> firstAt_;
};

// The text of --chord-help.
extern const char* const endChordHelp;

} // namespace mb::dosview
