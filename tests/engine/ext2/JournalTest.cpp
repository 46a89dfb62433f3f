// The journal reader: descriptor tags in every layout the journal's features give them, and
// a log written block by block into a real ext3 volume's journal, read into its index: copies
// newest first, escaped blocks restored, descriptors near the end naming blocks that wrap to
// the beginning, a damaged descriptor or an open last transaction costing only their own
// copies, and an old transaction cut short where a newer one overwrote it. On an ext4 volume,
// hostile inode versions in the copies: maps that cannot fit the volume dropped at their first
// impossible step, each distinct map walked once, and the work counted, not timed.

#include "ext2/BlockBitmaps.h"
#include "ext2/FileMapping.h"
#include "ext2/journal/JournalIndex.h"
#include "ext2/journal/JournalInodes.h"
#include "ext2/journal/JournalRecovery.h"
#include "fixtures/BuiltVolume.h"
#include "fixtures/JournalLog.h"
#include "fixtures/TempDir.h"

#include <cstdlib>
#include <map>

#include <gtest/gtest.h>

namespace twl {
namespace {

constexpr std::uint32_t kBlockSize = 1024;

using fixtures::PutJournalHeader;
using fixtures::PutJournalTag;

TEST(JournalFormat, TagsAreReadInEveryLayoutAndDamageLosesTheWholeList) {
    struct Case {
        const char* what;
        std::uint32_t incompat;
        std::size_t tagBytes;
    };
    const Case layouts[] = {
        {"32-bit", 0, 8},
        {"64-bit", kJournalIncompat64Bit, 12},
        {"checksum v2", kJournalIncompatCsumV2, 10},
        {"checksum v2, 64-bit", kJournalIncompatCsumV2 | kJournalIncompat64Bit, 14},
        {"checksum v3, 64-bit", kJournalIncompatCsumV3 | kJournalIncompat64Bit, 16},
    };
    for (const Case& c : layouts) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(JournalTagBytes(c.incompat), c.tagBytes);
        std::vector<std::uint8_t> block(kBlockSize, 0);
        PutJournalHeader(block, JournalBlockType::kDescriptor, 7);
        const std::uint64_t high =
            (c.incompat & kJournalIncompat64Bit) != 0 ? std::uint64_t{3} << 32 : 0;
        std::size_t at =
            PutJournalTag(block, 12, c.incompat, high | 100, kTagEscaped); // UUID follows
        at = PutJournalTag(block, at, c.incompat, 200, kTagSameUuid);
        PutJournalTag(block, at, c.incompat, 300, kTagSameUuid | kTagLast);
        const DescriptorTags tags = DecodeDescriptorTags(block, c.incompat);
        ASSERT_FALSE(tags.damaged);
        ASSERT_EQ(tags.tags.size(), 3u);
        EXPECT_EQ(tags.tags[0].fsBlock, high | 100);
        EXPECT_EQ(tags.tags[0].flags, kTagEscaped);
        EXPECT_EQ(tags.tags[1].fsBlock, 200u);
        EXPECT_EQ(tags.tags[2].fsBlock, 300u);

        std::vector<std::uint8_t> unknownFlag = block;
        PutJournalTag(unknownFlag, 12, c.incompat, 100, 0x40);
        EXPECT_TRUE(DecodeDescriptorTags(unknownFlag, c.incompat).damaged);
        std::vector<std::uint8_t> endless(kBlockSize, 0); // no tag says it is the last
        PutJournalHeader(endless, JournalBlockType::kDescriptor, 7);
        for (std::size_t t = 12; t + c.tagBytes <= kBlockSize;)
            t = PutJournalTag(endless, t, c.incompat, 5, kTagSameUuid);
        const DescriptorTags cut = DecodeDescriptorTags(endless, c.incompat);
        EXPECT_TRUE(cut.damaged);
        EXPECT_TRUE(cut.tags.empty());
    }
}

TEST(JournalFormat, RevokeBlocksNameTheirBlocksInEitherWidth) {
    std::vector<std::uint8_t> block(kBlockSize, 0);
    PutJournalHeader(block, JournalBlockType::kRevoke, 9);
    PutBe32(block, 12, 16 + 3 * 4);
    PutBe32(block, 16, 11);
    PutBe32(block, 20, 12);
    PutBe32(block, 24, 13);
    PutBe32(block, 28, 99); // past the count: not a record
    EXPECT_EQ(DecodeRevokedBlocks(block, 0), (std::vector<std::uint64_t>{11, 12, 13}));
    PutBe32(block, 12, 16 + 8);
    PutBe64(block, 16, (std::uint64_t{1} << 33) | 5);
    EXPECT_EQ(DecodeRevokedBlocks(block, kJournalIncompat64Bit),
              (std::vector<std::uint64_t>{(std::uint64_t{1} << 33) | 5}));
}

// A real ext3 volume whose journal is then written block by block.
class WrittenJournal : public ::testing::Test {
protected:
    void SetUp() override { Make("ext3", ""); }

    // A volume of type `type` made with the further mke2fs `options`, its log emptied.
    void Make(const std::string& type, const std::string& options) {
        const std::string image = m_dir.File("volume.img");
        ASSERT_EQ(fixtures::RunShell("E2FSPROGS_FAKE_TIME=1700000000 mke2fs -q -F -t " + type +
                                     " -b 1024 -J size=1 " + options + " " + image +
                                     " 8192 >/dev/null 2>&1"),
                  0);
        m_volume = std::make_unique<fixtures::BuiltVolume>("/test/volume.img", image);
        ASSERT_TRUE(m_volume->opened);
        const InodeRecord journal = m_volume->reader.ReadInode(8).record;
        m_volume->reader.ForEachMappedBlock(
            journal, 4096, [&](std::uint64_t logical, BlockNo b) { m_map[logical] = b; });
        ASSERT_EQ(m_map.size(), 1024u);
        for (std::uint32_t j = 1; j < 1024; ++j) // a log with nothing in it
            std::fill_n(Block(j).begin(), kBlockSize, std::uint8_t{0});
    }

    MutableBytes Block(std::uint32_t journalBlock) {
        return MutableBytes(m_volume->medium->bytes)
            .subspan(std::size_t{m_map.at(journalBlock)} * kBlockSize, kBlockSize);
    }
    // A descriptor at `at` naming `blocks` (a negative one escaped), then their copies, each
    // filled with its block number, then a commit unless `open`. Returns the next free block.
    std::uint32_t Transaction(std::uint32_t at, std::uint32_t sequence,
                              const std::vector<std::int64_t>& blocks, bool open = false) {
        PutJournalHeader(Block(at), JournalBlockType::kDescriptor, sequence);
        std::size_t tag = 12;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            std::uint32_t flags = i == 0 ? 0 : kTagSameUuid;
            flags |= blocks[i] < 0 ? kTagEscaped : 0;
            flags |= i + 1 == blocks.size() ? kTagLast : 0;
            tag = PutJournalTag(Block(at), tag, 0,
                                static_cast<std::uint64_t>(std::llabs(blocks[i])), flags);
        }
        std::uint32_t j = at;
        for (const std::int64_t b : blocks) {
            j = Next(j);
            std::fill_n(Block(j).begin(), kBlockSize, static_cast<std::uint8_t>(std::llabs(b)));
            PutBe32(Block(j), 4, sequence); // which transaction the copy came from
            if (b < 0)
                PutBe32(Block(j), 0, 0); // the escaped copy's magic, as the log stores it
        }
        j = Next(j);
        if (!open)
            PutJournalHeader(Block(j), JournalBlockType::kCommit, sequence);
        return Next(j);
    }
    static std::uint32_t Next(std::uint32_t j) { return j + 1 == 1024 ? 1 : j + 1; }

    // The transactions the copies of `block` came from, newest first.
    std::vector<std::uint32_t> SequencesOf(const JournalIndex& index, std::uint64_t block) {
        std::vector<std::uint32_t> sequences;
        std::vector<std::uint8_t> copy(kBlockSize);
        for (const JournalCopy& c : index.CopiesOf(block)) {
            index.ReadCopy(m_volume->reader, c, copy);
            EXPECT_EQ(copy[8], static_cast<std::uint8_t>(block)); // the copy of that block
            sequences.push_back(Be32(copy, 4));
        }
        return sequences;
    }

    fixtures::TempDir m_dir;
    std::unique_ptr<fixtures::BuiltVolume> m_volume;
    std::map<std::uint64_t, BlockNo> m_map;
};

TEST_F(WrittenJournal, EveryTransactionOfTheLogIsIndexedNewestFirst) {
    // An old transaction near the log's end whose copies wrapped to its beginning, where the
    // newer ones below were written over them: only the copies before that are still its own.
    Transaction(1020, 0xFFFFFF00, {105, 106, 107, 108});
    // Sequences run past 2^32 - 1 and start again at 0: 0 is the newest.
    std::uint32_t j = Transaction(1, 0xFFFFFFFE, {100, -101});
    j = Transaction(j, 0xFFFFFFFF, {100, 102});
    // A descriptor whose tags cannot be read: its copy of 103 is not taken, its transaction's
    // later descriptor and the transactions after it are.
    const std::uint32_t damaged = j;
    j = Transaction(j, 0, {103});
    PutBe16(Block(damaged), 12 + 6, 0x40);
    j = Transaction(j, 0, {104});
    // The newest transaction has no commit: its copies may be incomplete.
    Transaction(j, 1, {100}, /*open=*/true);

    const JournalIndex index = JournalIndex::Read(m_volume->reader);
    const JournalReport& report = index.Report();
    EXPECT_EQ(report.unavailable, "");
    EXPECT_EQ(report.length, 1024u);
    EXPECT_EQ(report.damagedDescriptors, 1u);
    EXPECT_EQ(report.uncommitted, 1u);
    EXPECT_EQ(SequencesOf(index, 100), (std::vector<std::uint32_t>{0xFFFFFFFF, 0xFFFFFFFE}));
    EXPECT_EQ(SequencesOf(index, 102), (std::vector<std::uint32_t>{0xFFFFFFFF}));
    EXPECT_EQ(SequencesOf(index, 103), (std::vector<std::uint32_t>{}));
    EXPECT_EQ(SequencesOf(index, 104), (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(SequencesOf(index, 105), (std::vector<std::uint32_t>{0xFFFFFF00}));
    EXPECT_EQ(SequencesOf(index, 106), (std::vector<std::uint32_t>{0xFFFFFF00}));
    EXPECT_EQ(SequencesOf(index, 107), (std::vector<std::uint32_t>{0xFFFFFF00}));
    EXPECT_TRUE(SequencesOf(index, 108).empty()); // block 1 holds the first descriptor now

    // The escaped copy gets its magic back.
    std::vector<std::uint8_t> copy(kBlockSize);
    ASSERT_EQ(index.CopiesOf(101).size(), 1u);
    index.ReadCopy(m_volume->reader, index.CopiesOf(101)[0], copy);
    EXPECT_EQ(Be32(copy, 0), kJournalMagic);
    EXPECT_EQ(index.Blocks(), (std::vector<std::uint64_t>{100, 101, 102, 104, 105, 106, 107}));
}

TEST_F(WrittenJournal, AJournalThatCannotBeReadSaysWhy) {
    PutBe32(Block(0), 0x0C, 4096); // a block size that is not the volume's
    EXPECT_EQ(JournalIndex::Read(m_volume->reader).Report().unavailable,
              "the journal's superblock is damaged");
    Ext2Volume& volume = m_volume->volume;
    PutLe32(volume.superblock, 0xE0, 0);
    PutLe32(volume.superblock, 0xE4, 0x0801);
    EXPECT_EQ(JournalIndex::Read(m_volume->reader).Report().unavailable,
              "the journal is on another device, which is not read");
    PutLe32(volume.superblock, 0x5C, Le32(volume.superblock, 0x5C) & ~0x4u);
    const JournalIndex none = JournalIndex::Read(m_volume->reader);
    EXPECT_EQ(none.Report().unavailable, "the volume has no journal");
    EXPECT_TRUE(none.Empty());
}

// An ext4 volume (extents, four groups of 2048 blocks, 8192 in all) with hand-made versions of
// free inodes: their maps, in i_block and in tree blocks written to free blocks of the volume.
class HostileJournal : public WrittenJournal {
protected:
    static constexpr std::uint64_t kVolumeBlocks = 8192;
    static constexpr std::uint16_t kWholeVolume = 8190; // an extent from block 2 to the end
    static constexpr std::size_t kPerLeaf = 84;         // extents a 1 KiB leaf holds

    struct Entry {
        std::uint32_t logical;
        std::uint16_t length; // 0 for an index entry
        BlockNo block;        // an extent's start, an index entry's child
    };

    void SetUp() override { Make("ext4", "-g 2048"); }

    MutableBytes FsBlock(BlockNo block) {
        return MutableBytes(m_volume->medium->bytes)
            .subspan(std::size_t{block} * kBlockSize, kBlockSize);
    }

    // Writes a tree node of `depth` holding `entries` into `at`.
    static void Node(MutableBytes at, std::uint16_t depth, const std::vector<Entry>& entries) {
        PutLe16(at, 0, 0xF30A);
        PutLe16(at, 2, static_cast<std::uint16_t>(entries.size()));
        PutLe16(at, 4, static_cast<std::uint16_t>((at.size() - 12) / 12));
        PutLe16(at, 6, depth);
        for (std::size_t n = 0; n < entries.size(); ++n) {
            const MutableBytes entry = at.subspan(12 + 12 * n, 12);
            PutLe32(entry, 0, entries[n].logical);
            if (depth == 0) {
                PutLe16(entry, 4, entries[n].length);
                PutLe32(entry, 8, static_cast<std::uint32_t>(entries[n].block));
            } else {
                PutLe32(entry, 4, static_cast<std::uint32_t>(entries[n].block));
            }
        }
    }

    // The record of a live regular file of `size` bytes whose extent root is `entries` at `depth`.
    static InodeRecord ExtentFile(std::uint64_t size, std::uint16_t depth,
                                  const std::vector<Entry>& entries) {
        InodeRecord record{};
        PutLe16(record, 0x00, 0x81A4);
        PutLe32(record, 0x04, static_cast<std::uint32_t>(size));
        PutLe16(record, 0x1A, 1);
        PutLe32(record, 0x20, kInodeExtentsFlag);
        PutLe32(record, 0x6C, static_cast<std::uint32_t>(size >> 32));
        Node(MutableBytes(record).subspan(0x28, 60), depth, entries);
        return record;
    }

    // The root entries of a tree `depth` deep, four children under every index node, whose
    // leaves are full of extents that each name the whole volume, but for the last of all
    // (when `last`), which lies past its end; its blocks are taken from the free ones near the
    // volume's end.
    std::vector<Entry> WholeVolumeTree(std::uint16_t depth, std::uint32_t& logical, bool last) {
        std::vector<Entry> entries;
        for (int child = 0; child < 4; ++child) {
            const Entry entry{logical, 0, m_nextFree++};
            std::vector<Entry> below;
            if (depth == 1) {
                for (std::size_t k = 0; k < kPerLeaf; ++k, logical += kWholeVolume)
                    below.push_back({logical, kWholeVolume, 2});
                if (last && child == 3)
                    below.back().block = kVolumeBlocks + 100;
            } else {
                below = WholeVolumeTree(depth - 1, logical, last && child == 3);
            }
            Node(FsBlock(entry.block), depth - 1, below);
            entries.push_back(entry);
        }
        return entries;
    }
    InodeRecord WholeVolumeFile(std::uint16_t depth) {
        std::uint32_t logical = 0;
        const std::vector<Entry> root = WholeVolumeTree(depth, logical, true);
        return ExtentFile(std::uint64_t{logical} * kBlockSize, depth, root);
    }

    BlockNo m_nextFree = 6600; // free in group 3, past its tables
};

// Each case is one version of a file: whether its map fits the volume, and how many steps of
// the walk it took to tell. A version that cannot be a file is dropped at its first
// impossible step; one that can (a sparse file larger than the volume too) has its blocks in
// use counted run by run, across bytes of the bitmaps and across groups.
TEST_F(HostileJournal, AVersionWhoseMapDoesNotFitTheVolumeIsDroppedAtItsFirstImpossibleStep) {
    struct Case {
        const char* what;
        InodeRecord record;
        bool sound;
        std::uint64_t steps;
        std::uint64_t dataBlocks; // and of those, blocks in use: told for a sound version
        std::uint64_t inUse;
    };
    const Case cases[] = {
        {"a size past what 32-bit logical blocks reach",
         ExtentFile(((std::uint64_t{1} << 32) + 1) * kBlockSize, 0, {{0, 3, 7000}}), false, 0, 0,
         0},
        {"an extent past the volume's end",
         ExtentFile(9 * kBlockSize, 0, {{0, 4, 7000}, {4, 5, 8190}}), false, 2, 0, 0},
        {"more blocks than the volume has",
         ExtentFile(
             3 * kWholeVolume * kBlockSize, 0,
             {{0, kWholeVolume, 2}, {kWholeVolume, kWholeVolume, 2}, {2 * kWholeVolume, 1, 7000}}),
         false, 2, 0, 0},
        {"a whole tree of such extents", WholeVolumeFile(2), false, 2, 0, 0},
        {"a sparse file larger than the volume",
         ExtentFile(std::uint64_t{1} << 30, 0, {{0, 3, 7000}, {(1u << 20) - 2, 2, 7010}}), true, 3,
         5, 0},
        {"blocks in use across a group's end and within bytes",
         ExtentFile(40 * kBlockSize, 0, {{0, 20, 5110}, {20, 10, 6140}, {30, 10, 785}}), true, 3,
         40, 11 + 5 + 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlockBitmaps bitmaps(m_volume->reader);
        const BlockBitmaps::Count count = bitmaps.CountInUse(c.record, nullptr);
        EXPECT_EQ(count.sound, c.sound);
        EXPECT_EQ(count.steps, c.steps);
        if (c.sound) {
            EXPECT_EQ(count.dataBlocks, c.dataBlocks);
            EXPECT_EQ(count.inUse, c.inUse);
        }
    }
}

// Sixteen transactions each hold a copy of one inode-table block whose four free inodes have
// versions with trees of extents that name the whole volume again and again (to a size of
// millions of blocks, the last extent past the volume's end): the same bytes in every copy for
// a tree of depth 1 and one of depth 2, another tree in every copy for the third, and for the
// fourth the first tree again, its times different in every copy but the oldest, which holds a
// sound file. Each distinct map is walked once, and only until it shows it cannot be a file's;
// the sound version behind them is still found.
TEST_F(HostileJournal, CopiesOfVersionsWithImpossibleMapsCostOneShortWalkEach) {
    const InodeTableBlocks tables(m_volume->volume);
    const auto place = tables.PlaceOf(21);
    ASSERT_TRUE(place);
    const std::uint64_t table = place->first;
    ASSERT_EQ(tables.FirstInodeOf(table), 21u);
    const InodeRecord depth1 = WholeVolumeFile(1), depth2 = WholeVolumeFile(2);
    const InodeRecord sound = ExtentFile(3000, 0, {{0, 3, 7000}});
    constexpr std::uint32_t kCopies = 16;
    std::uint32_t j = 1;
    for (std::uint32_t k = 0; k < kCopies; ++k) { // oldest first
        const std::uint32_t at = j;
        j = Transaction(at, 100 + k, {static_cast<std::int64_t>(table)});
        const MutableBytes copy = Block(at + 1);
        std::copy_n(FsBlock(table).begin(), kBlockSize, copy.begin());
        InodeRecord touched = depth1;
        PutLe32(touched, 0x08, k); // i_atime
        const InodeRecord versions[] = {depth1, depth2, WholeVolumeFile(1),
                                        k == 0 ? sound : touched};
        for (std::size_t n = 0; n < 4; ++n)
            std::copy_n(versions[n].begin(), kInodeRecordSize,
                        copy.begin() + static_cast<std::ptrdiff_t>(place->second + n * 256));
    }
    ASSERT_LT(m_nextFree, kVolumeBlocks);

    const JournalIndex index = JournalIndex::Read(m_volume->reader);
    ASSERT_EQ(index.CopiesOf(table).size(), kCopies);
    const JournalInodes found = JournalInodes::Find(
        m_volume->reader, index, [](InodeNo) { return false; }, nullptr);
    ASSERT_EQ(found.All().size(), 1u);
    const JournalInode* file = found.Of(24);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->age, kCopies - 1);
    EXPECT_EQ(file->dataBlocks, 3u);
    // One map each for the first two inodes, sixteen for the third, and the sound one.
    EXPECT_EQ(found.Work().versions, 1u + 1u + kCopies + 1u);
    // A run of blocks is one step, and an impossible version ends at its second.
    EXPECT_LE(found.Work().steps, 2 * found.Work().versions);
}

// Sixty-four deleted folders the journal holds, each of one extent of 4000 blocks, and a name
// in a copy of a block that opens no folder: which folder it lay in is looked for in the
// folders' maps, run by run, not block by block. No folder names that block: every map is
// looked through, and the name goes into the container.
TEST_F(HostileJournal, TheFolderOfANameIsLookedForRunByRun) {
    const InodeTableBlocks tables(m_volume->volume);
    constexpr std::uint32_t kTableBlocks = 16;
    const auto first = tables.PlaceOf(21);
    ASSERT_TRUE(first && first->second == 0);
    constexpr BlockNo kNameBlock = 7000;
    std::vector<std::int64_t> blocks;
    for (std::uint32_t t = 0; t < kTableBlocks; ++t)
        blocks.push_back(static_cast<std::int64_t>(first->first + t));
    blocks.push_back(kNameBlock);
    Transaction(1, 100, blocks);
    InodeRecord folder = ExtentFile(4000 * kBlockSize, 0, {{0, 4000, 2}});
    PutLe16(folder, 0x00, 0x41ED);
    PutLe16(folder, 0x1A, 2);
    for (std::uint32_t t = 0; t < kTableBlocks; ++t) {
        const MutableBytes copy = Block(2 + t);
        std::copy_n(FsBlock(first->first + t).begin(), kBlockSize, copy.begin());
        for (std::size_t n = 0; n < 4; ++n)
            std::copy_n(folder.begin(), kInodeRecordSize, copy.begin() + n * 256);
    }
    const MutableBytes names = Block(2 + kTableBlocks); // one entry over the whole block
    std::fill_n(names.begin(), kBlockSize, std::uint8_t{0});
    PutLe32(names, 0, 21);
    PutLe16(names, 4, kBlockSize);
    names[6] = 4;
    names[7] = 2;
    std::copy_n("lost", 4, names.begin() + 8);

    JournalRecovery recovery(m_volume->reader, m_volume->catalog, m_volume->stop);
    ASSERT_TRUE(recovery.Find());
    const JournalSearchWork work = recovery.Work();
    EXPECT_EQ(work.versions, 1u); // one map for them all
    // A step for each deleted folder's one extent, and a few for the live folders.
    EXPECT_GE(work.folderSteps, 4 * kTableBlocks);
    EXPECT_LE(work.folderSteps, 4 * kTableBlocks + 8);
    const NodeId container = m_volume->catalog.AddNode("container");
    m_volume->catalog.AttachChildList(container, m_volume->catalog.AddPathHeader());
    EXPECT_EQ(recovery.Place(container).folders, 4 * kTableBlocks);
}

} // namespace
} // namespace twl
