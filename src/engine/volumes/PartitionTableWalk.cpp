#include "volumes/PartitionTableWalk.h"

#include "core/ByteCodec.h"

#include <array>
#include <limits>
#include <set>

namespace twl {
namespace {

constexpr std::size_t kTableOffset = 0x1BE;
constexpr std::size_t kTableEntrySize = 16;
constexpr std::size_t kSuperblockMagicOffset = 0x38;
constexpr std::size_t kVolumeNameOffset = 0x78;

using SectorBuffer = std::array<std::uint8_t, kSectorSize>;

bool HasBootSignature(const SectorBuffer& sector) {
    return sector[510] == 0x55 && sector[511] == 0xAA;
}

// Whether `entry`, running past the end of the disk, is what a cut-short image of a sound disk
// shows: the partition that begins last, beginning past the table's sector, and ending where
// 32-bit sector numbers reach.
bool CutByTheEnd(const PartitionEntry& entry, const PartitionList& list) {
    for (const PartitionEntry& other : list.entries) {
        if (other.start > entry.start)
            return false;
    }
    return entry.start != 0 && std::uint64_t{entry.start} + entry.size <= (std::uint64_t{1} << 32);
}

// True when the primary entries cannot describe this disk, which means the table is not to be
// trusted far enough to follow its extended partitions: an entry begins at or past its end,
// or one as large as the disk or running past its end is not the last partition of a
// cut-short image.
bool PrimaryEntriesImplausible(const PartitionList& list, ByteCount sourceSize) {
    const std::uint64_t total = sourceSize / kSectorSize;
    for (const PartitionEntry& entry : list.entries) {
        if (entry.start >= total)
            return true;
        const bool pastEnd = entry.size >= total || entry.size > total - entry.start;
        if (pastEnd && !CutByTheEnd(entry, list))
            return true;
    }
    return false;
}

SectorNo LastExtendedStart(const PartitionList& list) {
    SectorNo base = 0;
    for (const PartitionEntry& entry : list.entries) {
        if (IsExtendedType(entry.type))
            base = entry.start;
    }
    return base;
}

using SuperblockBytes = std::array<std::uint8_t, 2 * kSectorSize>;

// Reads the superblock of a volume starting at `start` (at start + 2) into `superblock` and
// says whether it carries the ext2 magic. A superblock beyond the last addressable sector
// cannot be read; the sector number does not wrap to 0.
bool ReadVolumeSuperblock(SectorSource& source, DriveId driveId, SectorNo start,
                          SuperblockBytes& superblock) {
    if (start > kLastSector - 2)
        return false;
    return source.ReadSectors(driveId, start + 2, superblock) == 1 &&
           superblock[kSuperblockMagicOffset] == 0x53 &&
           superblock[kSuperblockMagicOffset + 1] == 0xEF;
}

// The entry of the primary copy that a cut-short image of a sound disk ends inside: the
// partition that begins last, with its superblock on the disk. Null when there is none; a
// table read from the backup copy, at the disk's last sector, was not cut.
const GptEntry* GptEntryCutByTheEnd(const GptTable& table, std::uint64_t diskSectors) {
    if (table.copy != GptCopy::kPrimary || table.entries.empty())
        return nullptr;
    const GptEntry* last = &table.entries.front();
    for (const GptEntry& gpt : table.entries) {
        if (gpt.firstLba > last->firstLba)
            last = &gpt;
    }
    const bool cut = !last->withinDisk && last->firstLba <= last->lastLba &&
                     last->firstLba < diskSectors && diskSectors - last->firstLba > 3;
    return cut ? last : nullptr;
}

// The GUID partition table's view of the disk, in place of the master boot record's: its
// Linux file-system partitions, and basic data partitions that hold an ext2 superblock (older
// installers used that type), as type-0x83 entries. Entries past the disk are not followed,
// but for the last partition of a cut-short image.
void ListGptVolumes(SectorSource& source, DriveId driveId, GptTable& table, PartitionList& list,
                    WalkReport& report) {
    list.entries.clear();
    const GptEntry* cut = GptEntryCutByTheEnd(table, source.SourceSize() / kSectorSize);
    for (GptEntry& gpt : table.entries) {
        if (!gpt.withinDisk && &gpt != cut) {
            ++report.gptPastDisk;
            continue;
        }
        const bool linuxType = gpt.type == kLinuxFilesystemType;
        if (!linuxType && gpt.type != kBasicDataType)
            continue;
        const SectorNo start = gpt.firstLba;
        SuperblockBytes superblock{};
        if (!linuxType && !ReadVolumeSuperblock(source, driveId, start, superblock))
            continue;
        if (list.entries.size() >= kMaxPartitionEntries) {
            report.capReached = true;
            break;
        }
        PartitionEntry entry;
        entry.type = kLinuxPartitionType;
        entry.start = start;
        entry.size = gpt.lastLba - gpt.firstLba + 1;
        list.entries.push_back(entry);
        gpt.linuxVolume = true;
    }
    list.gptEntries = std::move(table.entries);
}

} // namespace

bool ParsePartitionSector(SectorSource& source, DriveId driveId, SectorNo tableSector,
                          SectorNo extendedBase, PartitionList& list) {
    SectorBuffer sector{};
    source.ReadSectors(driveId, tableSector, sector);
    for (std::size_t slot = 0; slot < 4; ++slot) {
        const ConstBytes raw =
            ConstBytes(sector).subspan(kTableOffset + slot * kTableEntrySize, kTableEntrySize);
        const std::uint8_t type = Le8(raw, 4);
        if (type == 0)
            continue;
        if (list.entries.size() >= kMaxPartitionEntries)
            return false;
        PartitionEntry entry;
        entry.status = Le8(raw, 0);
        entry.type = type;
        entry.size = Le32(raw, 12);
        // Sector numbers are 32-bit on disk; the sum wraps as the table's own arithmetic does.
        const SectorNo base = IsExtendedType(type) ? extendedBase : tableSector;
        entry.start = static_cast<SectorNo>(Le32(raw, 8) + base);
        list.entries.push_back(entry);
    }
    return true;
}

WalkReport WalkPartitionTable(SectorSource& source, DriveId driveId, PartitionList& list) {
    WalkReport report;
    SectorBuffer mbr{};
    if (source.ReadSectors(driveId, 0, mbr) != 0 && !HasBootSignature(mbr)) {
        report.noSignature = true;
        return report;
    }
    ParsePartitionSector(source, driveId, 0, 0, list);
    if (HasProtectiveEntry(mbr)) {
        report.gpt = true;
        GptTable table = ReadGptTable(source, driveId, source.SourceSize() / kSectorSize);
        report.gptCopy = table.copy;
        report.gptPrimaryDamaged = table.primaryDamaged;
        if (table.copy != GptCopy::kNone) {
            ListGptVolumes(source, driveId, table, list, report);
            return report;
        }
        // Both copies damaged: the master boot record's own entries stand.
    }
    if (PrimaryEntriesImplausible(list, source.SourceSize())) {
        report.implausible = true;
        return report;
    }
    const SectorNo extendedBase = LastExtendedStart(list);
    std::set<SectorNo> parsed{0};
    // Entries appended while walking are visited too: that is how the chain is followed.
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
        const PartitionEntry entry = list.entries[i];
        if (!IsExtendedType(entry.type))
            continue;
        if (!parsed.insert(entry.start).second) {
            report.loopStopped = true;
            report.loopSector = entry.start;
            continue;
        }
        if (!ParsePartitionSector(source, driveId, entry.start, extendedBase, list)) {
            report.capReached = true;
            break;
        }
    }
    return report;
}

int CheckLinuxPartitions(SectorSource& source, PartitionList& list) {
    std::size_t count = 0;
    for (PartitionEntry& entry : list.entries) {
        if (entry.type != kLinuxPartitionType)
            continue;
        ++count;
        SuperblockBytes superblock{};
        if (ReadVolumeSuperblock(source, source.CurrentDriveId(), entry.start, superblock)) {
            entry.superblockFound = 1;
            entry.label =
                LabelFromBytes(ConstBytes(superblock).subspan(kVolumeNameOffset, kLabelSize));
        }
    }
    list.linuxCount = count;
    return count > 0 ? 1 : 0;
}

TableListing ListVolumesFromTable(SectorSource& source, DriveId driveId, VolumeLists& lists) {
    TableListing listing;
    lists.FreeBoth();
    if (IsPhysicalDrive(driveId)) {
        ByteCount bytes = 0;
        if (source.GetDriveSize(driveId, bytes).Ok())
            source.SetSourceSize(bytes);
    }
    listing.walk = WalkPartitionTable(source, driveId, lists.partitions);
    lists.walk = listing.walk;
    source.SetCurrentDriveId(driveId);
    listing.linuxFound = CheckLinuxPartitions(source, lists.partitions);
    return listing;
}

} // namespace twl
