/*
 * Builds the volume page's rows and opens one of them. ListsPartitions, driven by the processing
 * mode, picks either the partition list or the found-volume list. For found volumes a row is an
 * entry of the Linux type with a non-zero size; for partitions it is an index returned by
 * ListedLinuxPartitions. ListedVolumeCount, ListedVolumes and VolumeOfRow all walk that same list
 * in the same order, so row i means one entry everywhere. An open first checks the source against
 * a loaded scan information file, builds an unread Ext2Volume for the row and hands it to
 * OpenVolumeAt. The result enters the session only on kOpened.
 */
#include "session/ListedVolumes.h"

#include "ext2/MetadataChecksums.h"
#include "volumes/PartitionTableWalk.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace twl {
namespace {

// The pointers point into list.entries and stay valid only while that list is unchanged. The
// filter is the same one LogicalVolumeScan::ListedSoFar counts with.
std::vector<const FoundVolumeEntry*> ListedFoundVolumes(const FoundVolumeList& list) {
    std::vector<const FoundVolumeEntry*> rows;
    for (const FoundVolumeEntry& entry : list.entries) {
        if (entry.type == kLinuxPartitionType && entry.size != 0)
            rows.push_back(&entry);
    }
    return rows;
}

// Keeps the first record.size() bytes of the encoded entry, so Encode must yield at least that
// many.
SelectedVolumeRecord RecordOf(const PartitionEntry& entry) {
    const auto bytes = entry.Encode(false);
    SelectedVolumeRecord record{};
    std::copy_n(bytes.begin(), record.size(), record.begin());
    return record;
}

// The volume of listed row `row`, placed where its entry says and not yet read; null when the
// row is not listed.
std::unique_ptr<Ext2Volume> VolumeOfRow(const RecoverySession& session, std::size_t row) {
    auto volume = std::make_unique<Ext2Volume>();
    // The volume number is 1-based: row 0 becomes volume 1.
    volume->selectedVolumeNumber = static_cast<std::uint32_t>(row + 1);
    if (ListsPartitions(session)) {
        // rows holds indices into partitions.entries, so the row is mapped through it before the
        // entry is looked up.
        const auto rows = ListedLinuxPartitions(session.Lists().partitions);
        if (row >= rows.size())
            return nullptr;
        const PartitionEntry& entry = session.Lists().partitions.entries[rows[row]];
        volume->start = entry.start;
        volume->size = entry.size;
        volume->selectedVolumeRecord = RecordOf(entry);
        return volume;
    }
    const auto rows = ListedFoundVolumes(session.Lists().found);
    if (row >= rows.size())
        return nullptr;
    const FoundVolumeEntry& entry = *rows[row];
    volume->start = entry.start;
    volume->size = entry.size;
    volume->superblockSector = entry.superblockSector;
    // A found volume has no partition entry, so one is built from its type, start, size and label.
    // Its record then has the same layout as a partition's. Only this path sets superblockSector.
    PartitionEntry asPartition;
    asPartition.type = entry.type;
    asPartition.start = entry.start;
    asPartition.size = entry.size;
    asPartition.label = entry.label;
    volume->selectedVolumeRecord = RecordOf(asPartition);
    return volume;
}

// The open itself; `opened` receives the superblock the attempt ended with.
OpenOutcome OpenListedVolumeRecord(RecoverySession& session, std::size_t row,
                                   const std::function<bool()>& searchForBackup,
                                   Superblock& opened) {
    // Runs before anything reads the volume, so a source whose fingerprint changed since the scan
    // information was loaded is refused.
    if (!SourceMatchesLoadedScanInfo(session))
        return OpenOutcome::kFingerprintMismatch;
    std::unique_ptr<Ext2Volume> volume = VolumeOfRow(session, row);
    if (!volume)
        return OpenOutcome::kNoSuchVolume;
    const VolumeEntryKind kind =
        ListsPartitions(session) ? VolumeEntryKind::kPartition : VolumeEntryKind::kScanEntry;
    const OpenOutcome outcome = OpenVolumeAt(session.Source(), *volume, kind, searchForBackup);
    // opened is filled whatever the outcome, so OpenListedVolume can name the features of a
    // kUnreadableFeatures volume.
    opened = volume->sb;
    // On any other outcome the unique_ptr frees the new volume here, and the session keeps its
    // previous one.
    if (outcome == OpenOutcome::kOpened)
        session.SetVolume(std::move(volume));
    return outcome;
}

} // namespace

// In kAuto, a partition list with at least one entry of any type selects partitions. An empty list
// falls back to the found volumes.
bool ListsPartitions(const RecoverySession& session) {
    return session.Mode() == ProcessingMode::kTable ||
           (session.Mode() == ProcessingMode::kAuto && !session.Lists().partitions.entries.empty());
}

std::size_t ListedVolumeCount(const RecoverySession& session) {
    if (ListsPartitions(session))
        return ListedLinuxPartitions(session.Lists().partitions).size();
    return ListedFoundVolumes(session.Lists().found).size();
}

// Row i here is row i of VolumeOfRow, because both take the same filtered list in order.
std::vector<ListedVolume> ListedVolumes(const RecoverySession& session) {
    std::vector<ListedVolume> rows;
    const VolumeLists& lists = session.Lists();
    if (ListsPartitions(session)) {
        for (const std::size_t i : ListedLinuxPartitions(lists.partitions)) {
            const PartitionEntry& e = lists.partitions.entries[i];
            rows.push_back({e.start, e.size, LabelText(e.label)});
        }
    } else {
        for (const FoundVolumeEntry* e : ListedFoundVolumes(lists.found))
            rows.push_back({e->start, e->size, LabelText(e->label)});
    }
    return rows;
}

namespace {

// The note of a volume reaching past the end of the source, or "".
std::string PastEndNote(const SectorSource& source, SectorNo start, SectorCount sectors,
                        const Superblock& sb) {
    // Whether the source is a physical drive is judged from its current drive id.
    return PastSourceEndNote(start, sectors, sb, source.SourceSize(),
                             IsPhysicalDrive(source.CurrentDriveId()));
}

// What the listing says of a volume's kind: why this version cannot read it, or "ext4" (the
// kind is told where it is not the ext2/ext3 the program began with), or "".
std::string KindNote(const Superblock& sb) {
    // A superblock that fails the field test gets no kind note at all.
    if (!PassesFieldTest(sb))
        return {};
    const std::string unreadable = UnreadableVolumeNote(sb);
    // An unreadable note always wins. Otherwise any kind other than ext4 gives "", and only ext4
    // is named.
    if (!unreadable.empty() || FileSystemKind(sb) != "ext4")
        return unreadable;
    return "ext4";
}

} // namespace

std::string ListedVolumeNote(RecoverySession& session, const ListedVolume& volume) {
    // Refuses starts so close to kLastSector that reading the superblock at start + 2 would run
    // past it.
    if (volume.start > kLastSector - 3)
        return {};
    RawSuperblock raw{};
    Superblock sb;
    // When the read returns 0, sb stays default-constructed and both notes are built from that.
    if (session.Source().ReadSectors(volume.start + 2, raw) != 0)
        sb = Superblock::Decode(raw);
    const std::string kind = KindNote(sb);
    const std::string pastEnd = PastEndNote(session.Source(), volume.start, volume.size, sb);
    // The two parts are joined with ". " only when both are non-empty; when one is empty the other
    // is returned alone.
    if (kind.empty() || pastEnd.empty())
        return kind + pastEnd;
    return kind + ". " + pastEnd;
}

namespace {

// The block holding the superblock copy at byte `offset` of the volume, when `raw` is one: it
// passes the field test, belongs to a group other than 0, and lies where its own fields put
// the copy of that group.
std::optional<std::uint64_t> CopyAt(ConstBytes raw, std::uint64_t offset) {
    // Example: a copy with 1 KiB blocks for which BackupSuperblockBlock gives 8193 is accepted
    // only at byte offset 8193 × 1024. The same bytes found at any other offset are refused.
    const Superblock sb = Superblock::Decode(raw);
    if (!PassesFieldTest(sb))
        return std::nullopt;
    const std::optional<std::uint64_t> block = BackupSuperblockBlock(sb);
    const std::uint64_t blockBytes = std::uint64_t{SectorsPerBlock(sb)} * kSectorSize;
    if (!block || *block * blockBytes != offset)
        return std::nullopt;
    return block;
}

} // namespace

std::optional<std::uint64_t> DamagedPrimaryBackupBlock(RecoverySession& session,
                                                       const ListedVolume& volume) {
    // Within the first 8 MiB lie the group 1 copies of every 1 KiB layout and of the smaller
    // groups of 2 and 4 KiB ones; past it, the default 2 and 4 KiB layouts keep theirs at
    // blocks 16384 and 32768.
    constexpr std::uint64_t kNearSectors = 16384 + 4; // to block 8193 of 1 KiB
    // These are the far copies' sector offsets from the volume start, matching the 2 KiB block
    // 16384 and the 4 KiB block 32768 named above.
    constexpr std::uint64_t kFarCopies[] = {65536, 262144};
    SectorSource& source = session.Source();
    // The guard keeps every read below, up to start + kNearSectors + the last far copy, within
    // kLastSector. A volume under 4 sectors cannot hold a primary at start + 2.
    if (volume.start > kLastSector - kNearSectors - kFarCopies[1] || volume.size < 4)
        return std::nullopt;
    RawSuperblock primary{};
    // A failed read and a primary that passes both give nullopt, so a copy is only looked for past
    // a damaged primary.
    if (source.ReadSectors(volume.start + 2, primary) == 0 ||
        PassesFieldTest(Superblock::Decode(primary)))
        return std::nullopt;
    // The head is never read beyond the volume: a 10000-sector volume gives a 10000-sector head.
    const std::uint64_t near = std::min<std::uint64_t>(kNearSectors, volume.size);
    std::vector<std::uint8_t> head(near * kSectorSize);
    source.ReadSectors(volume.start, head);
    // Starts at byte 2048, past the primary at byte 1024, and steps by 1024, so every 1 KiB
    // boundary of the head is tried. The scan stops where a whole superblock no longer fits.
    for (std::uint64_t offset = 2048; offset + kSuperblockSize <= head.size(); offset += 1024) {
        // Only an ext2 magic makes a candidate worth decoding.
        if (head[offset + 0x38] != 0x53 || head[offset + 0x39] != 0xEF)
            continue;
        // The first candidate whose own fields agree with its offset is returned.
        if (auto block = CopyAt(ConstBytes(head).subspan(offset, kSuperblockSize), offset))
            return block;
    }
    for (const std::uint64_t sector : kFarCopies) {
        // A far copy is read only when both of its sectors lie inside the volume.
        if (sector + 2 > volume.size)
            continue;
        RawSuperblock copy{};
        if (source.ReadSectors(volume.start + sector, copy) == 1) {
            if (auto block = CopyAt(copy, sector * kSectorSize))
                return block;
        }
    }
    return std::nullopt;
}

std::vector<std::string> TableWalkNotes(const WalkReport& walk) {
    std::vector<std::string> notes;
    if (walk.noSignature)
        notes.push_back("sector 0 holds no partition table (no 0x55 0xAA signature)");
    if (walk.implausible)
        notes.push_back("a primary partition lies beyond the end of the disk; extended "
                        "partitions were not followed");
    if (walk.loopStopped)
        notes.push_back("the chain of extended partitions leads back to sector " +
                        std::to_string(walk.loopSector) + "; the walk stopped there");
    if (walk.gpt && walk.gptCopy == GptCopy::kBackup)
        notes.push_back("the GUID partition table's primary header or entry array is damaged; "
                        "its backup at the disk's last sector was used");
    if (walk.gpt && walk.gptCopy == GptCopy::kNone)
        notes.push_back("sector 0 marks a GUID partition table, but both of its copies are "
                        "damaged; none of its partitions is listed");
    if (walk.gptPastDisk != 0)
        notes.push_back(std::to_string(walk.gptPastDisk) +
                        " GUID partition table entries lie past the end of the disk and were "
                        "not followed");
    if (walk.capReached)
        notes.push_back("more than " + std::to_string(kMaxPartitionEntries) +
                        " partitions; the rest of the chain was not read");
    return notes;
}

bool SourceMatchesLoadedScanInfo(RecoverySession& session) {
    // When no scan information is loaded this is true at once, and CheckSourceFingerprint is not
    // called.
    return !session.ScanInfoLoaded() || session.Source().CheckSourceFingerprint();
}

namespace {

// What an open that succeeded says: features read past, and checksums that do not match.
std::string OpenedVolumeNote(RecoverySession& session, const Superblock& opened) {
    // The read-only features note comes first. Checksum damage and then the past-end text are
    // appended, each after ". " when text already precedes it.
    std::string note = UnknownReadOnlyFeaturesNote(opened);
    const Ext2Volume* volume = session.Volume();
    // With no open volume, the features note is the whole text.
    if (volume == nullptr)
        return note;
    if (const std::string damage = ChecksumMismatchNote(*volume); !damage.empty())
        note += (note.empty() ? "" : ". ") + damage;
    if (const std::string pastEnd =
            PastEndNote(session.Source(), volume->start, volume->size, volume->sb);
        !pastEnd.empty())
        note += (note.empty() ? "" : ". ") + pastEnd;
    return note;
}

} // namespace

OpenOutcome OpenListedVolume(RecoverySession& session, std::size_t row,
                             const std::function<bool()>& searchForBackup, std::string* text) {
    Superblock opened;
    const OpenOutcome outcome = OpenListedVolumeRecord(session, row, searchForBackup, opened);
    // The outcome is the same whether or not text is asked for. Only kUnreadableFeatures uses the
    // opened superblock, to name its features.
    if (text != nullptr) {
        if (outcome == OpenOutcome::kUnreadableFeatures)
            *text = UnreadableFeaturesText(opened);
        else if (outcome == OpenOutcome::kOpened)
            *text = OpenedVolumeNote(session, opened);
        else
            *text = OpenOutcomeText(outcome);
    }
    return outcome;
}

} // namespace twl
