/*
 * Tests the drive inventory against a machine built from files: each fixture makes a fresh
 * temporary folder in SetUp, writes a fake sys/block tree, udev database and mount table there,
 * and points InventoryRoots at them, with real "/dev" as the second root. ScanSysfsDrives,
 * DrivesFromList and LoadDriveInventory are then compared as text, one line per drive, so any
 * field that differs shows up in the diff. Tests that need the fake machine call BuildSysfs first,
 * and some add to it afterwards. TearDown removes the whole folder.
 */
#include "platform/DriveInventory.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace twl {
namespace {

namespace fs = std::filesystem;

// One line per drive with every field, so a mismatch shows which drive and field differ.
std::vector<std::string> Lines(const std::vector<DriveInfo>& drives) {
    // Renders every DriveInfo field into one string so that EXPECT_EQ on two vectors names the
    // drive and field that differ.
    std::vector<std::string> lines;
    for (const auto& d : drives) {
        std::ostringstream line;
        line << d.devicePath << " model=[" << d.model << "] serial=[" << d.serial << "] fw=["
             << d.firmware << "] bus=[" << d.bus << "] removable=" << d.removable
             << " bytes=" << d.sizeBytes << " sectors=" << d.sectors << " media=[" << d.mediaType
             << "] mounts=[";
        // The separator is chosen by comparing addresses with back(), so equal mount point strings
        // still get their commas, and an empty list prints as "[]".
        for (const auto& point : d.mountPoints)
            line << point << (&point == &d.mountPoints.back() ? "" : ",");
        line << "]";
        lines.push_back(line.str());
    }
    return lines;
}

class DriveInventoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX of the buffer in place, so the string's own data() is
        // passed; a failed ASSERT here ends the test before it runs.
        std::string pattern = (fs::temp_directory_path() / "twl-drives-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        // The roots are, in order, sys/block, /dev, the udev folder and the mount table file; each
        // test sees only what it writes under m_root.
        m_roots = {(m_root / "sys/block").string(), "/dev", (m_root / "udev").string(),
                   (m_root / "mounts").string()};
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code form keeps TearDown from throwing when the folder is already gone.
        fs::remove_all(m_root, ec);
    }

    void Write(const fs::path& relative, const std::string& content) {
        // Parent folders are made first, so any nested relative path can be written in one call;
        // binary mode writes the content byte for byte.
        fs::create_directories((m_root / relative).parent_path());
        std::ofstream(m_root / relative, std::ios::binary) << content;
    }

    // A disk folder with a "device" folder, as the kernel makes for real hardware.
    void AddDisk(const std::string& name) {
        // The "device" folder is what marks an entry as hardware: sdd below and sdx in the link
        // test have none and are left out.
        fs::create_directories(m_root / "sys/block" / name / "device");
    }

    // The fake machine: SATA, USB, NVMe, virtio and MMC disks among virtual devices.
    void BuildSysfs() {
        AddDisk("sda");
        // Sizes are counted in 512-byte sectors: 2000409264 × 512 = 1024209543168 bytes, as the
        // expected sda line shows.
        Write("sys/block/sda/size", "2000409264\n");
        Write("sys/block/sda/removable", "0\n");
        Write("sys/block/sda/dev", "8:0\n");
        Write("sys/block/sda/device/model", "  Samsung SSD  \n");
        Write("sys/block/sda/device/vendor", "ATA     \n");
        // A folder with a "partition" file is taken as a partition of the disk, and its mounts
        // count toward the disk's mount points.
        Write("sys/block/sda/sda1/partition", "1\n");
        Write("sys/block/sda/sda2/partition", "2\n");
        // The disk's partitions are mounted, one at a place whose name holds a blank.
        Write("mounts", "proc /proc proc rw 0 0\n"
                        "/dev/sda1 / ext4 rw 0 0\n"
                        "/dev/sdb /media/usb\\040stick vfat rw 0 0\n"
                        "/dev/sda2 /home ext4 rw 0 0\n"
                        "/dev/sdaa1 /elsewhere ext4 rw 0 0\n");
        // rev is read as the firmware, and the blanks around the serial are trimmed to S3Z1NB0K.
        Write("sys/block/sda/device/rev", "2B6Q\n");
        Write("sys/block/sda/device/serial", " S3Z1NB0K \n");
        // The kernel's serial wins over udev's; udev still gives the bus.
        Write("udev/b8:0", "E:ID_SERIAL_SHORT=FROM_UDEV\nE:ID_BUS=ata\n");

        // The udev file is found by the disk's dev numbers, "b" followed by 8:16, not by its name.
        AddDisk("sdb");
        Write("sys/block/sdb/size", "15633408\n");
        Write("sys/block/sdb/removable", "1\n");
        Write("sys/block/sdb/dev", "8:16\n");
        Write("sys/block/sdb/device/model", "Flash Drive     \n");
        // sdb has no kernel serial, so ID_SERIAL_SHORT (ABC123) is used; removable 1 makes its
        // media "Removable media", and ID_BUS usb becomes bus USB.
        Write("udev/b8:16", "S:disk/by-id/usb-Maker_Flash_ABC123-0:0\n"
                            "E:ID_SERIAL=Maker_Flash_ABC123-0:0\n"
                            "E:ID_SERIAL_SHORT=ABC123\n"
                            "E:ID_BUS=usb\n");

        // Behind a USB bridge with no bus in udev: the link gives the bus, ID_SERIAL the serial.
        const fs::path usbDevice =
            m_root / "sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/6:0:0:0";
        fs::create_directories(usbDevice);
        fs::create_directories(m_root / "sys/block/sdc");
        fs::create_directory_symlink("../../devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/"
                                     "host6/6:0:0:0",
                                     m_root / "sys/block/sdc/device");
        // sdc's unreadable size keeps it out of the expected list even though its link leads to
        // USB hardware.
        Write("sys/block/sdc/size", "not a number\n"); // unknown size: nothing to read
        Write("sys/block/sdc/dev", "8:32\n");
        Write("udev/b8:32", "E:ID_SERIAL=Bridge_0001\nE:ID_VENDOR=Bridge\n");

        AddDisk("sdz");
        // sdaa checks both the order (sdz before sdaa) and that the mount of /dev/sdaa1 is not
        // credited to sda.
        AddDisk("sdaa");
        Write("sys/block/sdz/size", "2048\n");
        Write("sys/block/sdaa/size", "2048\n");

        // Two names differing only in a number check the natural order: nvme2n1 comes before
        // nvme10n1; each has 1000215216 × 512 = 512110190592 bytes.
        for (const std::string name : {"nvme10n1", "nvme2n1"}) {
            AddDisk(name);
            Write("sys/block/" + name + "/size", "1000215216\n");
            Write("sys/block/" + name + "/device/model", "NVMe Disk " + name + "\n");
            Write("sys/block/" + name + "/device/firmware_rev", "3B2QGXA7\n");
            Write("sys/block/" + name + "/device/serial", "SN-" + name + "\n");
        }

        AddDisk("vda");
        // vda's serial sits in the disk's own folder rather than under device/, and it is still
        // read; 8 sectors make 4096 bytes.
        Write("sys/block/vda/serial", "virtio-serial\n");
        Write("sys/block/vda/size", "8\n");
        AddDisk("mmcblk0");
        // 62333952 × 512 = 31914983424 bytes; the mmcblk name gives bus MMC and the memory card
        // kind.
        Write("sys/block/mmcblk0/size", "62333952\n");
        AddDisk("sr0"); // an optical drive without a disc: size 0
        // A size of 0 keeps sr0 out of the list.
        Write("sys/block/sr0/size", "0\n");

        // Virtual devices, each with a "device" entry and a size so only the name filter
        // removes them.
        for (const std::string name : {"ram0", "zram0", "dm-0", "md127"}) {
            // ram0, zram0, dm-0 and md127 pass the "device" and size checks, so their absence from
            // the result is due to the name filter.
            AddDisk(name);
            Write("sys/block/" + name + "/size", "2048\n");
        }
        // A loop device counts when a file is behind it.
        for (const std::string name : {"loop0", "loop1"})
            Write("sys/block/" + name + "/size", "4096\n");
        Write("sys/block/loop0/loop/backing_file", "/images/disk.img\n");
        // A folder without a device entry is not hardware, whatever its name.
        fs::create_directories(m_root / "sys/block/sdd");
        // Besides having no device folder, sdd has a readable size, so only the missing "device"
        // folder keeps it out.
        Write("sys/block/sdd/size", "2048\n");
        // A stray file is no disk either.
        Write("sys/block/sde", "");
    }

    fs::path m_root;
    InventoryRoots m_roots;
};

TEST_F(DriveInventoryTest, ScanListsRealDisksInNaturalOrderWithTheirDetails) {
    BuildSysfs();
    const std::vector<std::string> expected = {
        "/dev/loop0 model=[] serial=[] fw=[] bus=[Loop] removable=0 bytes=2097152 sectors=4096 "
        "media=[Loop device backed by /images/disk.img] mounts=[]",
        "/dev/mmcblk0 model=[] serial=[] fw=[] bus=[MMC] removable=0 bytes=31914983424 "
        "sectors=62333952 media=[Fixed hard disk media] mounts=[]",
        "/dev/nvme2n1 model=[NVMe Disk nvme2n1] serial=[SN-nvme2n1] fw=[3B2QGXA7] bus=[NVMe] "
        "removable=0 bytes=512110190592 sectors=1000215216 "
        "media=[Fixed hard disk media: NVMe Disk nvme2n1] mounts=[]",
        "/dev/nvme10n1 model=[NVMe Disk nvme10n1] serial=[SN-nvme10n1] fw=[3B2QGXA7] bus=[NVMe] "
        "removable=0 bytes=512110190592 sectors=1000215216 "
        "media=[Fixed hard disk media: NVMe Disk nvme10n1] mounts=[]",
        "/dev/sda model=[Samsung SSD] serial=[S3Z1NB0K] fw=[2B6Q] bus=[ATA] removable=0 "
        "bytes=1024209543168 sectors=2000409264 media=[Fixed hard disk media: ATA Samsung SSD] "
        "mounts=[/,/home]",
        "/dev/sdb model=[Flash Drive] serial=[ABC123] fw=[] bus=[USB] removable=1 "
        "bytes=8004304896 sectors=15633408 media=[Removable media: Flash Drive] "
        "mounts=[/media/usb stick]",
        "/dev/sdz model=[] serial=[] fw=[] bus=[] removable=0 bytes=1048576 sectors=2048 "
        "media=[Fixed hard disk media] mounts=[]",
        "/dev/sdaa model=[] serial=[] fw=[] bus=[] removable=0 bytes=1048576 sectors=2048 "
        "media=[Fixed hard disk media] mounts=[]",
        "/dev/vda model=[] serial=[virtio-serial] fw=[] bus=[virtio] removable=0 bytes=4096 "
        "sectors=8 media=[Fixed hard disk media] mounts=[]",
    };
    // Nine drives are expected: loop0, mmcblk0, both NVMe disks, sda, sdb, sdz, sdaa and vda.
    EXPECT_EQ(Lines(ScanSysfsDrives(m_roots)), expected);
}

TEST_F(DriveInventoryTest, ScanOfAMissingOrEmptyFolderIsEmpty) {
    // Before anything is written the sys/block folder does not exist at all; both cases give an
    // empty list rather than an error.
    EXPECT_TRUE(ScanSysfsDrives(m_roots).empty());
    fs::create_directories(m_roots.sysBlock);
    EXPECT_TRUE(ScanSysfsDrives(m_roots).empty());
}

TEST_F(DriveInventoryTest, ListMakesOneDrivePerImageInOrder) {
    // 1000 bytes gives sectors=1 in the expected line, so a partial last sector is not counted.
    Write("a.img", std::string(4096, 'x'));
    Write("b.img", std::string(1000, 'y')); // not a whole number of sectors
    const std::string a = (m_root / "a.img").string();
    const std::string b = (m_root / "b.img").string();
    const std::string missing = (m_root / "missing.img").string();

    const std::vector<std::string> expected = {
        b +
            " model=[Image file] serial=[] fw=[] bus=[] removable=0 bytes=1000 sectors=1 "
            "media=[Image file " +
            b + "] mounts=[]",
        a +
            " model=[Image file] serial=[] fw=[] bus=[] removable=0 bytes=4096 sectors=8 "
            "media=[Image file " +
            a + "] mounts=[]",
        missing +
            " model=[Image file] serial=[] fw=[] bus=[] removable=0 bytes=0 sectors=0 media=[Image "
            "file " +
            missing + "] mounts=[]",
    };
    // The list is split on colons; empty entries are skipped, the given order is kept, and a
    // missing file still yields a drive with zero size.
    EXPECT_EQ(Lines(DrivesFromList(":" + b + "::" + a + ":" + missing + ":")), expected);
    EXPECT_TRUE(DrivesFromList("").empty());
    EXPECT_TRUE(DrivesFromList(":::").empty());
}

TEST_F(DriveInventoryTest, LoadPrefersTheListWheneverItIsSet) {
    BuildSysfs();
    Write("disk.img", std::string(512, '\0'));
    const std::string image = (m_root / "disk.img").string();

    // A set value wins even when it is empty: an empty string gives no drives rather than falling
    // back to the scan, while nullopt scans sysfs.
    EXPECT_EQ(Lines(LoadDriveInventory(image, m_roots)), Lines(DrivesFromList(image)));
    EXPECT_TRUE(LoadDriveInventory(std::string(), m_roots).empty());
    const auto fromSysfs = LoadDriveInventory(std::nullopt, m_roots);
    EXPECT_EQ(fromSysfs.size(), 9u);
    EXPECT_EQ(Lines(fromSysfs), Lines(ScanSysfsDrives(m_roots)));
}

TEST_F(DriveInventoryTest, ScanTellsEachDisksKindAndItsPartitionsWithTheirMountPoints) {
    BuildSysfs();
    // sda2's values are written before sda1's, yet the expected line lists sda1 first.
    Write("sys/block/sda/sda2/start", "1050624\n");
    Write("sys/block/sda/sda2/size", "2097152\n");
    Write("sys/block/sda/sda1/start", "2048\n");
    Write("sys/block/sda/sda1/size", "1048576\n");
    // A partition whose start is not a number is not listed; nor is a folder without a
    // "partition" file (the disk's queue, holders, ...).
    Write("sys/block/sda/sda3/partition", "3\n");
    // "12x" is not wholly a number, so sda3 is dropped even though it has a "partition" file.
    Write("sys/block/sda/sda3/start", "12x\n");
    // queue has a start file but no "partition" file, so it is not taken as a partition.
    Write("sys/block/sda/queue/start", "4096\n");
    std::vector<std::string> lines;
    for (const DriveInfo& drive : ScanSysfsDrives(m_roots)) {
        std::string line = drive.devicePath + " kind=" + std::to_string(int(drive.kind));
        for (const PartitionInfo& part : drive.partitions) {
            line += " " + part.devicePath + "@" + std::to_string(part.start) + "+" +
                    std::to_string(part.sectors) + "[";
            for (const std::string& point : part.mountPoints)
                line += point + ";";
            line += "]";
        }
        lines.push_back(line);
    }
    const auto kind = [](DriveKind k) { return " kind=" + std::to_string(int(k)); };
    const std::vector<std::string> expected = {
        "/dev/loop0" + kind(DriveKind::kLoop),
        "/dev/mmcblk0" + kind(DriveKind::kMemoryCard),
        "/dev/nvme2n1" + kind(DriveKind::kNvme),
        "/dev/nvme10n1" + kind(DriveKind::kNvme),
        "/dev/sda" + kind(DriveKind::kHardDisk) +
            " /dev/sda1@2048+1048576[/;] /dev/sda2@1050624+2097152[/home;]",
        "/dev/sdb" + kind(DriveKind::kUsb),
        "/dev/sdz" + kind(DriveKind::kHardDisk),
        "/dev/sdaa" + kind(DriveKind::kHardDisk),
        "/dev/vda" + kind(DriveKind::kVirtual),
    };
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(DrivesFromList("/images/a.img").front().kind, DriveKind::kImageFile);

    // Index 0 is loop0 and index 4 is sda, following the natural order checked above.
    EXPECT_EQ(ScanSysfsDrives(m_roots)[0].backingFile, "/images/disk.img");
    const DriveInfo sda = ScanSysfsDrives(m_roots)[4];
    ASSERT_NE(PartitionAt(sda, 1050624), nullptr);
    EXPECT_EQ(PartitionAt(sda, 1050624)->devicePath, "/dev/sda2");
    // Sector 2049 lies inside sda1 (start 2048, 1048576 sectors) yet gives null, so PartitionAt
    // matches a partition's start sector only.
    EXPECT_EQ(PartitionAt(sda, 2049), nullptr);
}

// The mount table is read as hostile text: what lies past its first 16 MiB (behind one endless
// line, say) is not read.
TEST_F(DriveInventoryTest, AMountTableIsReadOnlyUpToItsBound) {
    BuildSysfs();
    // 17 << 20 is 17 MiB of 'x' with no newline, so the sda1 line begins past the 16 MiB bound and
    // is never seen.
    Write("mounts", std::string(17 << 20, 'x') + "\n/dev/sda1 / ext4 rw 0 0\n");
    const std::vector<DriveInfo> drives = ScanSysfsDrives(m_roots);
    ASSERT_EQ(drives.size(), 9u);
    EXPECT_EQ(drives[4].devicePath, "/dev/sda");
    EXPECT_TRUE(drives[4].mountPoints.empty());
    // The same line within the bound is found, so the empty result above comes from the bound and
    // not from the line itself.
    Write("mounts", "/dev/sda1 / ext4 rw 0 0\n");
    EXPECT_EQ(ScanSysfsDrives(m_roots)[4].mountPoints, std::vector<std::string>{"/"});
}

TEST(DriveMaker, NamesTheMakerOnlyWhereTheVendorIsOne) {
    // Each case is vendor, model and the shown text: a placeholder vendor or a hex id is dropped,
    // a vendor the model already starts with is not repeated, and a vendor is shown alone when
    // there is no model.
    const std::array<std::array<const char*, 3>, 6> cases = {{
        {"ATA", "Samsung SSD 870", "Samsung SSD 870"}, // the link's placeholder
        {"0x1af4", "", ""},                            // virtio's PCI vendor id
        {"SanDisk", "Ultra", "SanDisk Ultra"},
        {"WDC", "WDC WD10EZEX", "WDC WD10EZEX"}, // the model names the maker already
        {"Generic", "", "Generic"},
        {"", "Flash Drive", "Flash Drive"},
    }};
    for (const auto& [vendor, model, shown] : cases) {
        DriveInfo drive;
        drive.vendor = vendor;
        drive.model = model;
        EXPECT_EQ(MakerAndModel(drive), shown) << vendor << "/" << model;
    }
}

// The kernel's own shape: each /sys/block entry is a link into /sys/devices, and a disk's
// "device" is a link up to its hardware; a virtual device's folder has no "device" at all.
TEST_F(DriveInventoryTest, ScanFollowsTheKernelsLinksIntoTheDeviceTree) {
    // Models a SATA disk whose sys/block entry links to a folder deep in the device tree; its
    // model file sits on the hardware folder, two levels above block/sda.
    const std::string hardware = "devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0";
    fs::create_directories(m_root / "sys" / hardware / "block/sda");
    Write("sys/" + hardware + "/block/sda/size", "4096\n");
    Write("sys/" + hardware + "/model", "Link Disk\n");
    // "../.." from block/sda/device leads back to the hardware folder, so the model is read
    // through the link as "Link Disk".
    fs::create_directory_symlink("../..", m_root / "sys" / hardware / "block/sda/device");
    fs::create_directories(m_root / "sys/devices/virtual/block/loop7");
    // loop7 is virtual and has no backing file, so it is not expected in the result.
    Write("sys/devices/virtual/block/loop7/size", "8\n");
    fs::create_directories(m_root / "sys/block");
    fs::create_directory_symlink("../" + hardware + "/block/sda", m_root / "sys/block/sda");
    fs::create_directory_symlink("../devices/virtual/block/loop7", m_root / "sys/block/loop7");
    // Named like a disk, but virtual: no "device" link, so not listed.
    fs::create_directories(m_root / "sys/devices/virtual/block/sdx");
    fs::create_directory_symlink("../devices/virtual/block/sdx", m_root / "sys/block/sdx");

    EXPECT_EQ(Lines(ScanSysfsDrives(m_roots)),
              (std::vector<std::string>{"/dev/sda model=[Link Disk] serial=[] fw=[] bus=[] "
                                        "removable=0 bytes=2097152 sectors=4096 "
                                        "media=[Fixed hard disk media: Link Disk] mounts=[]"}));
}

} // namespace
} // namespace twl
