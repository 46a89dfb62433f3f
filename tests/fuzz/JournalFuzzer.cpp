// Arbitrary bytes as the log of a small volume's journal (FuzzJournal.h): descriptor, commit
// and revoke blocks and their tags in every layout the journal's features give them, and
// copies of any block, inode-table blocks among them. The log is read into its index, the
// live versions of deleted inodes in its copies are judged and followed through their maps,
// and Turbo Scan's journal pass places what it found. Every copy indexed must be of a block
// of the volume; every version taken must be a live file whose map fits the volume, and the
// one the save finds again by its times; the catalogue must stay a tree.

#include "FuzzJournal.h"
#include "ext2/TreeBuilder.h"
#include "ext2/TurboScan.h"
#include "ext2/journal/JournalInodes.h"
#include "ext2/journal/JournalRecovery.h"
#include "fixtures/MemoryBlockReader.h"
#include "session/ListedVolumes.h"

#include <cstdlib>

namespace {

using namespace twl;

constexpr char kImagePath[] = "/fuzz/journal.img";

void Require(bool holds) {
    if (!holds)
        std::abort();
}

// The index holds copies of blocks of the volume only, each block's newest first.
void CheckIndex(const JournalIndex& index, const Ext2Volume& volume) {
    std::uint64_t copies = 0;
    for (const std::uint64_t block : index.Blocks()) {
        Require(block != 0 && block < volume.sb.s_blocks_count);
        const std::span<const JournalCopy> of = index.CopiesOf(block);
        Require(!of.empty());
        for (std::size_t k = 1; k < of.size(); ++k)
            Require(of[k - 1].age <= of[k].age);
        copies += of.size();
    }
    Require(copies == index.Report().copies);
}

// Every version taken is a live file of an inode of the volume whose map fits the volume, and
// the save's search by its times finds that same version.
void CheckVersions(VolumeReader& reader, const JournalInodes& found) {
    const Superblock& sb = reader.Volume().sb;
    JournalVersionFinder finder(reader, nullptr);
    for (const auto& [inode, version] : found.All()) {
        Require(inode == version.inode && inode != 0 && inode <= sb.s_inodes_count);
        Require(IsLiveVersion(version.record, MapKindsOf(sb)));
        Require(version.dataBlocks <= sb.s_blocks_count &&
                version.blocksInUse <= version.dataBlocks);
        const InodeView view{version.record};
        const std::optional<JournalInode> again =
            finder.Find(inode, view.i_ctime(), view.i_mtime());
        Require(again && again->record == version.record);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fuzz::JournalFuzzVolume base = fuzz::MakeJournalFuzzVolume();
    if (size < fuzz::kJournalInputHead)
        return 0;
    auto medium = std::make_shared<fixtures::MemoryMedium>();
    medium->bytes = fuzz::WriteJournalInput(base, ConstBytes(data, size));
    RecoverySession session({}, fixtures::MemoryFactory{kImagePath, medium});
    Require(session.Source().SelectImageFile(kImagePath).Ok());
    session.SetMode(ProcessingMode::kTable);
    session.Lists().partitions.entries.push_back(PartitionEntry{
        0, kLinuxPartitionType, 0, static_cast<SectorCount>(medium->bytes.size() / kSectorSize)});
    Require(OpenListedVolume(session, 0, [] { return true; }) == OpenOutcome::kOpened);
    EngineEvents events;
    VolumeReader reader(session.Source(), *session.Volume());
    TreeBuilder(reader, session.Catalogue(), session.Counters(), session.Stop(), events)
        .BuildTree();

    const JournalIndex index = JournalIndex::Read(reader);
    Require(index.Report().unavailable.empty());
    CheckIndex(index, reader.Volume());
    const JournalInodes found = JournalInodes::Find(
        reader, index, [](InodeNo) { return false; }, nullptr);
    CheckVersions(reader, found);

    TurboScan scan(reader, session.Catalogue(), session.Counters(), session.Stop(), events);
    scan.SearchJournal();
    const Catalog& catalog = session.Catalogue();
    std::size_t reached = 0;
    catalog.ForEachBelow(kRootAnchor, [&](NodeId) { ++reached; });
    Require(reached + 1 <= catalog.NodeCount());
    return 0;
}
