/*
 * Turns a Status into one line of text for messages: ErrorText gives each error code its phrase,
 * and Describe adds the status's subject, the system error's strerror text and, for a permission
 * error, a hint suited to a file or a disk.
 */
#include "core/Status.h"

#include <cerrno>
#include <cstring>

namespace twl {

// Several phrases end in a colon or "as" because Describe puts the subject right after them.
std::string_view ErrorText(ErrorCode code) {
    switch (code) {
    case ErrorCode::kOk:
        return "success";
    case ErrorCode::kNoSource:
        return "no disk or image chosen";
    case ErrorCode::kCannotOpen:
        return "cannot open";
    case ErrorCode::kCannotSize:
        return "cannot find the size of";
    case ErrorCode::kNotInInventory:
        return "no such drive";
    case ErrorCode::kReadFailed:
        return "cannot read";
    case ErrorCode::kCannotCreate:
        return "cannot create";
    case ErrorCode::kWriteFailed:
        return "cannot write";
    case ErrorCode::kIsTheSource:
        return "will not write to the disk or image being recovered from:";
    case ErrorCode::kNameTooLong:
        return "the name is too long to be stored (at most 259 characters):";
    case ErrorCode::kNotDiskOrImage:
        return "neither a disk nor an image file:";
    case ErrorCode::kStopped:
        return "stopped while writing";
    case ErrorCode::kNotLoadable:
        return "the file could not be loaded again, as";
    case ErrorCode::kInUse:
        return "will not overwrite a disk in use:";
    case ErrorCode::kBeyondStorable:
        return "a scan information file holds sector numbers below 4294967296 (2 TiB) and "
               "cannot describe";
    }
    // Reached only for a value outside the named codes, such as one cast from an integer.
    return "unknown error";
}

std::string Describe(const Status& status) {
    std::string text(ErrorText(status.code));
    // For example, kCannotOpen with subject "/dev/sdb" and EACCES gives "cannot open /dev/sdb: ",
    // then strerror's text and the disk-group hint.
    if (!status.subject.empty())
        text += " " + status.subject;
    if (status.sysError != 0) {
        text += ": ";
        text += std::strerror(status.sysError);
    }
    // isFile chooses between advice about file permissions and running as root.
    if (status.sysError == EACCES || status.sysError == EPERM)
        text += status.isFile ? " (check the permissions of the file and its folders)"
                              : " (run as root or join the disk group)";
    return text;
}

} // namespace twl
