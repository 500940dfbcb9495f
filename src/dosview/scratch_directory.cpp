/*
 * Makes a directory with a unique name, writes new files into it and deletes the tree again.
 * Failures come back as an empty path or false, and removal passes over what it cannot delete.
 */
#include "dosview/scratch_directory.h"

#include "base/file_descriptor.h"
#include "base/posix_io.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mb::dosview {
namespace {

constexpr char kTemplate[] = "/mapbrowser-dosview.XXXXXX";

bool usableBase(const char* base) {
    if (base == nullptr || base[0] != '/')
        return false;
    // The cast keeps bytes from 0x80 up, as in UTF-8 names, from counting as negative and so as
    // control characters where char is signed.
    for (const char* c = base; *c != '\0'; ++c)
        if (*c == '"' || static_cast<unsigned char>(*c) < 0x20)
            return false;
    return true;
}

void removeTree(int parent, const char* name, int depth) {
    // Files and links go at once; a directory fails here and is emptied first, as long as depth
    // remains.
    if (unlinkat(parent, name, 0) == 0 || depth == 0)
        return;
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    // After success the stream owns fd and closedir closes it; only on failure is it closed by
    // hand.
    if (DIR* d = fdopendir(fd)) {
        while (const dirent* e = readdir(d)) {
            const std::string entry = e->d_name;
            if (entry != "." && entry != "..")
                removeTree(dirfd(d), e->d_name, depth - 1);
        }
        closedir(d);
    } else {
        close(fd);
    }
    unlinkat(parent, name, AT_REMOVEDIR);
}

} // namespace

std::string makeScratchDirectory() {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(usableBase(tmp) ? tmp : "/tmp") + kTemplate;
    if (mkdtemp(path.data()) == nullptr)
        return "";
    return path;
}

void removeScratchDirectory(const std::string& path) {
    if (!path.empty())
        removeTree(AT_FDCWD, path.c_str(), 2);
}

bool writeNewFile(const std::string& path, const void* bytes, std::size_t size) {
    // O_EXCL makes the call fail if the name exists already, even as a link.
    FileDescriptor fd(openRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valid())
        return false;
    const std::string_view text(static_cast<const char*>(bytes), size);
    // A write error may show only at close, so its result counts too.
    return writeAll(fd.get(), text) == size && fd.close() == 0;
}

} // namespace mb::dosview
