/*
 * Carries out one disk request: the words given are parsed into a use and a device, the device is
 * opened through one look at its path, and the answer goes back over a socket. A read only needs
 * the path to be a block device. An overwrite must also be confirmed, and nothing may be using the
 * disk. A successful reply carries the open descriptor with it; a refusal carries only its reason
 * as text.
 */
#include "platform/DiskHelper.h"

#include "platform/DiskInUse.h"
#include "platform/PathHandle.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace twl {
namespace {

OpenedFile Refused(std::string reason) {
    OpenedFile refused;
    refused.status = Status::Failure(ErrorCode::kCannotOpen, std::move(reason));
    return refused;
}

// For example, a device "/dev/sdb" and EACCES give "/dev/sdb: Permission denied".
std::string SystemReason(const std::string& device, int error) {
    return device + ": " + std::strerror(error);
}

// The answer to an open through a look: the descriptor, or why there is none.
OpenedFile Answer(const std::string& device, ReopenedFile file) {
    // A change is reported before a failed open, so a path that was swapped is named as changed
    // rather than as an open error.
    if (file.changed)
        return Refused(device + " changed while it was opened");
    if (!file.fd.Valid())
        return Refused(SystemReason(device, file.error));
    OpenedFile opened;
    opened.fd = std::move(file.fd);
    return opened;
}

} // namespace

std::string_view DiskUseWord(DiskUse use) {
    return use == DiskUse::kRead ? "read" : "overwrite";
}

// The arguments exclude the program name, so args[0] is the use word. {"read", D} gives a read.
// {"overwrite", D} gives an unconfirmed overwrite. {"overwrite", D, kConfirmedFlag} gives a
// confirmed one. A read with a third argument is refused.
std::optional<HelperRequest> ParseHelperArguments(const std::vector<std::string>& args,
                                                  std::string& refusal) {
    HelperRequest request;
    const bool read = args.size() == 2 && args[0] == DiskUseWord(DiskUse::kRead);
    const bool overwrite = args.size() >= 2 && args.size() <= 3 &&
                           args[0] == DiskUseWord(DiskUse::kOverwrite) &&
                           (args.size() == 2 || args[2] == kConfirmedFlag);
    if (!read && !overwrite) {
        refusal = "usage: twl-disk-helper read DEVICE | overwrite DEVICE --confirmed";
        return std::nullopt;
    }
    request.use = read ? DiskUse::kRead : DiskUse::kOverwrite;
    request.device = args[1];
    // This is true only for a confirmed overwrite: a read needs exactly two arguments, and an
    // overwrite takes a third only when it is kConfirmedFlag.
    request.confirmed = args.size() == 3;
    return request;
}

// The name is looked at once, for the path only, which opens nothing; every check and the open
// itself go through that handle, so a link flipped meanwhile never gets a file or a FIFO opened
// as root. Links (/dev/disk/by-id/...) are followed by that look only.
OpenedFile OpenForHelper(const HelperRequest& request, const std::string& mountTable,
                         const std::string& sysDevBlock) {
    const std::string& device = request.device;
    if (device.empty() || device.front() != '/')
        return Refused("\"" + device + "\" is not the absolute path of a disk");
    const PathHandle handle = LookAt(device);
    if (!handle.fd.Valid())
        return Refused(SystemReason(device, handle.error));
    if (!S_ISBLK(handle.st.st_mode))
        return Refused(device + " is " + std::string(KindOfFile(handle.st.st_mode)) +
                       ", not a disk");
    if (request.use == DiskUse::kRead)
        return Answer(device, Reopen(handle, O_RDONLY));
    // An unconfirmed overwrite is refused before the disk is opened to overwrite, so it never
    // reaches the in-use check.
    if (!request.confirmed)
        return Refused(device + " is overwritten only once its overwrite is confirmed");
    DiskToOverwrite disk = OpenDiskToOverwrite(handle, mountTable, sysDevBlock);
    if (!disk.inUse.empty())
        return Refused(device + " is in use: " + disk.inUse);
    return Answer(device, std::move(disk.file));
}

// Each getsockopt call must succeed, so a descriptor that is not a socket gives false.
bool IsUnixStreamSocket(int fd) {
    int domain = 0;
    int type = 0;
    socklen_t domainLength = sizeof(domain);
    socklen_t typeLength = sizeof(type);
    return ::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &domainLength) == 0 &&
           ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeLength) == 0 && domain == AF_UNIX &&
           type == SOCK_STREAM;
}

// Only a valid descriptor is attached, as one SCM_RIGHTS int. A refusal sends just its text with
// no control data.
bool SendHelperReply(int socket, const OpenedFile& opened) {
    const std::string text = opened.fd.Valid()
                                 ? std::string(kHelperOk)
                                 : std::string(kHelperRefused) + opened.status.subject;
    iovec part{const_cast<char*>(text.data()), text.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // The buffer is aligned so that CMSG_FIRSTHDR's header can be written in place. It is sized
    // for exactly one descriptor.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (opened.fd.Valid()) {
        message.msg_control = control;
        message.msg_controllen = sizeof(control);
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        const int fd = opened.fd.Get();
        std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
    }
    // Interrupted sends are retried. MSG_NOSIGNAL turns a closed peer into an error instead of
    // SIGPIPE. A partial send counts as failure.
    ssize_t sent = -1;
    do {
        sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(text.size());
}

} // namespace twl
