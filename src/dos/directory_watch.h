// An inotify watch on the current directory, for telling the changes that the program itself
// makes there from everyone else's. Every entry created, removed or renamed in the directory, by
// anyone, arrives as an event with its name; the kernel queues it before the call that made the
// change returns, so that after one of the program's own changes the queue holds, in order, what
// others did before it, then its own events, then (possibly) what others did since.
#pragma once

#include "base/file_descriptor.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>

namespace mb {

class DirectoryWatch {
public:
    // The kinds of change that the program makes, as inotify numbers them.
    enum class Change : std::uint32_t {
        created = 0x100,
        removed = 0x200,
        movedFrom = 0x40,
        movedTo = 0x80
    };
    struct Event {
        Change change;
        std::string_view name;
    };

    DirectoryWatch() = default;
    ~DirectoryWatch() = default;
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;

    // Watches the current directory from now on, with nothing queued; to be called before the
    // directory is read. False when no watch can be had (the user's limit of watches or of
    // instances, a kernel without inotify).
    bool start();
    bool started() const { return fd_.valid() && watch_ >= 0; }
    // Takes every event queued: true when they are exactly those expected, in that order (none
    // when none are), and the queue did not overflow. After false the watch goes on, but what
    // happened is not known.
    bool onlyThese(std::initializer_list<Event> expected);
    // Takes every event queued, in order, handing each to apply with whether its entry is a
    // directory: true when all are known so, false when the queue overflowed or the watch ended
    // (the directory removed or moved, its file system gone), after which what happened is not
    // known.
    bool takeEvents(const std::function<void(const Event& event, bool directory)>& apply);

private:
    // Reads every event queued, handing each to visit with its mask and name; an event that ends
    // the watch (IN_IGNORED) also forgets the watch.
    void readEvents(
        const std::function<void(std::uint32_t mask, int watch, std::string_view name)>& visit);

    FileDescriptor fd_;
    int watch_ = -1;
};

} // namespace mb
