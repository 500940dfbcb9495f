#include "dos/directory_watch.h"

#include "base/posix_io.h"

#include <cstring>
#include <sys/inotify.h>
#include <unistd.h>

namespace mb {

static_assert(std::uint32_t(DirectoryWatch::Change::created) == IN_CREATE &&
              std::uint32_t(DirectoryWatch::Change::removed) == IN_DELETE &&
              std::uint32_t(DirectoryWatch::Change::movedFrom) == IN_MOVED_FROM &&
              std::uint32_t(DirectoryWatch::Change::movedTo) == IN_MOVED_TO);

namespace {

// Every change of the directory's list of entries, and the end of the directory or of the watch
// (IN_IGNORED and IN_Q_OVERFLOW always come). Writes to files and changes of their modes leave
// the entries as they are.
constexpr std::uint32_t watchedChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                         IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// Room for at least one event with the longest name.
constexpr std::size_t eventBufferSize = 4096;

} // namespace

bool DirectoryWatch::start() {
    if (!fd_.valid()) {
        fd_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
        if (!fd_.valid())
            return false;
    }
    // The same directory gives the same watch again; a new one (the old was ended) another.
    watch_ = ::inotify_add_watch(fd_.get(), ".", watchedChanges);
    if (watch_ < 0)
        return false;
    onlyThese({}); // what came before is of no account: the directory is read next
    return true;
}

void DirectoryWatch::readEvents(
    const std::function<void(std::uint32_t mask, int watch, std::string_view name)>& visit) {
    alignas(inotify_event) char buffer[eventBufferSize];
    for (;;) {
        const ssize_t got = readRetrying(fd_.get(), buffer, sizeof buffer);
        if (got <= 0)
            break; // EAGAIN: nothing more queued
        for (ssize_t at = 0; at < got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            const char* name = buffer + at + sizeof event;
            at += static_cast<ssize_t>(sizeof event + event.len);
            const int watch = event.wd;
            if (event.mask & IN_IGNORED)
                watch_ = -1; // the directory is gone, or its file system: a new watch is needed
            visit(event.mask, watch, std::string_view(name, ::strnlen(name, event.len)));
        }
    }
}

bool DirectoryWatch::takeEvents(
    const std::function<void(const Event& event, bool directory)>& apply) {
    if (!started())
        return false;
    bool known = true;
    readEvents([&](std::uint32_t mask, int watch, std::string_view name) {
        const std::uint32_t change = mask & ~IN_ISDIR;
        const bool entryChange = change == IN_CREATE || change == IN_DELETE ||
                                 change == IN_MOVED_FROM || change == IN_MOVED_TO;
        if (!known || !entryChange || watch != watch_) {
            known = false; // an overflow, or the directory itself removed or moved
            return;
        }
        apply(Event{static_cast<Change>(change), name}, (mask & IN_ISDIR) != 0);
    });
    return known;
}

bool DirectoryWatch::onlyThese(std::initializer_list<Event> expected) {
    if (!started())
        return false;
    const Event* next = expected.begin();
    bool asExpected = true;
    readEvents([&](std::uint32_t mask, int watch, std::string_view name) {
        const std::uint32_t change = mask & ~IN_ISDIR;
        if (!asExpected || next == expected.end() ||
            change != static_cast<std::uint32_t>(next->change) || watch != watch_ ||
            name != next->name)
            asExpected = false;
        else
            ++next;
    });
    return asExpected && next == expected.end();
}

} // namespace mb
