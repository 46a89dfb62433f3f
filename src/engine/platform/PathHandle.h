#pragma once

// Looking at a file before opening it, without a second lookup of its name in between. The
// name is opened for the path only (O_PATH): that opens no device, waits on no FIFO and reads
// nothing, whatever the name leads to, links included. The kind and device number are checked
// on that handle, and the file is then opened through it (/proc/self/fd), never by its name
// again, so a link changed in between cannot lead the real open anywhere else.

#include "platform/UniqueFd.h"

#include <string>
#include <sys/stat.h>

namespace twl {

struct PathHandle {
    UniqueFd fd; // O_PATH
    struct stat st {};
    int error = 0; // errno when the name could not be looked at
};

// Looks at what `path` names (links followed); `error` says why not.
PathHandle LookAt(const std::string& path);

struct ReopenedFile {
    UniqueFd fd;
    int error = 0;        // errno of the open
    bool changed = false; // what opened is not the file looked at
};

// Opens the file `handle` looked at with `flags` (close-on-exec added) and checks it is the
// same file: the same device for a block device, the same inode otherwise.
ReopenedFile Reopen(const PathHandle& handle, int flags);

} // namespace twl
