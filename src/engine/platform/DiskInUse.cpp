#include "platform/DiskInUse.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <vector>

namespace twl {
namespace {

namespace fs = std::filesystem;

// Bounds on what sysfs lists, so a strange tree cannot make the walk endless: partitions of one
// disk, and block devices of the system.
constexpr std::size_t kMaxPartitions = 4096;
constexpr std::size_t kMaxDevices = std::size_t{1} << 16;
constexpr std::size_t kMaxPathText = 4096;

bool IsPartition(const fs::path& folder) {
    std::error_code ec;
    return fs::exists(folder / "partition", ec);
}

// The sysfs folders of `folder`'s device and of the devices that overlap it: the disk of a
// partition, or the partitions of a disk.
std::vector<fs::path> OverlappingFolders(const fs::path& folder) {
    std::vector<fs::path> folders{folder};
    if (IsPartition(folder)) {
        folders.push_back(folder.parent_path());
        return folders;
    }
    std::error_code ec;
    fs::directory_iterator entry(folder, ec);
    for (std::size_t seen = 0; !ec && entry != fs::directory_iterator() && seen < kMaxPartitions;
         entry.increment(ec), ++seen) {
        if (IsPartition(entry->path()))
            folders.push_back(entry->path());
    }
    return folders;
}

std::optional<std::string> HeldPart(const std::vector<fs::path>& folders) {
    for (const fs::path& folder : folders) {
        std::error_code ec;
        const fs::directory_iterator holder(folder / "holders", ec);
        if (!ec && holder != fs::directory_iterator())
            return folder.filename().string() + " is held by " + holder->path().filename().string();
    }
    return std::nullopt;
}

// The first line of a loop device's backing_file: the path of what backs it.
std::string BackingFile(const fs::path& loopFolder) {
    std::ifstream in(loopFolder / "loop" / "backing_file");
    std::string line;
    char c = 0;
    while (line.size() < kMaxPathText && in.get(c) && c != '\n')
        line += c;
    return line;
}

// The kernel's name of the device of `folders` that `backing` names: the device number of the
// file, or, when it cannot be looked at any more, its name under /dev.
std::optional<std::string> BackingPart(const std::string& backing, dev_t device,
                                       const std::vector<fs::path>& folders,
                                       const std::string& sysDevBlock) {
    struct stat st {};
    if (::stat(backing.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) {
        if (!Overlap(st.st_rdev, device, sysDevBlock))
            return std::nullopt;
        const fs::path folder = SysFolderOf(st.st_rdev, sysDevBlock);
        return folder.empty() ? backing : folder.filename().string();
    }
    for (const fs::path& folder : folders) {
        if (backing == "/dev/" + folder.filename().string())
            return folder.filename().string();
    }
    return std::nullopt;
}

std::optional<std::string> BacksALoopDevice(dev_t device, const std::vector<fs::path>& folders,
                                            const std::string& sysDevBlock) {
    std::error_code ec;
    fs::directory_iterator entry(sysDevBlock, ec);
    for (std::size_t seen = 0; !ec && entry != fs::directory_iterator() && seen < kMaxDevices;
         entry.increment(ec), ++seen) {
        const std::string backing = BackingFile(entry->path());
        if (backing.empty())
            continue;
        if (const auto part = BackingPart(backing, device, folders, sysDevBlock)) {
            const fs::path loop = fs::canonical(entry->path(), ec);
            return *part + " backs loop device /dev/" +
                   (ec ? entry->path().filename().string() : loop.filename().string());
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> DiskInUse(dev_t device, const std::string& mountTable,
                                     const std::string& sysDevBlock) {
    if (auto mounted = MountedPartOf(device, mountTable, sysDevBlock))
        return mounted;
    const fs::path folder = SysFolderOf(device, sysDevBlock);
    const std::vector<fs::path> folders =
        folder.empty() ? std::vector<fs::path>{} : OverlappingFolders(folder);
    if (auto held = HeldPart(folders))
        return held;
    return BacksALoopDevice(device, folders, sysDevBlock);
}

std::optional<std::string> DiskInUse(const std::string& path) {
    const PathHandle handle = LookAt(path);
    if (!handle.fd.Valid() || !S_ISBLK(handle.st.st_mode))
        return std::nullopt;
    if (auto inUse = DiskInUse(handle.st.st_rdev))
        return inUse;
    if (Reopen(handle, O_RDONLY | O_EXCL | O_NONBLOCK).error == EBUSY)
        return kHeldExclusively;
    return std::nullopt;
}

DiskToOverwrite OpenDiskToOverwrite(const PathHandle& handle, const std::string& mountTable,
                                    const std::string& sysDevBlock) {
    DiskToOverwrite opened;
    if (auto inUse = DiskInUse(handle.st.st_rdev, mountTable, sysDevBlock)) {
        opened.inUse = std::move(*inUse);
        return opened;
    }
    opened.file = Reopen(handle, O_RDWR | O_EXCL);
    if (opened.file.error == EBUSY)
        opened.inUse = kHeldExclusively;
    return opened;
}

} // namespace twl
