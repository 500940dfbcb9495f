#include "dos/channels.h"

#include "dos/file_names.h"
#include "dos/run_error.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace mb {

namespace {

// An open file descriptor, read one read(2) at a time; closed with the source.
class FileSource : public ByteSource {
public:
    explicit FileSource(int fd) : fd_(fd) {}
    ~FileSource() override { ::close(fd_); }
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    int readSome(std::uint8_t* into, int size, const std::source_location& at) override {
        for (;;) {
            ssize_t count = ::read(fd_, into, std::size_t(size));
            if (count >= 0)
                return int(count);
            switch (errno) {
            case EINTR:
                continue;
            case EACCES:
            case EPERM:
            case EISDIR:
                raiseRunError(75, at);
            case EAGAIN:
                raiseRunError(70, at); // a lock in the way
            case ENOMEM:
                raiseRunError(7, at);
            default:
                raiseRunError(57, at); // EIO and every other failure of the device
            }
        }
    }

private:
    int fd_;
};

bool isValidChannel(int channel) {
    return channel >= 1 && channel <= 255;
}

FileChannel& openChannel(ChannelTable& table, int channel, const std::source_location& at) {
    if (!isValidChannel(channel))
        raiseRunError(52, at);
    auto found = table.open.find(channel);
    if (found == table.open.end())
        raiseRunError(52, at);
    return found->second;
}

// Does the directory that would hold path exist?
bool parentDirectoryExists(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::string parent = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    struct stat st {};
    return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

[[noreturn]] void raiseOpenError(int error, const std::string& path,
                                 const std::source_location& at) {
    switch (error) {
    case ENOENT:
        raiseRunError(parentDirectoryExists(path) ? 53 : 76, at);
    case ENOTDIR:
        raiseRunError(76, at);
    case EACCES:
    case EPERM:
    case EISDIR:
        raiseRunError(75, at);
    case EAGAIN:
        raiseRunError(70, at); // a lease held by another program
    case ENOMEM:
        raiseRunError(7, at);
    case EIO:
        raiseRunError(57, at);
    case ENODEV:
    case ENXIO:
        raiseRunError(68, at);
    default:
        raiseRunError(53, at); // EMFILE, ENFILE and the rest
    }
}

int openHostFile(const std::string& path, const std::source_location& at) {
    // Not blocking in open, so that a FIFO without a writer cannot hang the program.
    int fd;
    do
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        raiseOpenError(errno, path, at);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        raiseRunError(57, at);
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        raiseRunError(75, at); // opens on Linux, but is no file to read
    }
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

} // namespace

void openForInput(ChannelTable& table, std::string_view name, int channel,
                  std::source_location at) {
    CanonicalName canonical = canonicalName(name, false, at);
    if (!isValidChannel(channel))
        raiseRunError(52, at);
    if (table.open.contains(channel))
        raiseRunError(55, at);
    int fd = openHostFile(hostPath(canonical), at);
    std::unique_ptr<ByteSource> source;
    try {
        source = std::make_unique<FileSource>(fd);
    } catch (const std::bad_alloc&) {
        ::close(fd);
        raiseRunError(7, at);
    }
    try {
        FileChannel record;
        record.channel = channel;
        record.openMode = 1;
        record.dosHandle = fd;
        record.fullPath = canonical.text();
        record.source = std::move(source);
        table.open.emplace(channel, std::move(record));
    } catch (const std::bad_alloc&) {
        raiseRunError(7, at); // the file closes with its source
    }
}

bool atEndOfFile(ChannelTable& table, int channel, std::source_location at) {
    FileChannel& c = openChannel(table, channel, at);
    return atEnd(c.buffer, *c.source, at);
}

std::string readField(ChannelTable& table, int channel, std::source_location at) {
    FileChannel& c = openChannel(table, channel, at);
    return readFieldFrom(c.buffer, *c.source, at);
}

long long fileLength(ChannelTable& table, int channel, std::source_location at) {
    FileChannel& c = openChannel(table, channel, at);
    off_t position = ::lseek(c.dosHandle, 0, SEEK_CUR);
    if (position < 0)
        raiseRunError(63, at);
    off_t end = ::lseek(c.dosHandle, 0, SEEK_END);
    if (end < 0 || ::lseek(c.dosHandle, position, SEEK_SET) < 0)
        raiseRunError(63, at);
    return end;
}

void closeFile(ChannelTable& table, int channel) {
    table.open.erase(channel);
}

void closeAllFiles(ChannelTable& table) {
    table.open.clear();
}

} // namespace mb
