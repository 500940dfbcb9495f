#include "dos/channels.h"

#include "base/file_descriptor.h"
#include "base/posix_io.h"
#include "base/run_error.h"
#include "dos/dos_patterns.h"
#include "dos/file_names.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace mb {

namespace {

// An open file descriptor, read one read(2) at a time; closed with the source.
class FileSource : public ByteSource {
public:
    explicit FileSource(FileDescriptor fd) : fd_(std::move(fd)) {}

    int readSome(std::uint8_t* into, int size, const CallSite& at) override {
        const ssize_t count = readRetrying(fd_.get(), into, std::size_t(size));
        if (count >= 0)
            return int(count);
        switch (errno) {
        case EACCES:
        case EPERM:
        case EISDIR:
            raiseRunError(ErrorNumber::pathFileAccessError, at);
        case EAGAIN:
            raiseRunError(ErrorNumber::permissionDenied, at); // a lock in the way
        case ENOMEM:
            raiseRunError(ErrorNumber::outOfMemory, at);
        default:
            raiseRunError(ErrorNumber::deviceIOError,
                          at); // EIO and every other failure of the device
        }
    }

private:
    FileDescriptor fd_;
};

bool isValidChannel(int channel) {
    return channel >= 1 && channel <= 255;
}

FileChannel& openChannel(ChannelTable& table, int channel, const CallSite& at) {
    if (!isValidChannel(channel))
        raiseRunError(ErrorNumber::badFileNameOrNumber, at);
    auto found = table.open.find(channel);
    if (found == table.open.end())
        raiseRunError(ErrorNumber::badFileNameOrNumber, at);
    return found->second;
}

// Does the directory that would hold path exist?
bool parentDirectoryExists(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::string parent = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    struct stat st {};
    return ::stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The run-time error that a failed open(2) stands for.
ErrorNumber openErrorNumber(int error, const std::string& path) {
    switch (error) {
    case ENOENT:
        return parentDirectoryExists(path) ? ErrorNumber::fileNotFound : ErrorNumber::pathNotFound;
    case ENOTDIR:
        return ErrorNumber::pathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
        return ErrorNumber::pathFileAccessError;
    case EAGAIN:
        return ErrorNumber::permissionDenied; // a lease held by another program
    case ENOMEM:
        return ErrorNumber::outOfMemory;
    case EIO:
        return ErrorNumber::deviceIOError;
    case ENODEV:
    case ENXIO:
        return ErrorNumber::deviceUnavailable;
    default:
        return ErrorNumber::fileNotFound; // EMFILE, ENFILE and the rest
    }
}

// Opens the file of a canonical name for reading: the descriptor, or none with the run-time
// error in error.
FileDescriptor openHostFile(const CanonicalName& canonical, ErrorNumber& error, struct stat& st,
                            StatusWanted wanted) {
    // Not blocking in open, so that a FIFO without a writer cannot hang the program, and never
    // taking a terminal as the controlling one.
    constexpr int readFlags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    // The name spelled as given first: where an entry is spelled so, the search for the name's
    // letter case would give that very entry, and the open needs no look at it before (one
    // request fewer where each costs, as through FUSE).
    std::string path = givenHostPath(canonical);
    FileDescriptor fd(openRetrying(path.c_str(), readFlags));
    if (!fd.valid() && errno == ENOENT) {
        path = hostPath(canonical);
        fd = FileDescriptor(openRetrying(path.c_str(), readFlags));
    }
    if (!fd.valid()) {
        error = openErrorNumber(errno, path);
        return {};
    }
    if (statusOf(fd.get(), "", st, wanted) != 0) {
        error = ErrorNumber::deviceIOError;
        return {};
    }
    if (S_ISDIR(st.st_mode)) {
        error = ErrorNumber::pathFileAccessError; // opens on Linux, but is no file to read
        return {};
    }
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// The errors of a channel to open a file on.
void checkChannelToOpen(const ChannelTable& table, int channel, const CallSite& at) {
    if (!isValidChannel(channel))
        raiseRunError(ErrorNumber::badFileNameOrNumber, at);
    if (table.open.contains(channel))
        raiseRunError(ErrorNumber::fileAlreadyOpen, at);
}

// The canonical name of a file to open on the channel; the errors of the name and of the
// channel are raised.
CanonicalName nameToOpen(const ChannelTable& table, std::string_view name, int channel,
                         const CallSite& at) {
    CanonicalName canonical = canonicalName(name, false, at);
    checkChannelToOpen(table, channel, at);
    return canonical;
}

// A device's name is never a file of the directory: DOS would open the device.
bool namesADevice(const CanonicalName& canonical) {
    return !canonical.components.empty() && isDosDeviceName(canonical.components.back());
}

// Whether a refusal to open lets the browser go on without the file; the others end the run.
bool isRefusalToGoOn(ErrorNumber error) {
    switch (error) {
    case ErrorNumber::deviceUnavailable: // a socket or a device
    case ErrorNumber::fileNotFound:
    case ErrorNumber::permissionDenied:
    case ErrorNumber::pathFileAccessError:
    case ErrorNumber::pathNotFound:
        return true;
    default:
        return false;
    }
}

// Opens the channel; the errors of the name and the channel are raised, the host's refusal to
// open the file is returned as its error number (none: opened).
std::optional<ErrorNumber> openChannel(ChannelTable& table, std::string_view name, int channel,
                                       const CallSite& at, StatusWanted wanted) {
    CanonicalName canonical = nameToOpen(table, name, channel, at);
    if (namesADevice(canonical))
        return ErrorNumber::fileNotFound;
    ErrorNumber error{};
    struct stat st {};
    FileDescriptor fd = openHostFile(canonical, error, st, wanted);
    if (!fd.valid())
        return error;
    const int handle = fd.get();
    std::unique_ptr<ByteSource> source;
    try {
        source = std::make_unique<FileSource>(std::move(fd));
    } catch (const std::bad_alloc&) {
        raiseRunError(ErrorNumber::outOfMemory, at); // the file closes with fd
    }
    try {
        FileChannel record;
        record.channel = channel;
        record.openMode = 1;
        record.dosHandle = handle;
        record.fullPath = canonical.text();
        record.device = st.st_dev;
        record.inode = st.st_ino;
        record.source = std::move(source);
        table.open.emplace(channel, std::move(record));
    } catch (const std::bad_alloc&) {
        raiseRunError(ErrorNumber::outOfMemory, at); // the file closes with its source
    }
    return std::nullopt;
}

} // namespace

void openForInput(ChannelTable& table, std::string_view name, int channel, CallSite at,
                  StatusWanted opened) {
    if (auto error = openChannel(table, name, channel, at, opened))
        raiseRunError(*error, at);
}

std::optional<long long> regularFileLength(const ChannelTable& table, std::string_view name,
                                           int channel, CallSite at) {
    // A plain name (a name of the page) needs no canonical form for its spelling as given: the
    // form is built only for the search of its letter case.
    std::string path;
    const bool plain = plainGivenPath(name, path);
    std::optional<CanonicalName> canonical;
    if (plain) {
        checkChannelToOpen(table, channel, at);
        if (isDosDeviceName(path))
            return std::nullopt;
    } else {
        canonical = nameToOpen(table, name, channel, at);
        if (namesADevice(*canonical))
            return std::nullopt;
        path = givenHostPath(*canonical);
    }
    // One look at the entry gives its kind and its length together, so a name replaced in
    // between cannot mix the two; the kernel's check of read permission stands in for the open
    // (an unreadable file could not have been opened). A name spelled as the entry is needs no
    // search of the directory for its letter case.
    struct stat st {};
    int failed = ::fstatat(AT_FDCWD, path.c_str(), &st, 0);
    if (failed != 0 && errno == ENOENT) {
        if (!canonical)
            canonical = canonicalName(name, false, at);
        path = hostPath(*canonical);
        failed = ::fstatat(AT_FDCWD, path.c_str(), &st, 0);
    }
    if (failed == 0 && !S_ISREG(st.st_mode))
        return std::nullopt; // a directory, a FIFO, a socket or a device: nothing to measure
    if (failed == 0)
        failed = ::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS);
    if (failed == 0)
        return static_cast<long long>(st.st_size);
    const ErrorNumber error = openErrorNumber(errno, path);
    if (isRefusalToGoOn(error))
        return std::nullopt;
    raiseRunError(error, at);
}

FileChannel& openChannelRecord(ChannelTable& table, int channel, CallSite at) {
    return openChannel(table, channel, at);
}

bool atEndOfFile(ChannelTable& table, int channel, CallSite at) {
    FileChannel& c = openChannel(table, channel, at);
    return atEnd(c.buffer, *c.source, at);
}

std::string readField(ChannelTable& table, int channel, CallSite at) {
    FileChannel& c = openChannel(table, channel, at);
    return readFieldFrom(c.buffer, *c.source, at);
}

void closeFile(ChannelTable& table, int channel) {
    table.open.erase(channel);
}

void closeAllFiles(ChannelTable& table) {
    table.open.clear();
}

} // namespace mb
