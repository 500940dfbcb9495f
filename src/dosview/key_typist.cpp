#include "dosview/key_typist.h"

#include <algorithm>

namespace mb::dosview {
namespace {

constexpr std::uint8_t kCtrlRightBracket = 0x1D;
constexpr std::chrono::milliseconds kEndChordWithin{1000};
// At most this many copies of one key wait in a row, about a tenth of a second of typing.
constexpr std::ptrdiff_t kMostRepeatsWaiting = 3;

void pressChord(std::vector<KeyEvent>& out, const KeyChord& chord) {
    for (KeyCode m : chord.modifiers)
        out.push_back({m, true});
    out.push_back({chord.key, true});
}

} // namespace

const char* const endChordHelp =
    "Ctrl+] twice within a second ends the game: DOSBox is asked to quit, and ended if it has\n"
    "not within two seconds. The first Ctrl+] reaches the game as any key does.\n";

void KeyTypist::add(const KeyChord& chord, TypingClock::time_point now) {
    // A key coming again while copies of it wait: typed, up to a few (a word's double letters,
    // a quick tap); past them it is a held key repeating faster than keys can be typed.
    const auto sameRun = std::find_if(waiting_.rbegin(), waiting_.rend(),
                                      [&](const KeyChord& k) { return !(k == chord); });
    if (std::distance(waiting_.rbegin(), sameRun) >= kMostRepeatsWaiting)
        return;
    if (idle())
        nextPressAt_ = std::max(nextPressAt_, now);
    waiting_.push_back(chord);
}

KeyCode KeyTypist::currentKey() const {
    return tap_ == 0 ? down_->key : down_->thenTapped[tap_ - 1];
}

bool KeyTypist::onLastKey() const {
    return tap_ == down_->thenTapped.size();
}

// When the key down goes up: a tapped key soon, the chord's last after its hold.
TypingClock::time_point KeyTypist::releaseTime() const {
    if (!onLastKey())
        return pressedAt_ + times_.shortHold;
    return pressedAt_ + (waiting_.empty() ? times_.hold : times_.shortHold);
}

std::vector<KeyEvent> KeyTypist::takeDue(TypingClock::time_point now) {
    std::vector<KeyEvent> out;
    for (;;) {
        if (down_ && keyDown_) {
            const auto at = releaseTime();
            if (now < at)
                break;
            out.push_back({currentKey(), false});
            keyDown_ = false;
            // The gap counts from the release as sent: asked late, the release and the next
            // press must still not go out together, which SDL 1.2 drops as a pair.
            const auto released = std::max(at, now);
            if (onLastKey()) {
                for (auto m = down_->modifiers.rbegin(); m != down_->modifiers.rend(); ++m)
                    out.push_back({*m, false});
                down_.reset();
                nextPressAt_ = released + times_.gap;
            } else {
                nextTapAt_ = released + times_.gap;
            }
            continue;
        }
        if (down_) { // the modifiers held, the next key to tap
            if (now < nextTapAt_)
                break;
            ++tap_;
            out.push_back({currentKey(), true});
            keyDown_ = true;
            pressedAt_ = now;
            continue;
        }
        if (waiting_.empty() || now < nextPressAt_)
            break;
        down_ = waiting_.front();
        waiting_.pop_front();
        pressChord(out, *down_);
        tap_ = 0;
        keyDown_ = true;
        pressedAt_ = now;
    }
    return out;
}

std::optional<TypingClock::time_point> KeyTypist::nextDue() const {
    if (down_)
        return keyDown_ ? releaseTime() : nextTapAt_;
    if (!waiting_.empty())
        return nextPressAt_;
    return std::nullopt;
}

std::vector<KeyEvent> KeyTypist::releaseAll() {
    std::vector<KeyEvent> out;
    if (down_) {
        if (keyDown_)
            out.push_back({currentKey(), false});
        for (auto m = down_->modifiers.rbegin(); m != down_->modifiers.rend(); ++m)
            out.push_back({*m, false});
    }
    down_.reset();
    keyDown_ = false;
    waiting_.clear();
    return out;
}

bool EndChord::completes(const KeyPress& press, TypingClock::time_point now) {
    if (press.named || press.modifiers != 0 || press.character != kCtrlRightBracket) {
        firstAt_.reset();
        return false;
    }
    if (firstAt_ && now - *firstAt_ <= kEndChordWithin)
        return true;
    firstAt_ = now;
    return false;
}

} // namespace mb::dosview
