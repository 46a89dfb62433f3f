#pragma once

// A drive's numbers and link as the wizard's details list shows them, made from what the
// inventory knows of it. The captions and the item label are the front end's.

#include "platform/DriveInventory.h"

#include <cstdint>
#include <string>

namespace twl {

struct DriveRecord {
    std::string interfaceType;
    std::string firmware;
    std::string totalSectors;
    std::string totalCylinders; // "" when the legacy geometry is unknown
    std::string totalHeads;
    std::string size; // the byte count in decimal
    std::string serialNumber;
    bool ideIcon = false; // an ATA/IDE disk, drawn with its own icon
};

// The record of a physical drive.
DriveRecord MakeDriveRecord(const DriveInfo& drive);

} // namespace twl
