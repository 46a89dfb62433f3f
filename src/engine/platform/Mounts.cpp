/*
 * Tells whether a disk is in use by comparing device numbers, never names. ReadMountTable loads
 * the mount table under a size bound and keeps the first two fields of each line, with their
 * escapes undone. MountedPartOf turns each mount source into a block device number and asks
 * SysBlock's Overlap whether it is the device given, one of its partitions or its disk.
 * FolderIsOnDisk climbs from a folder to the nearest one that exists and compares the device of
 * its file system with the disk.
 */
#include "platform/Mounts.h"

#include "platform/SysBlock.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace twl {
namespace {

// stat follows links, so a /dev/disk/by-id name gives the device it points to. Sources that are
// not block devices (proc, tmpfs and the like) give nothing and are passed over.
std::optional<dev_t> DeviceNumber(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode))
        return std::nullopt;
    return st.st_rdev;
}

// Undoes the octal escapes of /proc/self/mounts (\040 for a blank, and so on).
std::string Unescape(const std::string& field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // An escape is a backslash and exactly three octal digits: the first test leaves room for
        // three characters, the second finds no non-octal among them. For "a\040b", i = 1 reads
        // "040" (32, a blank) and skips to the 'b'. Any other backslash is kept as it is.
        if (field[i] == '\\' && i + 3 < field.size() &&
            field.find_first_not_of("01234567", i + 1) >= i + 4) {
            text += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

} // namespace

std::vector<std::pair<std::string, std::string>> ReadMountTable(const std::string& mountTable) {
    // A mount table is a few kilobytes; bounds on its size and on the mounts kept keep a
    // strange file (one endless line, say) from filling memory.
    constexpr std::size_t kMaxMounts = 100000;
    // 16 MiB. The text can go past it by up to one 64 KiB chunk, since the test runs before each
    // read.
    constexpr std::size_t kMaxBytes = 16 << 20;
    std::vector<std::pair<std::string, std::string>> mounts;
    std::ifstream file(mountTable, std::ios::binary);
    std::string text;
    std::array<char, 64 * 1024> chunk{};
    // gcount holds the bytes of the last read, so the short read at the end of the file is kept
    // too.
    while (file && text.size() < kMaxBytes) {
        file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        text.append(chunk.data(), static_cast<std::size_t>(file.gcount()));
    }
    // With no line break at all, nothing is kept.
    if (text.size() >= kMaxBytes) // a line the bound cut short is no mount
        text.resize(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    std::istringstream table(text);
    std::string line;
    // Lines with fewer than two fields add nothing. Fields past the mount point are ignored.
    while (mounts.size() < kMaxMounts && std::getline(table, line)) {
        std::istringstream fields(line);
        std::string source;
        std::string mountPoint;
        if (fields >> source >> mountPoint)
            mounts.emplace_back(Unescape(source), Unescape(mountPoint));
    }
    return mounts;
}

std::optional<std::string> MountedPartOf(const std::string& device, const std::string& mountTable,
                                         const std::string& sysDevBlock) {
    // A name that cannot be stat'ed or is not a block device gives the same empty answer as a
    // device that is not mounted.
    const std::optional<dev_t> disk = DeviceNumber(device);
    if (!disk)
        return std::nullopt;
    return MountedPartOf(*disk, mountTable, sysDevBlock);
}

std::optional<std::string> MountedPartOf(dev_t device, const std::string& mountTable,
                                         const std::string& sysDevBlock) {
    // Mounts are checked in table order, and the first that overlaps is reported.
    for (const auto& [source, mountPoint] : ReadMountTable(mountTable)) {
        const std::optional<dev_t> mounted = DeviceNumber(source);
        if (mounted && Overlap(*mounted, device, sysDevBlock))
            return source + " on " + mountPoint;
    }
    return std::nullopt;
}

bool FolderIsOnDisk(const std::string& folder, const std::string& device,
                    const std::string& sysDevBlock) {
    const std::optional<dev_t> disk = DeviceNumber(device);
    if (!disk)
        return false;
    // absolute joins the name to the working folder without resolving links. The file system is
    // found by stat below.
    std::filesystem::path at = std::filesystem::absolute(folder);
    struct stat st {};
    // The parent of "/" is "/", so the climb ends there when not even the root can be stat'ed.
    while (::stat(at.c_str(), &st) != 0) {
        if (!at.has_parent_path() || at.parent_path() == at)
            return false;
        at = at.parent_path();
    }
    // st_dev is the device the folder's file system is mounted from. WholeDisk maps a partition to
    // its disk, so a folder on sda1 matches the disk sda. When `device` is itself a partition,
    // only that partition matches.
    return st.st_dev == *disk || WholeDisk(st.st_dev, sysDevBlock) == *disk;
}

} // namespace twl
