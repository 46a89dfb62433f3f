/*
 * Reads sysfs to relate block devices. A device number finds its MAJOR:MINOR link, a "partition"
 * file marks a partition, and the folder around a partition's folder is its disk's.
 */
#include "platform/SysBlock.h"

#include <fstream>
#include <sys/sysmacros.h>

namespace twl {

std::filesystem::path SysFolderOf(dev_t device, const std::string& sysDevBlock) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::canonical(
        std::filesystem::path(sysDevBlock) /
            (std::to_string(major(device)) + ":" + std::to_string(minor(device))),
        ec);
    // A device with no sysfs entry gives an empty path, which WholeDisk treats as a whole disk.
    return ec ? std::filesystem::path() : folder;
}

dev_t WholeDisk(dev_t device, const std::string& sysDevBlock) {
    std::error_code ec;
    const std::filesystem::path folder = SysFolderOf(device, sysDevBlock);
    if (folder.empty() || !std::filesystem::exists(folder / "partition", ec))
        return device;
    // The disk's "dev" file holds "MAJOR:MINOR", for example "8:0", which makedev turns back into
    // a dev_t. Unreadable text leaves the device as its own disk.
    std::ifstream parentDev(folder.parent_path() / "dev");
    unsigned maj = 0;
    unsigned min = 0;
    char colon = 0;
    if (parentDev >> maj >> colon >> min && colon == ':')
        return makedev(maj, min);
    return device;
}

bool Overlap(dev_t a, dev_t b, const std::string& sysDevBlock) {
    // Both directions are tested, so the order of the two devices does not matter.
    return a == b || WholeDisk(a, sysDevBlock) == b || WholeDisk(b, sysDevBlock) == a;
}

} // namespace twl
