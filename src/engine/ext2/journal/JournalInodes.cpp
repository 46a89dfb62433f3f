/*
 * Finds, among the journal's copies of inode table blocks, earlier versions of inodes that
 * describe deleted or replaced files. InodeTableBlocks maps a block number to the first inode it
 * holds and an inode to its block and offset; JournalInodes::Find walks every journaled block that
 * lies in a table, compares each copy's records with the block as it stands now, and keeps the
 * first sound version per inode. JournalVersionFinder does the same for one inode on demand,
 * matched by its times. VersionMaps judges each distinct block map once and shares that verdict
 * across every version with the same map fields.
 */
#include "ext2/journal/JournalInodes.h"

#include "ext2/BlockBitmaps.h"
#include "ext2/FileMapping.h"
#include "ext2/GroupDescriptor.h"

#include <algorithm>

namespace twl {
namespace {

// Rounds up, e.g. 1000 inodes of 128 bytes in 4096-byte blocks: 128000 / 4096 = 31 remainder 1024,
// so 32 blocks.
std::uint64_t CeilDiv(std::uint64_t a, std::uint64_t b) {
    return a / b + (a % b != 0 ? 1 : 0);
}

// A record that would run past the block reads as zeros, so it is never in use.
InodeRecord RecordAt(ConstBytes block, std::size_t offset) {
    InodeRecord record{};
    if (FitsIn(block.size(), offset, kInodeRecordSize))
        std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(offset), kInodeRecordSize,
                    record.begin());
    return record;
}

// The whole record at `offset`, `inodeSize` bytes; zeros for what lies past the block.
std::vector<std::uint8_t> BodyAt(ConstBytes block, std::size_t offset, std::size_t inodeSize) {
    std::vector<std::uint8_t> body(inodeSize, 0);
    if (offset < block.size())
        std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(offset),
                    std::min(inodeSize, block.size() - offset), body.begin());
    return body;
}

// The bytes of a record the judgment of its map reads, by offset and length: i_mode, i_size,
// i_blocks, i_flags, i_block and the size's high word.
constexpr std::pair<std::size_t, std::size_t> kMapFields[] = {
    {0x00, 2}, {0x04, 4}, {0x1C, 8}, {0x28, 60}, {0x6C, 4}};

// Concatenates the listed fields in order into one key; versions whose keys are equal get the same
// judgment from VersionMaps::Check.
VersionMaps::MapFields MapFieldsOf(const InodeRecord& record) {
    VersionMaps::MapFields fields{};
    auto at = fields.begin();
    for (const auto& [offset, bytes] : kMapFields)
        at = std::copy_n(record.begin() + static_cast<std::ptrdiff_t>(offset), bytes, at);
    return fields;
}

// An inode of a table block the journal has copies of, and what a copy of it must hold to
// be a deleted file: a live version, and for an inode in use now one of another generation
// (a file that held the inode before the one that holds it now).
struct Slot {
    InodeNo inode = 0;
    std::size_t offset = 0; // of its record in the block
    bool inUse = false;
    std::uint32_t generation = 0; // of the file in it now

    // A copy from the same generation as a live inode is just the current file, so it is refused.
    bool Takes(const InodeRecord& record, MapKinds kinds) const {
        return IsLiveVersion(record, kinds) &&
               (!inUse || InodeView{record}.i_generation() != generation);
    }
};

} // namespace

bool InodeInUse(const InodeRecord& record) {
    const InodeView view{record};
    // All three must hold: a zero mode, a set deletion time or no links each mark the record as
    // free.
    return view.i_links_count() != 0 && view.i_dtime() == 0 && view.i_mode() != 0;
}

bool IsLiveVersion(const InodeRecord& record, MapKinds kinds) {
    if (!InodeInUse(record))
        return false;
    const InodeView view{record};
    const std::uint16_t type = view.FileType();
    if (type != kModeRegular && type != kModeDirectory && type != kModeSymlink)
        return false;
    // An empty regular file maps no block yet is still a file; i_dir_acl serves as the size's high
    // word here, so both words must be zero.
    return MapsAnyBlock(record, kinds) ||
           (type == kModeRegular && view.i_size() == 0 && view.i_dir_acl() == 0);
}

InodeTableBlocks::InodeTableBlocks(const Ext2Volume& volume)
    : m_inodeSize(volume.sb.InodeSize()), m_blockSize(volume.BlockSize()),
      m_inodesPerGroup(volume.sb.s_inodes_per_group), m_inodesCount(volume.sb.s_inodes_count) {
    // Leaves both lists empty, so FirstInodeOf and PlaceOf find nothing on such a volume.
    if (m_inodeSize == 0 || m_blockSize < m_inodeSize || !volume.HasDescriptorTable())
        return;
    m_perBlock = m_blockSize / m_inodeSize;
    const std::uint64_t tableBlocks =
        CeilDiv(std::uint64_t{m_inodesPerGroup} * m_inodeSize, m_blockSize);
    for (std::uint32_t g = 0; g < volume.groupCount; ++g) {
        const std::uint64_t start = volume.Group(g).bg_inode_table;
        // Kept by group, even for tables outside the volume, so PlaceOf can index it by group
        // number.
        m_groupTables.push_back(start);
        if (start != 0 && start < volume.sb.s_blocks_count)
            m_tables.push_back({start, tableBlocks, g * m_inodesPerGroup + 1});
    }
    // Sorted by start so FirstInodeOf can search them by binary search.
    std::sort(m_tables.begin(), m_tables.end(),
              [](const Table& a, const Table& b) { return a.start < b.start; });
}

InodeNo InodeTableBlocks::FirstInodeOf(std::uint64_t block) const {
    auto it = std::upper_bound(m_tables.begin(), m_tables.end(), block,
                               [](std::uint64_t b, const Table& t) { return b < t.start; });
    // The block lies before the first table.
    if (it == m_tables.begin())
        return 0;
    --it;
    if (block >= it->start + it->blocks)
        return 0;
    // E.g. a table starting at block 100 whose first inode is 8193, 16 records a block: block 102
    // holds inodes from 8193 + 2 * 16 = 8225.
    return static_cast<InodeNo>(it->firstInode + (block - it->start) * m_perBlock);
}

std::optional<std::pair<std::uint64_t, std::size_t>> InodeTableBlocks::PlaceOf(InodeNo n) const {
    if (n == 0 || n > m_inodesCount || m_inodesPerGroup == 0)
        return std::nullopt;
    const std::uint32_t group = (n - 1) / m_inodesPerGroup;
    if (group >= m_groupTables.size() || m_groupTables[group] == 0)
        return std::nullopt;
    // E.g. inode 300 with 256 per group and 256-byte records in 4096-byte blocks: group 1, index
    // 43, byte 11008, so block start + 2, offset 2816.
    const std::uint64_t byte = std::uint64_t{(n - 1) % m_inodesPerGroup} * m_inodeSize;
    return std::pair{m_groupTables[group] + byte / m_blockSize,
                     static_cast<std::size_t>(byte % m_blockSize)};
}

JournalInodes JournalInodes::Find(VolumeReader& reader, const JournalIndex& index,
                                  const std::function<bool(InodeNo)>& known, StopControl* stop) {
    JournalInodes result;
    const Ext2Volume& volume = reader.Volume();
    const InodeTableBlocks tables(volume);
    VersionMaps maps(reader);
    const InodeNo firstOrdinary = FirstOrdinaryInode(volume.sb);
    const std::uint32_t inodeSize = volume.sb.InodeSize();
    std::vector<std::uint8_t> current(volume.BlockSize()), copy(volume.BlockSize());
    for (const std::uint64_t block : index.Blocks()) {
        if (stop != nullptr && stop->ShouldStop())
            break;
        const InodeNo first = tables.FirstInodeOf(block);
        if (first == 0)
            continue;
        // Cleared before each read so an unreadable block reads as all zeros, leaving no inode in
        // use.
        std::fill(current.begin(), current.end(), std::uint8_t{0});
        reader.ReadBlock(static_cast<BlockNo>(block), current);
        std::vector<Slot> slots;
        for (std::uint32_t k = 0; k < tables.PerBlock(); ++k) {
            const InodeNo n = first + k;
            if (n > volume.sb.s_inodes_count)
                break;
            const std::size_t offset = std::size_t{k} * inodeSize;
            const InodeRecord now = RecordAt(current, offset);
            // Reserved inodes are passed over, but the loop keeps its count so offsets stay
            // aligned with inode numbers.
            if (n < firstOrdinary)
                continue;
            if (InodeInUse(now))
                slots.push_back({n, offset, true, InodeView{now}.i_generation()});
            else if (!known(n))
                slots.push_back({n, offset, false, 0});
        }
        // A slot is removed once a copy gives it a version, so each inode takes the first sound
        // copy in the order CopiesOf gives them; the loop ends when none are left.
        for (const JournalCopy& c : index.CopiesOf(block)) {
            if (slots.empty())
                break;
            index.ReadCopy(reader, c, copy);
            std::erase_if(slots, [&](const Slot& slot) {
                JournalInode found{slot.inode, RecordAt(copy, slot.offset), c.age};
                found.reused = slot.inUse;
                if (!slot.Takes(found.record, MapKindsOf(volume.sb)) || !maps.Check(found, stop))
                    return false; // an older copy may still hold a sound version
                result.m_found.emplace(found.inode, found);
                return true;
            });
        }
    }
    // The work counted over every distinct map judged during this search.
    result.m_work = maps.Work();
    return result;
}

bool VersionMaps::Check(JournalInode& found, StopControl* stop) {
    auto [it, fresh] = m_judged.try_emplace(MapFieldsOf(found.record));
    if (fresh) {
        // Judged only on the first sight of these fields; later versions with the same map reuse
        // the counts and the verdict.
        it->second = m_bitmaps.CountInUse(found.record, stop);
        ++m_work.versions;
        m_work.steps += it->second.steps;
    }
    found.dataBlocks = it->second.dataBlocks;
    found.blocksInUse = it->second.inUse;
    return it->second.sound;
}

JournalVersionFinder::JournalVersionFinder(VolumeReader& reader, StopControl* stop)
    : m_reader(reader), m_index(JournalIndex::Read(reader, stop)), m_tables(reader.Volume()),
      m_maps(reader), m_copy(reader.Volume().BlockSize()) {}

std::optional<JournalInode> JournalVersionFinder::Find(InodeNo inode, std::uint32_t ctime,
                                                       std::uint32_t mtime,
                                                       std::vector<std::uint8_t>* body) {
    const auto place = m_tables.PlaceOf(inode);
    if (!place)
        return std::nullopt;
    const InodeRecord now = m_reader.ReadInode(inode).record;
    // The current record decides whether the inode is in use and which generation a copy must
    // differ from.
    const Slot slot{inode, place->second, InodeInUse(now), InodeView{now}.i_generation()};
    for (const JournalCopy& c : m_index.CopiesOf(place->first)) {
        m_index.ReadCopy(m_reader, c, m_copy);
        JournalInode found{inode, RecordAt(m_copy, place->second), c.age};
        found.reused = slot.inUse;
        const InodeView view{found.record};
        // Only a copy with the given ctime and mtime is taken, then the same rules as the
        // block-wide search apply.
        if (view.i_ctime() == ctime && view.i_mtime() == mtime &&
            slot.Takes(found.record, MapKindsOf(m_reader.Volume().sb)) &&
            m_maps.Check(found, nullptr)) {
            if (body != nullptr)
                *body = BodyAt(m_copy, place->second, m_reader.Volume().sb.InodeSize());
            return found;
        }
    }
    return std::nullopt;
}

const JournalInode* JournalInodes::Of(InodeNo inode) const {
    const auto it = m_found.find(inode);
    // Points into m_found; valid while this object lives and m_found is unchanged.
    return it == m_found.end() ? nullptr : &it->second;
}

} // namespace twl
