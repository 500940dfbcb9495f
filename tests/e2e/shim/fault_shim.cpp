// Preloaded into the browser by the fatal-fault tests (LD_PRELOAD), so that the real program
// meets faults it has no way to cause: a test makes a file in the directory that
// MAPBROWSER_TEST_FAULTS names, and the next call that looks for it takes it away and fails.
//   fail-allocation  the next malloc returns no memory: operator new throws std::bad_alloc
//   overflow-stack   the next poll or ppoll recurses until the stack runs out: SIGSEGV on its guard
//   page
// And, for as long as the file is there, a file system or a system that lacks something:
//   fail-directory-reads  every getdents64 fails with EIO: a directory that opens, unreadable
//   no-directory-watch  inotify_init1 fails with EMFILE, as at the user's limit of instances
//   no-safe-renames  renameat2 fails with EINVAL, link and rename with EPERM: a file system
//                    that can rename in no way that never replaces a file
// or a crash at a moment no fault can be timed to meet, between a change and what follows it:
//   crash-after-moving-aside  SIGSEGV right after a rename or link has made newboard.kvq
//   crash-after-making-the-list  SIGSEGV right after an open or link has made dirlist.kvq
// Without the variable every call goes straight to the C library.
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <strings.h>
#include <sys/inotify.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

char allocationTrigger[PATH_MAX];
char overflowTrigger[PATH_MAX];
char directoryReadsTrigger[PATH_MAX];
char watchTrigger[PATH_MAX];
char renamesTrigger[PATH_MAX];
char movedAsideTrigger[PATH_MAX];
char listMadeTrigger[PATH_MAX];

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
        makePath(directoryReadsTrigger, directory, "fail-directory-reads");
        makePath(watchTrigger, directory, "no-directory-watch");
        makePath(renamesTrigger, directory, "no-safe-renames");
        makePath(movedAsideTrigger, directory, "crash-after-moving-aside");
        makePath(listMadeTrigger, directory, "crash-after-making-the-list");
    }
}

// True once for each time the test made the file.
bool triggered(const char* path) {
    return path[0] != '\0' && ::unlink(path) == 0;
}

// True while the test keeps the file there.
bool present(const char* path) {
    return path[0] != '\0' && ::access(path, F_OK) == 0;
}

template <class Function> Function nextFunction(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

int failWith(int error) {
    errno = error;
    return -1;
}

// Whether path names the file name in the current directory, in any letter case.
bool names(const char* path, const char* name) {
    if (const char* slash = std::strrchr(path, '/'))
        path = slash + 1;
    return ::strcasecmp(path, name) == 0;
}

// After a call that succeeded in making to: the crash the trigger asks for.
int afterMaking(int result, const char* to) {
    if (result >= 0 && ((present(movedAsideTrigger) && names(to, "newboard.kvq")) ||
                        (present(listMadeTrigger) && names(to, "dirlist.kvq"))))
        ::raise(SIGSEGV);
    return result;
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

extern "C" ssize_t getdents64(int fd, void* buffer, size_t size) {
    using Getdents = ssize_t (*)(int, void*, size_t);
    static const Getdents next = nextFunction<Getdents>("getdents64");
    if (present(directoryReadsTrigger))
        return failWith(EIO);
    return next(fd, buffer, size);
}

extern "C" int inotify_init1(int flags) {
    using Init = int (*)(int);
    static const Init next = nextFunction<Init>("inotify_init1");
    if (present(watchTrigger))
        return failWith(EMFILE);
    return next(flags);
}

extern "C" int renameat2(int fromDirectory, const char* from, int toDirectory, const char* to,
                         unsigned int flags) {
    using Renameat2 = int (*)(int, const char*, int, const char*, unsigned int);
    static const Renameat2 next = nextFunction<Renameat2>("renameat2");
    if (present(renamesTrigger))
        return failWith(EINVAL);
    return afterMaking(next(fromDirectory, from, toDirectory, to, flags), to);
}

extern "C" int link(const char* from, const char* to) {
    using Link = int (*)(const char*, const char*);
    static const Link next = nextFunction<Link>("link");
    if (present(renamesTrigger))
        return failWith(EPERM);
    return afterMaking(next(from, to), to);
}

extern "C" int rename(const char* from, const char* to) {
    using Rename = int (*)(const char*, const char*);
    static const Rename next = nextFunction<Rename>("rename");
    if (present(renamesTrigger))
        return failWith(EPERM);
    return afterMaking(next(from, to), to);
}

extern "C" int linkat(int fromDirectory, const char* from, int toDirectory, const char* to,
                      int flags) {
    using Linkat = int (*)(int, const char*, int, const char*, int);
    static const Linkat next = nextFunction<Linkat>("linkat");
    return afterMaking(next(fromDirectory, from, toDirectory, to, flags), to);
}

namespace {

using Open = int (*)(const char*, int, ...);

// An open that may create takes its mode from its variable arguments.
bool takesMode(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

int openAndMaybeCrash(Open next, const char* path, int flags, mode_t mode) {
    const int fd = next(path, flags, mode);
    return (flags & O_CREAT) != 0 ? afterMaking(fd, path) : fd;
}

} // namespace

// Both names by their symbols: with large files the headers turn open into open64.
extern "C" int shimOpen(const char* path, int flags, ...) __asm__("open");
extern "C" int shimOpen(const char* path, int flags, ...) {
    static const Open next = nextFunction<Open>("open");
    mode_t mode = 0;
    if (takesMode(flags)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = mode_t(va_arg(arguments, int));
        va_end(arguments);
    }
    return openAndMaybeCrash(next, path, flags, mode);
}

extern "C" int shimOpen64(const char* path, int flags, ...) __asm__("open64");
extern "C" int shimOpen64(const char* path, int flags, ...) {
    static const Open next = nextFunction<Open>("open64");
    mode_t mode = 0;
    if (takesMode(flags)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = mode_t(va_arg(arguments, int));
        va_end(arguments);
    }
    return openAndMaybeCrash(next, path, flags, mode);
}
