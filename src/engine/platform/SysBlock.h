#pragma once

// What sysfs tells of block devices: the folder of a device, the disk a partition belongs to.
// Tests pass their own stand-in for /sys/dev/block.

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace twl {

inline constexpr char kSysDevBlock[] = "/sys/dev/block";

// The sysfs folder of block device `device` (its link MAJOR:MINOR under `sysDevBlock`,
// resolved); empty when there is none.
std::filesystem::path SysFolderOf(dev_t device, const std::string& sysDevBlock);

// The whole disk `device` belongs to: itself, or the disk of a partition (a partition's folder
// holds a "partition" file and sits inside its disk's).
dev_t WholeDisk(dev_t device, const std::string& sysDevBlock);

// True when writing to one of `a` and `b` writes to the other: the same device, or a disk and
// one of its partitions. Sibling partitions do not overlap.
bool Overlap(dev_t a, dev_t b, const std::string& sysDevBlock);

} // namespace twl
