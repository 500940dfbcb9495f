// The system's table of mounts: the type of file system a device or a path is on, and which FUSE
// file systems keep their files on this machine.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace mb {

// The type the table gives the mount of a device ("ext4", "fuseblk", "fuse.sshfs"...), the last
// of its mounts, as the one on top; "" when the table cannot be read or lacks it.
std::string mountedTypeOf(dev_t device);

// The type of the file system a path lies on, for the messages that tell why a file system
// cannot do what the program needs: "ext4", "tmpfs", "fuse.fusefat"...; "unknown" when the
// path cannot be looked at or the table lacks it.
std::string fileSystemTypeOf(const std::string& path);

// Whether a FUSE type keeps the files on this machine, changed only through the mount: fuseblk
// (a block device's, as ntfs-3g and exfat mount) and the subtypes known to serve a disk image or
// device (fuse.fusefat, fuse.exfat, fuse.fuse2fs ...). Every other FUSE type may stand for files
// that another machine changes (sshfs, rclone) or that change beside the mount (bindfs,
// mergerfs), and is not.
bool isLocalFuseType(std::string_view type);

} // namespace mb
