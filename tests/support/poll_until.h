// The tests' wait for a condition that nothing announces (a file appearing, a process ending):
// polled every few milliseconds with a deadline, never a bare sleep.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

// Polls `condition` until it holds; false when the deadline passes first.
inline bool pollUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // the poll interval
    }
}
