/*
 * Turns each section of the scan information file into bytes and back again. The head, source and
 * selected-volume sections have fixed sizes. The volume list and descriptor sections begin with a
 * little-endian header giving their length in sectors and are zero-padded to whole sectors. Node
 * records are a fixed 41 bytes: links shrink to present-or-absent flags, and owners wider than 16
 * bits are narrowed in the record while a tagged trailing owners block keeps them in full. Text is
 * looked for only inside its own field, so a field without a NUL gives just its own bytes.
 */
#include "scaninfo/ScanInfoFormat.h"

#include "core/DatedName.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace twl {
namespace {

// A node record's name slot holds flags only when it begins with these two bytes.
constexpr std::uint8_t kFlagsMark[2] = {'T', 'F'};

constexpr std::size_t kSignatureOffset = 4;

// An owner past 16 bits as the record's 16-bit field holds it: the owners block has it whole.
std::uint16_t Narrow(std::uint32_t owner) {
    // For example, uid 70000 is stored as kOverflowOwner (65534), while 65535 still fits and is
    // stored as it is.
    return owner > 0xFFFF ? kOverflowOwner : static_cast<std::uint16_t>(owner);
}

void PutText(MutableBytes out, std::size_t offset, std::string_view text) {
    // The caller must leave room: nothing here checks that the text fits inside `out`.
    std::copy(text.begin(), text.end(), out.begin() + static_cast<std::ptrdiff_t>(offset));
}

// The NUL-terminated text of a field, looked for only inside the field.
std::string FieldText(ConstBytes field) {
    // With no NUL inside the field, the whole field is taken as the text.
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    return std::string(field.begin(), end);
}

// A label as the reader takes it: up to its first NUL, zero after.
VolumeLabel UpToNul(const VolumeLabel& label) {
    VolumeLabel clean{};
    // Bytes after the first NUL are dropped, so stray bytes left behind in a label do not survive
    // a load.
    const auto end = std::find(label.begin(), label.end(), '\0');
    std::copy(label.begin(), end, clean.begin());
    return clean;
}

template <typename Entry>
void AppendRecords(Bytes& block, const std::vector<Entry>& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Each record is told whether another follows it: true for every record but the last.
        const auto record = entries[i].Encode(i + 1 < entries.size());
        block.insert(block.end(), record.begin(), record.end());
    }
}

} // namespace

Bytes EncodeHeadSector() {
    Bytes sector(kSectorSize, 0);
    sector[0] = 0x53;
    sector[1] = 0xEF;
    PutText(sector, kSignatureOffset, kScanInfoSignature);
    return sector;
}

bool IsValidHeadSector(ConstBytes sector) {
    // Anything shorter than a sector is refused before any byte is indexed.
    if (sector.size() < kSectorSize || (sector[0] != 0x53 && sector[1] != 0xEF))
        return false;
    return FieldText(sector.subspan(kSignatureOffset, kSectorSize - kSignatureOffset)) ==
           kScanInfoSignature;
}

Bytes EncodeSourceBlock(const SourceBlock& block) {
    Bytes bytes(kSourceBlockSize, 0);
    PutLe32(bytes, 0x000, block.driveId);
    // The 64-bit size is split into a low word at 0x004 and a high word at 0x008; the decoder
    // joins them again.
    PutLe32(bytes, 0x004, static_cast<std::uint32_t>(block.sourceSize));
    PutLe32(bytes, 0x008, static_cast<std::uint32_t>(block.sourceSize >> 32));
    PutLe32(bytes, 0x00C, static_cast<std::uint32_t>(block.fingerprintSector)); // below 2^32
    // Names are cut to 259 characters so the zero-filled field always ends in a NUL.
    PutText(bytes, 0x010, block.imageFolder.substr(0, kPathFieldSize - 1));
    PutText(bytes, 0x114, block.imageName.substr(0, kPathFieldSize - 1));
    std::copy(block.fingerprint.begin(), block.fingerprint.end(), bytes.begin() + 0x400);
    return bytes;
}

SourceBlock DecodeSourceBlock(ConstBytes bytes) {
    SourceBlock block;
    if (bytes.size() < kSourceBlockSize)
        return block;
    block.driveId = Le32(bytes, 0x000);
    block.sourceSize = Le32(bytes, 0x004) | (std::uint64_t{Le32(bytes, 0x008)} << 32);
    block.fingerprintSector = Le32(bytes, 0x00C);
    block.imageFolder = FieldText(bytes.subspan(0x010, kPathFieldSize));
    block.imageName = FieldText(bytes.subspan(0x114, kPathFieldSize));
    std::copy_n(bytes.begin() + 0x400, kSectorSize, block.fingerprint.begin());
    return block;
}

Bytes EncodeVolumeListBlock(const VolumeLists& lists) {
    // The first 9 bytes are left for the header (sector count, record count, kind), which is
    // written once the final size is known.
    Bytes block(9, 0);
    std::uint32_t count = 0;
    std::uint8_t kind = 0;
    if (!lists.partitions.entries.empty()) {
        AppendRecords(block, lists.partitions.entries);
        count = static_cast<std::uint32_t>(lists.partitions.entries.size());
    } else if (!lists.found.entries.empty()) {
        AppendRecords(block, lists.found.entries);
        count = static_cast<std::uint32_t>(lists.found.entries.size());
        kind = 1;
    }
    // For example, 9 + records totalling 600 bytes gives SectorsFor(600) = 2, so the block is
    // padded to 1024 bytes.
    const std::size_t sectors = SectorsFor(block.size());
    block.resize(sectors * kSectorSize, 0);
    PutLe32(block, 0, static_cast<std::uint32_t>(sectors));
    PutLe32(block, 4, count);
    PutLe8(block, 8, kind);
    return block;
}

VolumeListHead DecodeVolumeListHead(ConstBytes sector) {
    return {Le32(sector, 0), Le32(sector, 4), Le8(sector, 8)};
}

VolumeLists DecodeVolumeListBlock(ConstBytes block, const VolumeListHead& head) {
    VolumeLists lists;
    // An unknown kind gives a record size of 0, so the check below returns empty lists.
    const std::size_t size = head.kind == 0   ? PartitionEntry::kEncodedSize
                             : head.kind == 1 ? FoundVolumeEntry::kEncodedSize
                                              : 0;
    // Every record must lie inside the block after the 9-byte header, or nothing is rebuilt.
    if (size == 0 || !FitsIn(block.size(), 9, std::size_t{head.count} * size))
        return lists;
    for (std::size_t i = 0; i < head.count; ++i) {
        const ConstBytes record = block.subspan(9 + i * size, size);
        if (head.kind == 0) {
            PartitionEntry entry = PartitionEntry::Decode(record);
            entry.label = UpToNul(entry.label);
            lists.partitions.entries.push_back(entry);
        } else {
            FoundVolumeEntry entry = FoundVolumeEntry::Decode(record);
            entry.label = UpToNul(entry.label);
            lists.found.entries.push_back(entry);
        }
    }
    return lists;
}

Bytes EncodeSelectedVolumeSector(const SelectedVolumeRecord& record) {
    Bytes sector(kSectorSize, 0);
    // The first 10 bytes are copied as they are; the name that follows is copied only up to its
    // NUL, and the rest of the sector stays zero.
    std::copy_n(record.begin(), 10, sector.begin());
    // The name is copied up to its NUL.
    const auto name = record.begin() + 10;
    std::copy(name, std::find(name, record.end(), std::uint8_t{0}), sector.begin() + 10);
    return sector;
}

SelectedVolumeRecord DecodeSelectedVolumeSector(ConstBytes sector) {
    SelectedVolumeRecord record{};
    std::copy_n(sector.begin(), std::min(record.size(), sector.size()), record.begin());
    const auto name = record.begin() + 10;
    // Everything after the name's first NUL is zeroed, matching what the encoder writes.
    std::fill(std::find(name, record.end(), std::uint8_t{0}), record.end(), std::uint8_t{0});
    return record;
}

Bytes EncodeDescriptorBlock(const Ext2Volume& volume) {
    // For example, 10 groups with 32-byte descriptors give 320 table bytes; 16 + 320 = 336 fits in
    // 1 sector.
    const std::size_t tableBytes = std::size_t{volume.groupCount} * volume.layout.size;
    const std::size_t sectors = SectorsFor(16 + tableBytes);
    Bytes block(sectors * kSectorSize, 0);
    PutLe32(block, 0, static_cast<std::uint32_t>(sectors));
    PutLe32(block, 4, static_cast<std::uint32_t>(tableBytes));
    // Copies no more than the table actually holds; any shortfall stays zero.
    std::copy_n(volume.descriptorTable.begin(), std::min(tableBytes, volume.descriptorTable.size()),
                block.begin() + 16);
    return block;
}

DescriptorBlockHead DecodeDescriptorBlockHead(ConstBytes sector) {
    return {Le32(sector, 0), Le32(sector, 4)};
}

std::array<std::uint8_t, kNodeRecordSize> EncodeNodeRecord(const CatalogNode& node) {
    std::array<std::uint8_t, kNodeRecordSize> record{};
    // The name slot, which readers pass over, carries the node's flags behind a mark, so that
    // whatever another writer left there is not taken for flags. A node without flags keeps
    // the slot zero, as files always had it.
    if (node.flags != 0) {
        record[0] = kFlagsMark[0];
        record[1] = kFlagsMark[1];
        record[2] = node.flags;
    }
    PutLe8(record, 4, node.type);
    PutLe16(record, 5, node.mode);
    PutLe16(record, 7, Narrow(node.uid));
    PutLe16(record, 9, Narrow(node.gid));
    PutLe32(record, 11, node.ctime);
    PutLe32(record, 15, node.mtime);
    PutLe64(record, 19, node.size);
    PutLe32(record, 27, node.inode);
    PutLe8(record, 31, node.marked);
    PutLe8(record, 32, node.is_header);
    // Only whether a child list or a next sibling exists is stored; the reader rebuilds the links
    // from the order in which runs appear.
    PutLe32(record, 33, node.first_child != kNoNode ? 1 : 0);
    PutLe32(record, 37, node.next_sibling != kNoNode ? 1 : 0);
    return record;
}

CatalogNode DecodeNodeRecord(ConstBytes record) {
    CatalogNode node;
    if (record.size() < kNodeRecordSize)
        return node;
    // Flags are accepted only behind the mark with byte 3 zero and no unknown bits, so other bytes
    // in the slot leave `flags` at its default.
    if (record[0] == kFlagsMark[0] && record[1] == kFlagsMark[1] && record[3] == 0 &&
        (record[2] & ~kKnownNodeFlags) == 0)
        node.flags = record[2];
    node.type = Le8(record, 4);
    node.mode = Le16(record, 5);
    // Owners come back as 16 bits here; an owners block read later overwrites the wide ones.
    node.uid = Le16(record, 7);
    node.gid = Le16(record, 9);
    node.ctime = Le32(record, 11);
    node.mtime = Le32(record, 15);
    node.size = Le64(record, 19);
    node.inode = Le32(record, 27);
    node.marked = Le8(record, 31);
    node.is_header = Le8(record, 32);
    node.first_child = Le32(record, 33) != 0 ? 1 : 0;
    node.next_sibling = Le32(record, 37) != 0 ? 1 : 0;
    return node;
}

TrailingBlockHead DecodeTrailingBlockHead(ConstBytes head) {
    // Reads an 8-byte tag and then the u32 length at offset 8.
    return {std::string(head.begin(), head.begin() + 8), Le32(head, 8)};
}

Bytes EncodeOwnersBlock(const std::vector<WideOwners>& owners) {
    // As many blocks as the 32-bit length needs (one, but for a catalogue of hundreds of
    // millions of such nodes).
    constexpr std::size_t kMostPerBlock = 0xFFFFFFFF / kOwnersEntrySize;
    Bytes bytes;
    for (std::size_t done = 0; done < owners.size();) {
        const std::size_t count = std::min(kMostPerBlock, owners.size() - done);
        std::size_t at = bytes.size();
        // Each block is a 12-byte head plus its entries: 2 owners give 12 + 24 = 36 bytes with
        // length 24. An empty list produces no block at all.
        bytes.resize(at + kTrailingBlockHead + count * kOwnersEntrySize, 0);
        PutText(bytes, at, kOwnersTag);
        PutLe32(bytes, at + 8, static_cast<std::uint32_t>(count * kOwnersEntrySize));
        at += kTrailingBlockHead;
        for (const WideOwners& entry : std::span(owners).subspan(done, count)) {
            PutLe32(bytes, at, entry.place);
            PutLe32(bytes, at + 4, entry.uid);
            PutLe32(bytes, at + 8, entry.gid);
            at += kOwnersEntrySize;
        }
        done += count;
    }
    return bytes;
}

std::optional<std::vector<WideOwners>> DecodeOwnersBlock(ConstBytes payload, std::uint64_t nodes) {
    // An empty payload passes and gives an empty list, not nullopt.
    if (payload.size() % kOwnersEntrySize != 0)
        return std::nullopt;
    std::vector<WideOwners> owners;
    owners.reserve(payload.size() / kOwnersEntrySize);
    for (std::size_t at = 0; at < payload.size(); at += kOwnersEntrySize) {
        const WideOwners entry{Le32(payload, at), Le32(payload, at + 4), Le32(payload, at + 8)};
        // Places must be below `nodes` and strictly rising, so a repeated or backward place
        // rejects the whole block.
        if (entry.place >= nodes || (!owners.empty() && entry.place <= owners.back().place))
            return std::nullopt;
        owners.push_back(entry);
    }
    return owners;
}

std::string DefaultScanInfoName(std::time_t when) {
    // The date comes from `when` through DatedFileName, with September written as "Sept".
    return DatedFileName("TW Linux Scan Information", "ds1", SeptemberStyle::kSept, when);
}

} // namespace twl
