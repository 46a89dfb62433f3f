#pragma once

// The scan information file (.ds1), section by section: head sector, source block, volume
// list block, selected volume sector, superblock copy, group descriptor block, and the tree
// of 41-byte node records. Every section but the tree occupies whole 512-byte sectors.

#include "core/ByteCodec.h"
#include "core/Types.h"
#include "ext2/Catalog.h"
#include "ext2/Ext2Volume.h"
#include "volumes/VolumeLists.h"

#include <array>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace twl {

inline constexpr std::string_view kScanInfoSignature = "TW-Linux 2006 Tarnwell scan information.";
inline constexpr std::size_t kSourceBlockSize = 1536;
inline constexpr std::size_t kPathFieldSize = 260; // at most 259 characters and a NUL
inline constexpr std::size_t kNodeRecordSize = 41;

using Bytes = std::vector<std::uint8_t>;

// Sectors needed for `bytes` bytes, and those bytes rounded up to them.
inline std::size_t SectorsFor(std::size_t bytes) {
    return (bytes + 511) / 512;
}

Bytes EncodeHeadSector();
// Whether a head sector is accepted: either magic byte right, and the NUL-terminated text at
// offset 4 (looked for only inside the sector) exactly the signature.
bool IsValidHeadSector(ConstBytes sector);

struct SourceBlock {
    DriveId driveId = 0;
    ByteCount sourceSize = 0;
    SectorNo fingerprintSector = 0;
    std::string imageFolder; // image sources only
    std::string imageName;
    std::array<std::uint8_t, kSectorSize> fingerprint{};
};
Bytes EncodeSourceBlock(const SourceBlock& block); // names must fit their fields
SourceBlock DecodeSourceBlock(ConstBytes block);   // block.size() >= 1536

// The volume list block: the partition list as kind 0, the found-volume list as kind 1, or
// (neither list exists) an empty block of kind 0.
Bytes EncodeVolumeListBlock(const VolumeLists& lists);
struct VolumeListHead {
    std::uint32_t sectors = 0;
    std::uint32_t count = 0;
    std::uint8_t kind = 0;
};
VolumeListHead DecodeVolumeListHead(ConstBytes sector);
// Rebuilds the list a whole block holds (kind 0 or 1 with records); other blocks give none.
VolumeLists DecodeVolumeListBlock(ConstBytes block, const VolumeListHead& head);

Bytes EncodeSelectedVolumeSector(const SelectedVolumeRecord& record);
SelectedVolumeRecord DecodeSelectedVolumeSector(ConstBytes sector);

// The group descriptor block: length in sectors, L = group count x 32, then the table.
Bytes EncodeDescriptorBlock(const Ext2Volume& volume);
struct DescriptorBlockHead {
    std::uint32_t sectors = 0;
    std::uint32_t tableBytes = 0;
};
DescriptorBlockHead DecodeDescriptorBlockHead(ConstBytes sector);

// The 41-byte record of a node: links stored as 1 when present, the name slot as 0 (or its
// flags, see the .cpp), owners past 16 bits as kOverflowOwner.
std::array<std::uint8_t, kNodeRecordSize> EncodeNodeRecord(const CatalogNode& node);
// The node's fields; first_child and next_sibling come back as 1 when the record says there
// is a child list or a following sibling, 0 otherwise.
CatalogNode DecodeNodeRecord(ConstBytes record);

// After the tree come blocks that every reader before them passes over, since a reader stops
// once the tree's last run is read: an 8-byte tag, the u32 length of what follows it, and
// that many bytes. A reader skips a block whose tag it does not know.
inline constexpr std::size_t kTrailingBlockHead = 12;
struct TrailingBlockHead {
    std::string tag; // 8 bytes
    std::uint32_t length = 0;
};
TrailingBlockHead DecodeTrailingBlockHead(ConstBytes head); // head.size() >= 12

// The owners block: the 32-bit owners of the nodes whose owner or group does not fit the
// record's 16-bit fields. Each entry is 12 bytes: the node's place in the tree section
// (0 for the first node entry, in file order), its uid and its gid; the entries come in
// ascending order of place. Readers without it keep the records' 16-bit owners, in which such
// an owner is kOverflowOwner: an older program gives those items to nobody rather than to the
// unrelated owner their low 16 bits would name.
inline constexpr std::string_view kOwnersTag = "TWOWNERS";
inline constexpr std::uint16_t kOverflowOwner = 65534;
inline constexpr std::size_t kOwnersEntrySize = 12;
struct WideOwners {
    std::uint32_t place = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
};
// Whether a node's owners need the owners block.
inline bool HasWideOwners(const CatalogNode& node) {
    return node.uid > 0xFFFF || node.gid > 0xFFFF;
}
// The owners block of `owners` (none when it is empty; more than one only when one block's
// 32-bit length cannot hold them all).
Bytes EncodeOwnersBlock(const std::vector<WideOwners>& owners);
// The entries of an owners block's bytes (after its head), or nothing when they are not whole
// entries in ascending order of place, each of a node among the first `nodes`.
std::optional<std::vector<WideOwners>> DecodeOwnersBlock(ConstBytes payload, std::uint64_t nodes);

// "TW Linux Scan Information # Sat, 05-Dec-2026.ds1" for the local date of `when`, with
// "Sept" for September.
std::string DefaultScanInfoName(std::time_t when);

} // namespace twl
