/*
 * Answers whether blocks of the open volume are given out now. Each group's block bitmap is read
 * through the reader the first time it is asked for and kept by group for later calls. InUseIn
 * cuts a block range at group boundaries and hands each piece to InUseInGroup, which counts set
 * bits directly or, on a bigalloc volume, whole clusters. CountInUse walks a record's block map
 * and passes each data run to InUseIn.
 */
#include "ext2/BlockBitmaps.h"

#include "ext2/FileMapping.h"
#include "ext2/GroupDescriptor.h"

#include <algorithm>
#include <bit>

namespace twl {
namespace {

// The bits set among the `count` bits of `bits` from bit `from`; bits past its end are clear.
std::uint64_t BitsSet(const std::vector<std::uint8_t>& bits, std::uint64_t from,
                      std::uint64_t count) {
    // Clamping to the bitmap's length makes an empty bitmap (a group that could not be placed)
    // count nothing. The loops take single bits up to a byte boundary, whole bytes with popcount,
    // then the last bits: from 5 with count 20 reads bits 5 to 7 singly, bytes for 8 to 23, and
    // bit 24 alone.
    const std::uint64_t end = std::min<std::uint64_t>(from + count, bits.size() * 8);
    std::uint64_t set = 0;
    std::uint64_t at = from;
    for (; at < end && at % 8 != 0; ++at)
        set += (bits[at / 8] >> (at % 8)) & 1;
    for (; at + 8 <= end; at += 8)
        set += static_cast<std::uint64_t>(std::popcount(bits[at / 8]));
    for (; at < end; ++at)
        set += (bits[at / 8] >> (at % 8)) & 1;
    return set;
}

} // namespace

bool BlockBitmaps::InUse(std::uint64_t block) {
    return InUseIn(block, 1) != 0;
}

std::uint64_t BlockBitmaps::InUseIn(std::uint64_t first, std::uint64_t count) {
    const Superblock& sb = m_reader.Volume().sb;
    if (sb.s_blocks_per_group == 0)
        return 0;
    // ~first is the most that can be added to first without wrapping, so a huge count cannot
    // overflow the end before it is clipped to the volume.
    const std::uint64_t end =
        std::min<std::uint64_t>(first + std::min(count, ~first), sb.s_blocks_count);
    std::uint64_t inUse = 0;
    // Blocks below s_first_data_block lie in no group and count free. With a first data block of 1
    // and 8,192 blocks per group, block 8193 is relative block 8192: group 1, bit 0.
    for (std::uint64_t block = std::max<std::uint64_t>(first, sb.s_first_data_block);
         block < end;) {
        const std::uint64_t relative = block - sb.s_first_data_block;
        const auto group = static_cast<std::uint32_t>(relative / sb.s_blocks_per_group);
        const std::uint64_t bit = relative % sb.s_blocks_per_group;
        // The piece stops at the group's end, so each InUseInGroup call stays within one bitmap.
        const std::uint64_t inGroup = std::min(end - block, sb.s_blocks_per_group - bit);
        inUse += InUseInGroup(group, bit, inGroup);
        block += inGroup;
    }
    return inUse;
}

// The blocks in use among `count` blocks of group `group` from its block `first`. A bit of a
// bigalloc bitmap stands for a whole cluster of blocks.
std::uint64_t BlockBitmaps::InUseInGroup(std::uint32_t group, std::uint64_t first,
                                         std::uint64_t count) {
    const std::uint32_t shift = m_reader.Volume().sb.ClusterShift();
    if (shift == 0)
        return BitsSet(BitmapOf(group), first, count);
    std::uint64_t inUse = 0;
    // With a shift of 4 (16 blocks a cluster), first 20 and count 30: cluster 1 gives blocks 20 to
    // 31, cluster 2 gives 32 to 47, cluster 3 gives 48 and 49, each counted whole when its bit is
    // set.
    for (std::uint64_t block = first; block < first + count;) {
        const std::uint64_t cluster = block >> shift;
        const std::uint64_t next = std::min(first + count, (cluster + 1) << shift);
        if (BitsSet(BitmapOf(group), cluster, 1) != 0)
            inUse += next - block;
        block = next;
    }
    return inUse;
}

BlockBitmaps::Count BlockBitmaps::CountInUse(const InodeRecord& record, StopControl* stop) {
    const Superblock& sb = m_reader.Volume().sb;
    const std::uint64_t size = InodeFileSize(record, sb.HasLargeFile());
    const std::uint64_t blockSize = m_reader.Volume().BlockSize();
    // The blocks the size reaches, rounded up: 4,097 bytes in 4,096-byte blocks is 2.
    const std::uint64_t end = size / blockSize + (size % blockSize != 0 ? 1 : 0);
    Count count;
    // Checked before walking, so a size the map cannot reach is unsound without reading any map
    // block.
    if (end > ReachableBlocks(record, MapKindsOf(sb), static_cast<std::uint32_t>(blockSize))) {
        count.sound = false;
        return count;
    }
    std::uint64_t named = 0; // data and unwritten blocks: no file has more than the volume
    const BlockMapSurvey survey = m_reader.ForEachFileBlock(
        record, end,
        [&](const FileBlock& step) {
            ++count.steps;
            if (step.step == BlockStep::kData || step.step == BlockStep::kUnwritten)
                named += step.count;
            if (step.step == BlockStep::kOutside || step.step == BlockStep::kBadMap ||
                named > sb.s_blocks_count) {
                count.sound = false;
                return WalkOn::kEnd;
            }
            if (step.step == BlockStep::kData) {
                count.dataBlocks += step.count;
                count.inUse += InUseIn(step.block, step.count);
            }
            return WalkOn::kGoOn;
        },
        stop);
    // A map loop or a stop also leaves the count unsound, though the callback never saw it.
    count.sound = count.sound && !survey.mapLoop && !survey.stopped;
    return count;
}

const std::vector<std::uint8_t>& BlockBitmaps::BitmapOf(std::uint32_t group) {
    auto it = m_bitmaps.find(group);
    if (it != m_bitmaps.end())
        return it->second;
    // The entry is made before the checks, so a group past the volume or with a bitmap block
    // outside it is kept as empty and answers free from then on. References into an unordered_map
    // stay valid as it grows.
    std::vector<std::uint8_t>& bits = m_bitmaps[group];
    const Ext2Volume& volume = m_reader.Volume();
    if (group >= volume.groupCount)
        return bits;
    const BlockNo at = volume.Group(group).bg_block_bitmap;
    if (at == 0 || at >= volume.sb.s_blocks_count)
        return bits;
    bits.assign(volume.BlockSize(), 0);
    m_reader.ReadBlock(at, bits);
    return bits;
}

} // namespace twl
