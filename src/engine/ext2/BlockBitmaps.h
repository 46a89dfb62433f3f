#pragma once

// The block bitmaps of the open volume as they are now, read a group at a time as they are
// asked for: whether a block has been given out. Recovery asks it of a deleted file's
// blocks, which deletion freed: one in use again now belongs to another file.

#include "ext2/VolumeReader.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace twl {

class BlockBitmaps {
public:
    explicit BlockBitmaps(VolumeReader& reader) : m_reader(reader) {}

    // A group whose bitmap cannot be placed answers "free": nothing can be said against a
    // file there.
    bool InUse(std::uint64_t block);
    // Of the `count` blocks from `first`, how many are in use; blocks outside the volume
    // count as free. Looks at the bitmaps a byte at a time where it can.
    std::uint64_t InUseIn(std::uint64_t first, std::uint64_t count);

    // Of the data blocks of `record` below its size, how many are in use now. `sound` is
    // false, and the walk ends at the first step that shows it, when the map names a block
    // outside the volume or a map block twice, names more blocks than the volume has, or the
    // size is past what the map could reach. A run of blocks is one step: the walk's work
    // follows the map's entries, bounded by the volume, not the file's size.
    struct Count {
        std::uint64_t dataBlocks = 0;
        std::uint64_t inUse = 0;
        std::uint64_t steps = 0; // of the walk, looked at
        bool sound = true;
    };
    Count CountInUse(const InodeRecord& record, StopControl* stop);

private:
    std::uint64_t InUseInGroup(std::uint32_t group, std::uint64_t first, std::uint64_t count);
    const std::vector<std::uint8_t>& BitmapOf(std::uint32_t group);

    VolumeReader& m_reader;
    std::unordered_map<std::uint32_t, std::vector<std::uint8_t>> m_bitmaps;
};

} // namespace twl
