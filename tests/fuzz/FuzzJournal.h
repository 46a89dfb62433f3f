#pragma once

// The volume under the journal fuzzer: a small ext2 volume with an internal journal, in which
// a file was deleted the way a current kernel deletes it (its record's size and map zeroed,
// its entry wiped). An input is written into the journal: its first word chooses the journal's
// features (and with its top bits whether the volume has extents and where replay would
// begin), its second the first sequence, and the rest fills the log from its second block.
// Seeds put the file's live table and folder blocks in the log, so the fuzzer starts from a
// log that brings it back.

#include "ext2/Inode.h"
#include "ext2/Superblock.h"
#include "ext2/journal/JournalFormat.h"
#include "fixtures/Ext2ImageBuilder.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace twl::fuzz {

inline constexpr std::uint32_t kFuzzLogBlocks = 32;
inline constexpr std::size_t kJournalInputHead = 8;
inline constexpr std::uint32_t kInputExtents = 0x80000000;     // the volume has extents
inline constexpr std::uint32_t kInputReplayStart = 0x40000000; // s_start names block 1
inline constexpr std::uint32_t kKnownJournalIncompat = 0x3F;

struct JournalFuzzVolume {
    std::vector<std::uint8_t> bytes;               // the volume, its log empty
    std::vector<BlockNo> log;                      // the volume block of each log block
    BlockNo tableBlock = 0;                        // holds the deleted file's record
    std::size_t recordOffset = 0;                  // of that record in it
    BlockNo rootBlock = 0;                         // held its entry
    std::vector<std::uint8_t> liveTable, liveRoot; // those two before the deletion
};

inline JournalFuzzVolume MakeJournalFuzzVolume() {
    using namespace fixtures;
    Ext2Options options;
    options.inodesPerGroup = 16;
    Ext2Image image(options);
    const InodeNumber docs = image.AddDirectory(kRootInode, "docs");
    image.AddFile(docs, "kept.txt", std::vector<std::uint8_t>(300, 'k'));
    const InodeNumber gone =
        image.AddFile(kRootInode, "gone.txt", std::vector<std::uint8_t>(2000, 'g'));
    JournalFuzzVolume volume;
    volume.tableBlock = static_cast<BlockNo>(image.InodeOffset(gone) / image.BlockSize());
    volume.recordOffset = image.InodeOffset(gone) % image.BlockSize();
    volume.rootBlock = image.ReadInode(kRootInode).i_block[0];
    const ConstBytes table = image.Block(static_cast<BlockNumber>(volume.tableBlock));
    const ConstBytes root = image.Block(static_cast<BlockNumber>(volume.rootBlock));
    volume.liveTable.assign(table.begin(), table.end());
    volume.liveRoot.assign(root.begin(), root.end());
    InodeFields deleted = image.ReadInode(gone);
    deleted.i_size = 0;
    deleted.i_blocks = 0;
    deleted.i_block = {};
    deleted.i_links_count = 0;
    deleted.i_dtime = kBuildTime;
    image.WriteInode(gone, deleted);
    image.WriteDirectory(
        kRootInode,
        {{kRootInode, ".", 2, {}, {}}, {kRootInode, "..", 2, {}, {}}, {docs, "docs", 2, {}, {}}});
    const InodeNumber journal = image.AddFile(
        kRootInode, "journal", std::vector<std::uint8_t>(kFuzzLogBlocks * image.BlockSize(), 0));
    PutLe32(image.Superblock(), 0x5C, Le32(image.Superblock(), 0x5C) | 0x4); // has a journal
    PutLe32(image.Superblock(), 0xE0, journal);
    const InodeFields map = image.ReadInode(journal);
    for (std::size_t j = 0; j < kFuzzLogBlocks; ++j)
        volume.log.push_back(j < kDirectBlocks ? map.i_block[j]
                                               : Le32(image.Block(map.i_block[kDirectBlocks]),
                                                      4 * (j - kDirectBlocks)));
    volume.bytes = image.Bytes();
    return volume;
}

// `volume` with `input` (at least kJournalInputHead bytes) written into its journal.
inline std::vector<std::uint8_t> WriteJournalInput(const JournalFuzzVolume& volume,
                                                   ConstBytes input) {
    constexpr std::size_t kBlock = 1024;
    std::vector<std::uint8_t> bytes = volume.bytes;
    const auto block = [&](std::size_t j) {
        return MutableBytes(bytes).subspan(std::size_t{volume.log[j]} * kBlock, kBlock);
    };
    const std::uint32_t word = Le32(input, 0);
    if ((word & kInputExtents) != 0) {
        const MutableBytes superblock = MutableBytes(bytes).subspan(1024, 1024);
        PutLe32(superblock, 0x60, Le32(superblock, 0x60) | kIncompatExtents);
    }
    const MutableBytes sb = block(0); // a version 2 journal superblock
    PutBe32(sb, 0, kJournalMagic);
    PutBe32(sb, 4, static_cast<std::uint32_t>(JournalBlockType::kSuperblockV2));
    PutBe32(sb, 0x0C, kBlock);
    PutBe32(sb, 0x10, kFuzzLogBlocks);
    PutBe32(sb, 0x14, 1);
    PutBe32(sb, 0x18, Le32(input, 4));
    PutBe32(sb, 0x1C, (word & kInputReplayStart) != 0 ? 1 : 0);
    PutBe32(sb, 0x28, word & kKnownJournalIncompat);
    const ConstBytes log = input.subspan(kJournalInputHead);
    for (std::size_t j = 1; j < kFuzzLogBlocks && (j - 1) * kBlock < log.size(); ++j) {
        const ConstBytes part = log.subspan((j - 1) * kBlock);
        std::copy_n(part.begin(), std::min(part.size(), kBlock), block(j).begin());
    }
    return bytes;
}

} // namespace twl::fuzz
