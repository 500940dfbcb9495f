// File systems that the tests mount where a property of a real one matters: FAT through FUSE
// (no rename that refuses to replace, no hard links, names in any letter case the same), and ext4
// on a loop device (times of whole seconds, a remount read-only).
#pragma once

#include "harness.h"

#include <optional>
#include <string>
#include <vector>

namespace e2e {

// Runs a tool with its output thrown away; true when it ran and succeeded.
bool runTool(const std::vector<std::string>& argv);

// What a FUSE mount of FAT needs and this machine lacks (the FUSE device, fusefat, mkfs.fat),
// said with the package that brings it; nullopt when nothing is missing.
std::optional<std::string> missingForFat();

// A FAT file system (made by mkfs.fat) mounted by fusefat on a directory for as long as the object
// lives, writable by this user alone.
class FatFileSystem {
public:
    explicit FatFileSystem(const TestDir& on);
    ~FatFileSystem();
    FatFileSystem(const FatFileSystem&) = delete;
    FatFileSystem& operator=(const FatFileSystem&) = delete;
    bool made() const { return made_; }

private:
    const TestDir& on_;
    TestDir imageDir_;
    bool made_ = false;
};

// What a loop mount of ext4 needs and this machine lacks (root, mkfs.ext4, mount); nullopt when
// nothing is missing.
std::optional<std::string> missingForExt4();

// An ext4 file system loop-mounted on a directory for as long as the object lives; with 128-byte
// inodes, its times have whole seconds only.
class Ext4FileSystem {
public:
    Ext4FileSystem(const TestDir& on, int inodeBytes);
    ~Ext4FileSystem();
    Ext4FileSystem(const Ext4FileSystem&) = delete;
    Ext4FileSystem& operator=(const Ext4FileSystem&) = delete;
    bool made() const { return made_; }
    // mount -o remount,ro or rw: true when the system did it.
    bool remount(bool readOnly) const;

private:
    const TestDir& on_;
    TestDir imageDir_;
    bool made_ = false;
};

} // namespace e2e
