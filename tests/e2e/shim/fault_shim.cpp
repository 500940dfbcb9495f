// Preloaded into the browser by the fatal-fault tests (LD_PRELOAD), so that the real program
// meets faults it has no way to cause: a test makes a file in the directory that
// MAPBROWSER_TEST_FAULTS names, and the next call that looks for it takes it away and fails.
//   fail-allocation  the next malloc returns no memory: operator new throws std::bad_alloc
//   overflow-stack   the next poll or ppoll recurses until the stack runs out: SIGSEGV on its guard
//   page
// Without the variable every call goes straight to the C library.
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace {

char allocationTrigger[PATH_MAX];
char overflowTrigger[PATH_MAX];

void makePath(char (&to)[PATH_MAX], const char* directory, const char* name) {
    if (std::strlen(directory) + std::strlen(name) + 2 > sizeof to)
        return;
    std::strcpy(to, directory);
    std::strcat(to, "/");
    std::strcat(to, name);
}

__attribute__((constructor)) void readTriggers() {
    if (const char* directory = std::getenv("MAPBROWSER_TEST_FAULTS")) {
        makePath(allocationTrigger, directory, "fail-allocation");
        makePath(overflowTrigger, directory, "overflow-stack");
    }
}

// True once for each time the test made the file.
bool triggered(const char* path) {
    return path[0] != '\0' && ::unlink(path) == 0;
}

// Never reached: the compiler cannot tell, and keeps every call.
volatile long deepest = -1;

// Each call keeps a frame the compiler cannot fold away.
__attribute__((noinline)) long overflowTheStack(long depth) {
    volatile char frame[512];
    frame[0] = char(depth);
    if (depth == deepest)
        return 0;
    return overflowTheStack(depth + 1) + frame[0];
}

} // namespace

#ifndef MAPBROWSER_SANITIZED // the sanitizer owns malloc there
extern "C" void* __libc_malloc(std::size_t size);

extern "C" void* malloc(std::size_t size) {
    if (triggered(allocationTrigger))
        return nullptr;
    return __libc_malloc(size);
}
#endif

extern "C" int poll(struct pollfd* fds, nfds_t count, int timeout) {
    using Poll = int (*)(struct pollfd*, nfds_t, int);
    static const Poll next = reinterpret_cast<Poll>(::dlsym(RTLD_NEXT, "poll"));
    if (triggered(overflowTrigger))
        return int(overflowTheStack(0));
    return next(fds, count, timeout);
}

// ppoll under both sizes of time: a 32-bit program built with 64-bit time calls __ppoll64, whose
// timespec differs; each is passed on to the C library's function of its own name.
namespace {

int overflowOrPoll(const char* name, struct pollfd* fds, nfds_t count, const void* timeout,
                   const sigset_t* mask) {
    using Ppoll = int (*)(struct pollfd*, nfds_t, const void*, const sigset_t*);
    if (triggered(overflowTrigger))
        return int(overflowTheStack(0));
    const auto next = reinterpret_cast<Ppoll>(::dlsym(RTLD_NEXT, name));
    if (next == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return next(fds, count, timeout, mask);
}

} // namespace

extern "C" int shimPpoll(struct pollfd* fds, nfds_t count, const void* timeout,
                         const sigset_t* mask) __asm__("ppoll");
extern "C" int shimPpoll(struct pollfd* fds, nfds_t count, const void* timeout,
                         const sigset_t* mask) {
    return overflowOrPoll("ppoll", fds, count, timeout, mask);
}

extern "C" int shimPpoll64(struct pollfd* fds, nfds_t count, const void* timeout,
                           const sigset_t* mask) __asm__("__ppoll64");
extern "C" int shimPpoll64(struct pollfd* fds, nfds_t count, const void* timeout,
                           const sigset_t* mask) {
    return overflowOrPoll("__ppoll64", fds, count, timeout, mask);
}
