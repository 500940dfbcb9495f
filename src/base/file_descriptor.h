// An open file descriptor with one owner, closed when the owner goes.
#pragma once

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace mb {

class FileDescriptor {
public:
    FileDescriptor() noexcept = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }

    // The descriptor handed over: no longer closed here.
    int release() noexcept { return std::exchange(fd_, -1); }

    // The descriptor held closed (where one is), and fd held instead.
    void reset(int fd = -1) noexcept {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

    // Closes the descriptor now: 0, or the error of close(2). EINTR counts as closed, as Linux
    // frees the descriptor whatever close returns.
    int close() noexcept {
        if (fd_ < 0)
            return 0;
        const int error = ::close(release()) == 0 || errno == EINTR ? 0 : errno;
        return error;
    }

private:
    int fd_ = -1;
};

} // namespace mb
