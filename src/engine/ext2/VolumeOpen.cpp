#include "ext2/VolumeOpen.h"

#include "ext2/SuperblockValidation.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>

namespace twl {
namespace {

// The size the bounds check uses: a drive's size asked afresh (the size known from when it
// was chosen if it cannot be), or the open image's size. Empty when nothing can be read.
std::optional<ByteCount> SourceBytes(SectorSource& source) {
    if (IsPhysicalDrive(source.CurrentDriveId())) {
        ByteCount bytes = source.SourceSize();
        source.GetDriveSize(source.CurrentDriveId(), bytes);
        return bytes;
    }
    if (!source.HasImage())
        return std::nullopt;
    return source.SourceSize();
}

// A byte count as "512 bytes", "3.5 KiB", "123 MiB", "1.2 GiB": one decimal below ten.
std::string AmountText(std::uint64_t bytes) {
    static constexpr const char* kUnits[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, value < 9.95 ? "%.1f %s" : "%.0f %s", value, kUnits[unit]);
    return text;
}

// `part` of `whole` as a whole percentage, rounded down; "less than 1%" for a sliver.
std::string PercentText(std::uint64_t part, std::uint64_t whole) {
    if (whole == 0)
        return "0%";
    const auto percent = static_cast<std::uint64_t>(static_cast<double>(part) * 100 / whole);
    if (percent == 0 && part != 0)
        return "less than 1%";
    return std::to_string(percent) + "%";
}

// A superblock that reads as one (the field test) but names features the engine cannot
// read: said as such rather than as damage, since every copy would say the same.
bool HasUnreadableFeatures(const Superblock& sb) {
    return PassesFieldTest(sb) && !UnreadableFeatures(sb).empty();
}

OpenOutcome OpenFromPartition(SectorSource& source, Ext2Volume& volume,
                              const std::function<bool()>& searchForBackup) {
    const SectorNo superblockSector = volume.start + 2;
    ReadPrimarySuperblock(source, volume, superblockSector);
    if (HasUnreadableFeatures(volume.sb))
        return OpenOutcome::kUnreadableFeatures;
    if (ValidatePrimarySuperblock(source, volume, superblockSector) == 1)
        return OpenOutcome::kOpened;
    volume.ReleaseDescriptorTable();
    if (!searchForBackup || !searchForBackup())
        return OpenOutcome::kBackupDeclined;
    if (SearchBackupSuperblock(source, volume, volume.start, volume.size) == 1)
        return OpenOutcome::kOpened;
    volume.ReleaseDescriptorTable();
    return OpenOutcome::kNoValidSuperblock;
}

} // namespace

std::string_view OpenOutcomeText(OpenOutcome outcome) {
    switch (outcome) {
    case OpenOutcome::kOpened:
    case OpenOutcome::kBackupDeclined:
        return "";
    case OpenOutcome::kNoSuchVolume:
        return "No volume is listed in that row";
    case OpenOutcome::kNoSource:
        return "No disk or image file is open";
    case OpenOutcome::kFingerprintMismatch:
        return "The disk/image to which this scan info belongs is not at its original location";
    case OpenOutcome::kBeyondSource:
        return "The selected partition lies beyond the disk/image size.\nCannot process "
               "further.";
    case OpenOutcome::kNoValidSuperblock:
        return "No valid Super Block found, cannot process";
    case OpenOutcome::kUnusableScanEntry:
        return "The super block found by the scan no longer describes a volume, cannot "
               "process";
    case OpenOutcome::kUnreadableFeatures:
        return "The file system uses features this program cannot read, cannot process";
    }
    return "";
}

std::string UnreadableFeaturesText(const Superblock& sb) {
    const std::string features = UnreadableFeatures(sb);
    if (features.empty())
        return {};
    return "The file system uses features this program cannot read (" + features +
           "), cannot process";
}

std::string UnknownReadOnlyFeaturesNote(const Superblock& sb) {
    std::string note;
    if (const std::string features = UnknownReadOnlyFeatures(sb); !features.empty())
        note = "The file system uses read-only features this program does not know (" + features +
               "); it is read as " + FileSystemKind(sb) + " and never written";
    if (const std::string features = ShownAsStoredFeatures(sb); !features.empty())
        note += std::string(note.empty() ? "" : ". ") +
                "The file system uses features whose meaning this program does not show (" +
                features + ")";
    return note;
}

std::optional<std::uint64_t> BackupSuperblockBlock(const Superblock& sb) {
    if (sb.s_block_group_nr == 0)
        return std::nullopt;
    return std::uint64_t{sb.s_first_data_block} +
           std::uint64_t{sb.s_block_group_nr} * sb.s_blocks_per_group;
}

std::string BackupSuperblockText(const Superblock& sb) {
    const std::optional<std::uint64_t> block = BackupSuperblockBlock(sb);
    if (!block)
        return {};
    return "Using the backup superblock at block " + std::to_string(*block) + " (group " +
           std::to_string(sb.s_block_group_nr) + ")";
}

std::string MountPointSelectedText(std::string_view label) {
    return label.empty() ? std::string("Volume Selected")
                         : "Volume " + std::string(label) + " Selected";
}

bool SuperblockOnSource(std::uint64_t superblockSector, ByteCount sourceBytes) {
    const std::uint64_t total = sourceBytes / kSectorSize;
    return superblockSector < total && total - superblockSector >= 2;
}

std::string PastSourceEndNote(SectorNo start, SectorCount entrySectors, const Superblock& sb,
                              ByteCount sourceBytes, bool disk) {
    // The volume is what both its entry and its file system hold: a file system smaller than
    // its partition ends before it, and one larger is damage, not a cut-short image.
    std::uint64_t sectors = entrySectors;
    if (PassesFieldTest(sb) && sb.s_blocks_count <= UINT64_MAX / SectorsPerBlock(sb))
        sectors = std::min<std::uint64_t>(sectors, sb.s_blocks_count * SectorsPerBlock(sb));
    // No disk holds more: the sums and byte counts below stay in range.
    sectors = std::min<std::uint64_t>(sectors, std::uint64_t{1} << 53);
    const std::uint64_t end = std::uint64_t{start} + sectors;
    const std::uint64_t total = sourceBytes / kSectorSize;
    if (end <= total)
        return {};
    const std::string medium = disk ? "disk" : "image";
    if (!SuperblockOnSource(std::uint64_t{start} + 2, sourceBytes))
        return "The volume begins past the end of the " + medium + ", which holds none of it";
    const std::uint64_t held = total - start;
    const std::string missing = AmountText((end - total) * kSectorSize);
    return "The volume ends " + missing + " past the end of the " + medium + ", which holds " +
           PercentText(held, sectors) + " of it: what lies past the " + medium +
           "'s end is read as unreadable sectors, and files lying there are saved in part, "
           "with zeros for what is missing, and named in the report";
}

OpenOutcome OpenVolumeAt(SectorSource& source, Ext2Volume& volume, VolumeEntryKind kind,
                         const std::function<bool()>& searchForBackup) {
    const std::optional<ByteCount> sourceBytes = SourceBytes(source);
    if (!sourceBytes)
        return OpenOutcome::kNoSource;
    // A volume is opened when its superblock lies on the source: the rest of a cut-short
    // image reads as unreadable sectors, which saves handle as they handle a failing disk.
    const std::uint64_t superblockSector = kind == VolumeEntryKind::kPartition
                                               ? std::uint64_t{volume.start} + 2
                                               : std::uint64_t{volume.superblockSector};
    if (volume.start >= *sourceBytes / kSectorSize ||
        !SuperblockOnSource(superblockSector, *sourceBytes))
        return OpenOutcome::kBeyondSource;
    OpenOutcome outcome = OpenOutcome::kOpened;
    if (kind == VolumeEntryKind::kPartition)
        outcome = OpenFromPartition(source, volume, searchForBackup);
    else if (LoadSuperblockAt(source, volume, volume.start, volume.superblockSector) == 0 &&
             !volume.HasDescriptorTable())
        outcome = OpenOutcome::kUnusableScanEntry;
    // A copy found by the search, or a scan entry, may name features the primary did not.
    if (outcome == OpenOutcome::kOpened && !UnreadableFeatures(volume.sb).empty())
        outcome = OpenOutcome::kUnreadableFeatures;
    return outcome;
}

} // namespace twl
