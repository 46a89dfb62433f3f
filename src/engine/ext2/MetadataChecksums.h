#pragma once

// The checksums ext4 keeps with metadata_csum (CRC32C) or, on older volumes, gdt_csum (CRC16
// of the group descriptors), checked only to be told: a checksum that does not match marks
// damage to say, never a reason to refuse what the bytes hold.

#include "ext2/Ext2Volume.h"

#include <cstdint>
#include <string>

namespace twl {

// What the open volume's superblock and group descriptor checksums say, on a volume with
// metadata_csum or gdt_csum: "" when they match (or the volume keeps none), else a sentence
// naming the superblock and how many descriptors do not match, the first of them by group.
std::string ChecksumMismatchNote(const Ext2Volume& volume);

// Whether group g's descriptor in the loaded table matches its checksum: true on volumes that
// keep none and for a group the table does not hold whole.
bool DescriptorChecksumMatches(const Ext2Volume& volume, std::uint32_t group);

// On a metadata_csum volume, whether `body` (the whole record of inode n, the inode size
// long) matches the checksum it carries; false for a shorter body. True on other volumes.
bool InodeChecksumMatches(const Ext2Volume& volume, InodeNo n, ConstBytes body);

} // namespace twl
