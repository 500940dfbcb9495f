// Numbered channels 1 to 255, each an open file read through a 512-byte buffer.
#pragma once

#include "dos/field_reader.h"
#include "dos/file_kinds.h"

#include "base/call_site.h"
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace mb {

struct FileChannel {
    int channel = 0;
    int openMode = 1; // for input: the only mode this program opens
    int dosHandle = -1;
    std::string fullPath; // the canonical name the file was opened by
    dev_t device = 0;     // the file opened: its device and inode, as fstat gave them on opening
    ino_t inode = 0;
    ReadBuffer buffer;
    std::unique_ptr<ByteSource> source;
};

struct ChannelTable {
    std::map<int, FileChannel> open;
};

// Errors 52, 53, 55, 57, 64, 68, 70, 75, 76, 7. The file opened is looked at as wanted (its
// kind and identity are all that is kept of the look).
void openForInput(ChannelTable& table, std::string_view name, int channel,
                  CallSite at = CallSite::current(), StatusWanted opened = StatusWanted::whole);
// The length of a regular file (or a link to one) that this process may read, as opening it
// on the channel would find it, without opening it; nothing for a name that is missing,
// unreadable, a directory, a FIFO, a socket or a device. The errors of the name and of the channel
// are raised as openForInput raises them; the file itself is never opened, so nothing can wait and
// no special file is touched.
std::optional<long long> regularFileLength(const ChannelTable& table, std::string_view name,
                                           int channel, CallSite at = CallSite::current());
bool atEndOfFile(ChannelTable& table, int channel, CallSite at = CallSite::current());
// The record of an open channel, for a loop that reads it field after field through atEnd and
// readFieldInto of its buffer and source, as atEndOfFile and readField would, without looking
// the channel up at each step; errors 52 as they raise.
FileChannel& openChannelRecord(ChannelTable& table, int channel, CallSite at = CallSite::current());
std::string readField(ChannelTable& table, int channel, CallSite at = CallSite::current());
// Nothing happens for a channel that is not open.
void closeFile(ChannelTable& table, int channel);
void closeAllFiles(ChannelTable& table);

} // namespace mb
