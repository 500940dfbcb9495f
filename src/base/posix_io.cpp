/*
 * Repeats open, read and write calls that a signal interrupts, and reads a bounded regular file
 * through the first two. Failures come back as return values for the caller to check. In
 * readWholeFile a FileDescriptor owns the descriptor, so each return path closes it.
 */
#include "base/posix_io.h"

#include "base/file_descriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mb {

int openRetrying(const char* path, int flags, mode_t mode) noexcept {
    int fd;
    do
        fd = ::open(path, flags, mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

ssize_t readRetrying(int fd, void* into, std::size_t size) noexcept {
    ssize_t got;
    do
        got = ::read(fd, into, size);
    while (got < 0 && errno == EINTR);
    return got;
}

std::size_t writeAll(int fd, std::string_view bytes) noexcept {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // A return of 0 ends the loop as an error does, so a descriptor that takes nothing cannot
        // keep it spinning.
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written > 0)
            done += std::size_t(written);
        else if (written < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    return done;
}

std::optional<std::string> readWholeFile(const std::string& path, std::size_t limit) {
    // Not blocking in open, so that a FIFO without a writer cannot hang the program; a regular
    // file's reads do not heed the flag.
    const FileDescriptor file(
        openRetrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st {};
    // The order matters: fstat needs a valid descriptor, and st_size is compared only once the
    // file is known to be regular.
    if (!file.valid() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        std::size_t(st.st_size) > limit)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(std::size_t(st.st_size));
    char buffer[4096];
    for (;;) {
        const ssize_t got = readRetrying(file.get(), buffer, sizeof buffer);
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return bytes;
        // The limit is inclusive: with a limit of 5000 and 4096 bytes held, 904 more are accepted
        // and 905 refused.
        if (bytes.size() + std::size_t(got) > limit)
            return std::nullopt; // grew past the limit while it was read
        bytes.append(buffer, std::size_t(got));
    }
}

} // namespace mb
