#pragma once

// Whether a disk may be overwritten: not while a file system is mounted from it, another block
// device is built on it (RAID, LVM, bcache, device-mapper: its holders in sysfs), it backs a
// loop device (which the kernel does not count as a claim), or another program holds it
// exclusively. A partition counts for its disk and the disk for its partitions. The clone and
// the disk helper both ask here.

#include "platform/Mounts.h"
#include "platform/PathHandle.h"
#include "platform/SysBlock.h"

#include <optional>
#include <string>

namespace twl {

// The reason given for a disk whose exclusive open fails: someone holds it already.
inline constexpr char kHeldExclusively[] =
    "another program holds it exclusively, as mounted file systems, swap, RAID, LVM and bcache do";

// Why block device `device` is in use, from the mount table and sysfs: "SOURCE on MOUNTPOINT",
// "sdb1 is held by md127", "sdb backs loop device /dev/loop3"; empty when nothing is seen to
// use it (an exclusive open can still find it held).
std::optional<std::string> DiskInUse(dev_t device, const std::string& mountTable = kProcMounts,
                                     const std::string& sysDevBlock = kSysDevBlock);

// The same for the block device at `path`, and whether another program holds it exclusively
// (tried with an exclusive read-only open, which needs the right to read it); empty for
// anything else and for a disk that cannot be looked at.
std::optional<std::string> DiskInUse(const std::string& path);

struct DiskToOverwrite {
    ReopenedFile file; // open O_RDWR | O_EXCL, or why not
    std::string inUse; // why not, when the disk is in use
};

// Opens the block device `handle` looked at to overwrite it, exclusively, when it is not in
// use (`inUse` says how it is otherwise, an exclusive open that failed included).
DiskToOverwrite OpenDiskToOverwrite(const PathHandle& handle,
                                    const std::string& mountTable = kProcMounts,
                                    const std::string& sysDevBlock = kSysDevBlock);

} // namespace twl
