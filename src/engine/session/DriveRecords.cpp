/*
 * Turns an inventory DriveInfo into the display strings of a DriveRecord. The sector count comes
 * from the byte size, unknown geometry is left empty, and the IDE icon is chosen by the bus name.
 */
#include "session/DriveRecords.h"

namespace twl {
namespace {

std::string Number(const std::optional<std::uint64_t>& value) {
    return value ? std::to_string(*value) : std::string();
}

bool IsIde(const std::string& bus) {
    // Only these four exact spellings count, so a mixed-case name such as "Ide" gets the ordinary
    // icon.
    return bus == "ATA" || bus == "IDE" || bus == "ata" || bus == "ide";
}

} // namespace

DriveRecord MakeDriveRecord(const DriveInfo& drive) {
    DriveRecord record;
    record.interfaceType = drive.bus;
    record.firmware = drive.firmware;
    // Integer division drops a trailing partial sector.
    record.totalSectors = std::to_string(drive.sizeBytes / kSectorSize);
    record.totalCylinders = Number(drive.cylinders);
    record.totalHeads = Number(drive.heads);
    record.size = std::to_string(drive.sizeBytes);
    record.serialNumber = drive.serial;
    record.ideIcon = IsIde(drive.bus);
    return record;
}

} // namespace twl
