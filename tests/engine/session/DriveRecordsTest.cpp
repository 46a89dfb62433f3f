// What the wizard's details list shows of a drive's numbers: each known one in decimal, the
// legacy geometry left blank where the disk could not be asked for it.

#include "session/DriveRecords.h"

#include <gtest/gtest.h>

namespace twl {
namespace {

TEST(DriveRecords, KnownFieldsAreGivenAndUnknownOnesLeftBlank) {
    DriveInfo drive;
    drive.bus = "ATA";
    drive.firmware = "2B6Q";
    drive.serial = "S3Z1NB0K";
    drive.sizeBytes = 1024209543168;
    drive.heads = 255;
    drive.sectorsPerTrack = 63;
    drive.cylinders = 124519;
    const DriveRecord record = MakeDriveRecord(drive);
    EXPECT_TRUE(record.ideIcon);
    EXPECT_EQ(record.interfaceType, "ATA");
    EXPECT_EQ(record.firmware, "2B6Q");
    EXPECT_EQ(record.serialNumber, "S3Z1NB0K");
    EXPECT_EQ(record.totalSectors, "2000409264");
    EXPECT_EQ(record.totalCylinders, "124519");
    EXPECT_EQ(record.totalHeads, "255");
    EXPECT_EQ(record.size, "1024209543168");

    drive = {};
    drive.bus = "USB";
    drive.sizeBytes = 1000; // not a whole number of sectors
    const DriveRecord bare = MakeDriveRecord(drive);
    EXPECT_FALSE(bare.ideIcon);
    EXPECT_EQ(bare.totalSectors, "1");
    EXPECT_EQ(bare.totalCylinders, "");
    EXPECT_EQ(bare.totalHeads, "");
    EXPECT_EQ(bare.size, "1000");
}

} // namespace
} // namespace twl
