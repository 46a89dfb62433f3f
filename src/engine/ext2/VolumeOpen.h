#pragma once

// Opening a volume at a known place on the source: the place checked against the source, its
// superblock validated (or a backup searched for), and the features it names checked against
// what the engine can read. Which place the user chose is the session's business.

#include "ext2/Ext2Volume.h"
#include "ext2/Superblock.h"
#include "sector/SectorSource.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace twl {

enum class OpenOutcome {
    kOpened,
    kNoSuchVolume,        // the row is not among the listed volumes
    kNoSource,            // nothing to read from
    kFingerprintMismatch, // a loaded scan information file belongs to another disk or image
    kBeyondSource,        // the entry's superblock lies beyond the end of the disk or image
    kBackupDeclined,      // primary superblock damaged, and the user did not want a search
    kNoValidSuperblock,   // no backup superblock passed
    kUnusableScanEntry,   // the superblock a scan found no longer describes a volume
    kUnreadableFeatures,  // the file system uses incompatible features the engine cannot read
};

// The message a front end shows for an outcome ("" for kOpened and kBackupDeclined).
std::string_view OpenOutcomeText(OpenOutcome outcome);

// The question asked before the backup superblock search.
inline constexpr std::string_view kPrimaryDamagedQuestion =
    "The primary superblock is damaged. Search for a backup?";

// The block that holds `sb` when it is a backup copy (a group other than 0 keeps it):
// s_first_data_block + group x s_blocks_per_group. nullopt for the primary superblock.
std::optional<std::uint64_t> BackupSuperblockBlock(const Superblock& sb);
// What the process log says of a volume opened from a backup copy: "Using the backup
// superblock at block 32768 (group 1)"; "" for the primary.
std::string BackupSuperblockText(const Superblock& sb);

// The wizard's text after a successful open: "Volume LABEL Selected", or "Volume Selected"
// for a volume without a label.
std::string MountPointSelectedText(std::string_view label);

// The texts naming the features of a superblock the engine does not understand: why it
// cannot be read ("" when it can), and a note that it is read despite read-only compatible
// features it does not know ("" when there are none).
std::string UnreadableFeaturesText(const Superblock& sb);
std::string UnknownReadOnlyFeaturesNote(const Superblock& sb);

// How the place of a volume was found: from a partition table, whose primary superblock is
// validated (and a backup searched for when it is damaged), or by the superblock sweep, whose
// entry names the superblock it found.
enum class VolumeEntryKind { kPartition, kScanEntry };

// Opens the volume at `volume.start` / `volume.size` (and, for a scan entry, at its
// `superblockSector`) on `source`. `searchForBackup` is asked when the primary superblock is
// damaged and answers whether to search the volume for a backup. Returns kOpened with
// `volume` read, or why not: kNoSource, kBeyondSource, kUnreadableFeatures, kBackupDeclined,
// kNoValidSuperblock or kUnusableScanEntry. After kOpened and kUnreadableFeatures
// `volume.sb` holds the superblock that was read.
OpenOutcome OpenVolumeAt(SectorSource& source, Ext2Volume& volume, VolumeEntryKind kind,
                         const std::function<bool()>& searchForBackup);

// Whether a volume whose superblock lies at `superblockSector` (two sectors) can be opened on
// a source of sourceBytes: the superblock lies wholly on it. The rest of the volume may reach
// past the end of a cut-short image or disk; that part reads as unreadable sectors.
bool SuperblockOnSource(std::uint64_t superblockSector, ByteCount sourceBytes);

// What is said of a volume at `start`, whose entry is `entrySectors` long and whose file
// system is `sb` (when that passes the field test, the shorter of the two counts), on a source
// of sourceBytes, a disk when `disk`: how much of it lies past the source's end, and how that
// part is read. "" when the whole volume lies on the source.
std::string PastSourceEndNote(SectorNo start, SectorCount entrySectors, const Superblock& sb,
                              ByteCount sourceBytes, bool disk);

} // namespace twl
