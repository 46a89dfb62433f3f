/*
 * Checks a file and then opens it as two steps on one handle, so the name is looked up only once.
 * LookAt opens the name with O_PATH and records its stat. The caller checks that stat, then calls
 * Reopen, which opens the /proc/self/fd link of the handle and compares the result with the
 * recorded stat.
 */
#include "platform/PathHandle.h"

#include <cerrno>
#include <fcntl.h>

namespace twl {

PathHandle LookAt(const std::string& path) {
    PathHandle handle;
    handle.fd.Reset(::open(path.c_str(), O_PATH | O_CLOEXEC));
    // The errno of whichever call failed is saved before the handle is closed.
    if (!handle.fd.Valid() || ::fstat(handle.fd.Get(), &handle.st) != 0) {
        handle.error = errno;
        handle.fd.Reset();
    }
    return handle;
}

ReopenedFile Reopen(const PathHandle& handle, int flags) {
    ReopenedFile reopened;
    if (!handle.fd.Valid()) {
        reopened.error = EBADF;
        return reopened;
    }
    // The handle must stay open until this open is done, or the /proc link would name nothing or
    // another file.
    const std::string self = "/proc/self/fd/" + std::to_string(handle.fd.Get());
    // O_NOFOLLOW is not given: the /proc link is the way to the very file looked at.
    reopened.fd.Reset(::open(self.c_str(), flags | O_NOCTTY | O_CLOEXEC));
    if (!reopened.fd.Valid()) {
        reopened.error = errno;
        return reopened;
    }
    struct stat st {};
    // Block devices are matched by device number, since one device can have several nodes. Other
    // files are matched by file system and inode.
    const bool same =
        ::fstat(reopened.fd.Get(), &st) == 0 &&
        (st.st_mode & S_IFMT) == (handle.st.st_mode & S_IFMT) &&
        (S_ISBLK(st.st_mode) ? st.st_rdev == handle.st.st_rdev
                             : st.st_dev == handle.st.st_dev && st.st_ino == handle.st.st_ino);
    if (!same) {
        reopened.changed = true;
        reopened.fd.Reset();
    }
    return reopened;
}

} // namespace twl
