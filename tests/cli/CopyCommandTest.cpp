#include "CliRunner.h"
#include "InterruptRelay.h"
#include "clone/RescueMap.h"
#include "clone/RescuePasses.h"
#include "fixtures/FileReaders.h"
#include "fixtures/LoopDevice.h"
#include "fixtures/MemoryBlockReader.h"
#include "fixtures/TempDir.h"
#include "platform/UniqueFd.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace twl::cli {
namespace {

using fixtures::TempDir;
using testing::RunTwl;

using fixtures::ReadFileBytes;

class CopyCommand : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string folder = m_dir.File("src");
        std::filesystem::create_directories(folder + "/a");
        std::ofstream(folder + "/a/file.txt") << "copied\n";
        // One DOS partition of 4096 sectors starting at sector 2048; the later size test shows
        // disk:0 as 6144 sectors in all.
        std::ofstream(m_dir.File("layout")) << "label: dos\nstart=2048, size=4096, type=83\n";
        m_disk = m_dir.File("disk.img");
        // Every test needs this image, so a failing build stops SetUp before any command runs.
        ASSERT_EQ(fixtures::RunShell(std::string(TWL_MAKE_DISK_IMAGE) + " " + m_disk + " 3 " +
                                     m_dir.File("layout") + " 1:ext2:" + folder + ":copy" +
                                     " >/dev/null"),
                  0);
        m_blank = m_dir.File("blank.img");
        // 4 MiB of 0x5a is larger than the 3 MiB disk, so bytes a clone should not touch stay
        // recognisable.
        std::ofstream(m_blank, std::ios::binary) << std::string(4 << 20, '\x5a');
        // The order sets the names: the built disk is disk:0, the blank file disk:1.
        m_drives = m_disk + ":" + m_blank;
    }
    TempDir m_dir;
    std::string m_disk;
    std::string m_blank;
    std::string m_drives;
};

TEST_F(CopyCommand, AnImageIsTheDiskSectorForSectorAndOpensLikeIt) {
    const std::string folder = m_dir.File("images");
    std::filesystem::create_directories(folder);
    const auto run = RunTwl({"image", "disk:0", "-o", folder}, m_drives);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("0 unreadable sectors were written as filler\nImaging Completed\n"),
              std::string::npos)
        << run.err;
    // The folder was made empty just above, so its first entry is the image the command named
    // itself.
    const auto entry = *std::filesystem::directory_iterator(folder);
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.rfind("TW Linux Image # ", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 4), ".tw1");
    EXPECT_EQ(ReadFileBytes(entry.path().string()), ReadFileBytes(m_disk));
    // Equal listings show the image is read as a disk like its source.
    EXPECT_EQ(RunTwl({"tree", entry.path().string(), "--format", "tsv"}).out,
              RunTwl({"tree", m_disk, "--format", "tsv"}).out);
}

TEST_F(CopyCommand, CloneAsksFirstAndCopiesOnlyTheSourceSize) {
    const std::vector<std::uint8_t> blank = ReadFileBytes(m_blank);
    // The third argument is standard input, answering the overwrite question; "no" must leave
    // disk:1 byte for byte as it was.
    const auto declined = RunTwl({"clone", "disk:0", "disk:1"}, m_drives, "no\n");
    EXPECT_EQ(declined.status, 1);
    EXPECT_NE(declined.err.find("Everything on disk:1 will be overwritten"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(m_blank), blank);

    const auto cloned = RunTwl({"clone", "disk:0", "disk:1"}, m_drives, "yes\n");
    EXPECT_EQ(cloned.status, 0) << cloned.err;
    EXPECT_NE(cloned.err.find("Cloning Completed\n"), std::string::npos);
    const std::vector<std::uint8_t> after = ReadFileBytes(m_blank);
    const std::vector<std::uint8_t> disk = ReadFileBytes(m_disk);
    ASSERT_EQ(after.size(), blank.size());
    EXPECT_TRUE(std::equal(disk.begin(), disk.end(), after.begin()));
    // Past the 3 MiB the source fills, the 4 MiB destination still holds only 0x5a.
    EXPECT_TRUE(std::all_of(after.begin() + static_cast<std::ptrdiff_t>(disk.size()), after.end(),
                            [](std::uint8_t c) { return c == 0x5a; }));
    EXPECT_EQ(RunTwl({"volumes", "disk:1"}, m_drives).out, RunTwl({"volumes", m_disk}).out);
}

TEST_F(CopyCommand, TheSourceIsNeverAPlaceToWrite) {
    const std::vector<std::uint8_t> disk = ReadFileBytes(m_disk);
    // Naming the same drive twice is refused with status 2, while writing an image onto its source
    // is refused with status 1.
    const auto onItself = RunTwl({"clone", "disk:0", "disk:0", "--yes"}, m_drives);
    EXPECT_EQ(onItself.status, 2);
    EXPECT_NE(onItself.err.find("will not clone a disk onto itself"), std::string::npos);
    const auto intoItself = RunTwl({"image", m_disk, "-o", m_disk});
    EXPECT_NE(intoItself.err.find("will not write the image onto the disk or image it is made "
                                  "from"),
              std::string::npos)
        << intoItself.err;
    // A copy refused before it began says nothing of unreadable sectors.
    EXPECT_EQ(intoItself.err.find("unreadable sectors"), std::string::npos) << intoItself.err;
    EXPECT_EQ(intoItself.status, 1);
    EXPECT_EQ(ReadFileBytes(m_disk), disk);
    EXPECT_EQ(RunTwl({"clone", m_disk, "disk:1", "--yes"}, m_blank).status, 2); // not a drive
}

// A disk something else is built on is never cloned onto: one that backs a loop device (which
// the kernel does not count as a claim), and one another program holds exclusively, as RAID,
// LVM and bcache hold their members. Once free it is cloned.
TEST_F(CopyCommand, CloneLeavesADiskOthersUseAlone) {
    // The blank file behind a loop device; disk.Path() is that device, used as disk:1 below.
    const fixtures::LoopDevice disk(m_blank);
    if (!disk.Ready())
        GTEST_SKIP() << "no loop device can be made here (it needs root and the loop driver)";
    const std::string drives = m_disk + ":" + disk.Path();
    const std::vector<std::uint8_t> blank = ReadFileBytes(m_blank);
    const std::vector<std::string> clone = {"clone", "disk:0", "disk:1", "--yes"};
    // Each refusal starts with this text and gives its reason after the parenthesis.
    const std::string refused = "twl clone: will not overwrite " + disk.Path() + ": it is in use (";
    {
        // A loop device stacked on the first makes the first a backing device; the block scope
        // detaches it before the next case.
        const fixtures::LoopDevice over(disk.Path());
        if (!over.Ready()) // a user of the disk group may open one loop device, not the next
            GTEST_SKIP() << "no second loop device can be made here, over the first";
        const auto run = RunTwl(clone, drives);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(refused + std::filesystem::path(disk.Path()).filename().string() +
                               " backs loop device " + over.Path() + ")\n"),
                  std::string::npos)
            << run.err;
    }
    {
        // O_EXCL on a block device takes it exclusively, so twl's own check finds it held while
        // this descriptor lives.
        const UniqueFd held(::open(disk.Path().c_str(), O_RDONLY | O_EXCL | O_CLOEXEC));
        ASSERT_TRUE(held.Valid());
        const auto run = RunTwl(clone, drives);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(refused + "another program holds it exclusively"), std::string::npos)
            << run.err;
    }
    // Neither refused run wrote to the blank file; with both holds gone, the same clone now goes
    // through.
    EXPECT_EQ(ReadFileBytes(m_blank), blank);
    const auto cloned = RunTwl(clone, drives);
    EXPECT_EQ(cloned.status, 0) << cloned.err;
    EXPECT_NE(ReadFileBytes(m_blank), blank);
}

// A copy that is not whole says how much is missing and exits 1: a clone onto a smaller
// drive (which the question warns of first), and an image with filler in it.
TEST_F(CopyCommand, ACopyThatLeavesSectorsOutSaysHowManyAndExitsOne) {
    // 1 MiB is 2048 sectors, so of disk:0's 6144 sectors the last 4096 (2 MiB) have no room.
    const std::string small = m_dir.File("small.img");
    std::ofstream(small, std::ios::binary) << std::string(1 << 20, '\x5a');
    const std::string drives = m_disk + ":" + small;
    const auto declined = RunTwl({"clone", "disk:0", "disk:1"}, drives, "no\n");
    EXPECT_NE(declined.err.find("disk:1 is the smaller: the last 4096 sectors of disk:0 will not "
                                "be copied.\n"),
              std::string::npos)
        << declined.err;
    const auto cloned = RunTwl({"clone", "disk:0", "disk:1", "--yes"}, drives);
    EXPECT_EQ(cloned.status, 1) << cloned.err;
    EXPECT_NE(cloned.err.find("The last 4096 sectors (2.000 MB) of the source were not copied: "
                              "the destination takes only the first 2048"),
              std::string::npos)
        << cloned.err;
    const std::vector<std::uint8_t> disk = ReadFileBytes(m_disk);
    // The part that fits is the source's first 1 MiB, unchanged.
    EXPECT_TRUE(std::equal(disk.begin(), disk.begin() + (1 << 20), ReadFileBytes(small).begin()));

    // An in-memory copy of the disk whose sectors 5 and 3000 fail to read; the factory answers for
    // a path that does not exist on disk.
    auto medium = std::make_shared<fixtures::MemoryMedium>();
    medium->bytes = disk;
    medium->badSectors = {5, 3000};
    const std::string image = m_dir.File("copy.img");
    const auto imaged = RunTwl({"image", "/damaged/disk.img", "-o", image}, std::nullopt, {},
                               fixtures::MemoryFactory{"/damaged/disk.img", medium});
    EXPECT_EQ(imaged.status, 1) << imaged.err;
    EXPECT_NE(imaged.err.find("2 unreadable sectors were written as filler: 5, 3000\n"),
              std::string::npos)
        << imaged.err;
    // Filler stands in for each bad sector, so the image keeps the source's full size.
    EXPECT_EQ(ReadFileBytes(image).size(), disk.size());
}

// An interrupt stops an image with a map file at its next read; the same command then copies
// what the map does not hold as done, and the image is the one an uninterrupted copy makes.
TEST_F(CopyCommand, AnInterruptedImageGoesOnFromItsMapWhenRunAgain) {
    fixtures::ReadGates gates({1 << 20}); // the second 1 MiB read waits
    fixtures::FileFaults faults;
    faults.badSectors = {3000, 3001};
    // Only the first run gets the gate; the rerun uses the same bad sectors, 3000 and 3001,
    // without being held.
    fixtures::FileFaults held = faults;
    held.gates = &gates;
    const std::string image = m_dir.File("copy.img");
    const std::string map = m_dir.File("copy.map");
    const std::vector<std::string> command = {"image", m_disk, "-o", image, "--map", map};
    InterruptRelay relay;
    std::ostringstream err;
    int status = -1;
    // The command blocks at the gate, so it runs on its own thread while this one sends the
    // interrupt.
    std::thread run([&] {
        std::ostringstream out;
        CliContext context{out,          err,   nullptr,
                           std::nullopt, false, fixtures::FaultyFiles({{m_disk, held}})};
        context.interrupts = &relay;
        status = CliMain(command, context);
    });
    // Waits at most 1000 × 10 ms, about 10 s, for the copy to reach the held read.
    for (int waited = 0; !gates.Waiting() && waited < 1000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The first interrupt is taken as a request to stop; the relay refuses a second one.
    EXPECT_TRUE(relay.Interrupt(SIGINT));
    EXPECT_FALSE(relay.Interrupt(SIGINT)) << "a second interrupt ends twl at once";
    // Only once the held read returns can the command see the interrupt and stop before its next
    // read.
    gates.Release();
    run.join();
    EXPECT_EQ(status, 1) << err.str();
    EXPECT_NE(err.str().find("The map file " + map + " holds where the copy stopped"),
              std::string::npos)
        << err.str();
    EXPECT_NE(err.str().find("Imaging Aborted"), std::string::npos) << err.str();
    const std::vector<std::uint8_t> disk = ReadFileBytes(m_disk);
    // The image is already sized to the whole disk even though the copy stopped part way.
    EXPECT_EQ(ReadFileBytes(image).size(), disk.size());

    // The same command with the same map copies only what the map does not hold as done.
    const auto again = RunTwl(command, std::nullopt, {}, fixtures::FaultyFiles({{m_disk, faults}}));
    EXPECT_EQ(again.status, 1) << again.err; // filler in it
    EXPECT_NE(again.err.find("2 unreadable sectors were written as filler: 3000, 3001\n"),
              std::string::npos)
        << again.err;
    std::vector<std::uint8_t> expected = disk;
    // Filler lies at byte s × 512 of each bad sector, e.g. 3000 × 512 = 1536000.
    for (const std::uint64_t s : faults.badSectors)
        std::copy(FillerSector().begin(), FillerSector().end(), expected.begin() + s * 512);
    EXPECT_TRUE(ReadFileBytes(image) == expected);
}

// A map goes on with the copy it was made for however its path is spelled the next time (from
// another folder, absolute, through a link), and never with another copy.
TEST_F(CopyCommand, AMapGoesOnWithItsImageHoweverThePathIsSpelled) {
    // current_path is process-wide, so the starting folder is kept to be restored at the end.
    const std::string before = std::filesystem::current_path();
    std::filesystem::create_directories(m_dir.File("elsewhere"));
    // The link points at the test folder itself, so link/copy.img and copy.img are one file.
    std::filesystem::create_directory_symlink(m_dir.Path(), m_dir.File("link"));
    std::filesystem::current_path(m_dir.Path());
    const auto first = RunTwl({"image", m_disk, "-o", "copy.img", "--map", "copy.map"});
    ASSERT_EQ(first.status, 0) << first.err;
    // other.img has the same bytes as copy.img but another path, and the map must refuse it.
    std::filesystem::copy_file("copy.img", "other.img");
    const struct {
        const char* folder;
        std::string image;
        std::string map;
        bool goesOn;
    } cases[] = {
        {".", m_dir.File("copy.img"), m_dir.File("copy.map"), true},
        {"elsewhere", "../copy.img", "../copy.map", true},
        {"elsewhere", m_dir.File("link/copy.img"), "../link/copy.map", true},
        {".", "other.img", "copy.map", false},
    };
    // Each case runs from its own folder, so its relative paths resolve from there.
    for (const auto& c : cases) {
        std::filesystem::current_path(m_dir.File(c.folder));
        const auto again = RunTwl({"image", m_disk, "-o", c.image, "--map", c.map});
        EXPECT_EQ(again.status, c.goesOn ? 0 : 1) << c.image << "\n" << again.err;
        EXPECT_EQ(again.err.find("it was made for a copy onto") == std::string::npos, c.goesOn)
            << c.image << "\n"
            << again.err;
    }
    std::filesystem::current_path(before);
}

// A block device whose sectors 1000 to 1007 cannot be read: device-mapper's error target
// between two linear stretches of a loop device. Undone when it goes.
class DeviceWithErrors {
public:
    // Each of 4096 sectors is filled with s % 251 + 1, never zero, so sector 0 holds 1, sector 250
    // holds 251 and sector 251 holds 1 again.
    explicit DeviceWithErrors(const TempDir& dir) : m_dir(dir) {
        std::ofstream out(dir.File("backing.img"), std::ios::binary);
        for (int s = 0; s < 4096; ++s)
            out << std::string(512, static_cast<char>(s % 251 + 1));
        out.close();
        // The table maps sectors 0–999 and 1008–4095 (1008 + 3088 = 4096) to the same offsets of
        // the loop device, with 1000–1007 as error; the loop path is saved for the destructor.
        m_ready = fixtures::RunShell("loop=$(losetup --find --show " + dir.File("backing.img") +
                                     ") && echo $loop >" + dir.File("loop") +
                                     " && printf '0 1000 linear %s 0\n1000 8 error\n1008 3088 "
                                     "linear %s 1008\n' $loop $loop | dmsetup create " +
                                     Name() + " >/dev/null 2>&1") == 0;
    }
    // Removes the mapping before detaching the loop device under it; it also runs when setup
    // failed part way.
    ~DeviceWithErrors() {
        fixtures::RunShell("dmsetup remove " + Name() + " >/dev/null 2>&1; [ -f " +
                           m_dir.File("loop") + " ] && losetup -d $(cat " + m_dir.File("loop") +
                           ") >/dev/null 2>&1");
    }
    bool Ready() const { return m_ready; }
    std::string Path() const { return "/dev/mapper/" + Name(); }

private:
    // The process id keeps device names apart between test processes running at once.
    static std::string Name() { return "twl-test-" + std::to_string(::getpid()); }
    // Held by reference: the TempDir must outlive this object, as the test's declaration order
    // ensures.
    const TempDir& m_dir;
    bool m_ready = false;
};

// On a real block device with unreadable sectors an image with a map holds the filler
// exactly there, and the map lists them as bad.
TEST(RealDevice, UnreadableSectorsBecomeFillerAndBadInTheMap) {
    TempDir dir;
    const DeviceWithErrors device(dir);
    if (!device.Ready())
        GTEST_SKIP() << "device-mapper is not available here (it needs root and the kernel's dm "
                        "driver): the rescue copy is tested on stand-in disks only";
    const std::string image = dir.File("copy.img");
    const std::string map = dir.File("copy.map");
    const auto run = RunTwl({"image", device.Path(), "-o", image, "--map", map});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("8 unreadable sectors were written as filler: 1000, 1001, 1002, 1003, "
                           "1004, 1005, 1006, 1007\n"),
              std::string::npos)
        << run.err;
    const std::vector<std::uint8_t> bytes = ReadFileBytes(image);
    ASSERT_EQ(bytes.size(), 4096u * 512);
    for (std::size_t s = 0; s < 4096; ++s) {
        const bool bad = s >= 1000 && s < 1008;
        // Only each sector's first byte is checked: filler's first byte inside 1000–1007, the
        // backing pattern elsewhere.
        EXPECT_EQ(bytes[s * 512], bad ? FillerSector()[0] : s % 251 + 1) << s;
    }
    // 4096 is the sector count the map has to cover.
    const ParsedMap parsed = ParseMapText(fixtures::ReadFileText(map), 4096);
    ASSERT_TRUE(parsed.map) << parsed.error;
    EXPECT_EQ(parsed.map->Runs(), (std::vector<MapRun>{{0, 1000, SectorState::kFinished},
                                                       {1000, 8, SectorState::kBad},
                                                       {1008, 3088, SectorState::kFinished}}));
}

// The real twl ends a long command cleanly on SIGTERM, says so and exits 128 + 15.
TEST(Interrupts, SigtermStopsALongScanCleanly) {
    TempDir dir;
    // The ofstream only creates the file; truncate makes it 16 GiB without writing any data.
    std::ofstream(dir.File("huge.img")); // 16 GiB of holes: a scan of it takes half a minute
    ASSERT_EQ(::truncate(dir.File("huge.img").c_str(), std::int64_t{16} << 30), 0);
    const auto started = std::chrono::steady_clock::now();
    // Starts the real binary in the background, sends SIGTERM after half a second, waits for it
    // and writes its exit status to a file.
    ASSERT_EQ(fixtures::RunShell("cd " + dir.Path() + " && (" + TWL_BINARY +
                                 " volumes huge.img --mode scan --thorough 2>err & pid=$!; "
                                 "sleep 0.5; kill -TERM $pid; wait $pid; echo $? >status)"),
              0);
    // Well under the half minute a full scan takes, so the command ended early and did not run to
    // completion.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // 143 is 128 + 15, the number of SIGTERM.
    EXPECT_EQ(fixtures::ReadFileText(dir.File("status")), "143\n");
    EXPECT_NE(fixtures::ReadFileText(dir.File("err")).find("twl: stopped by SIGTERM\n"),
              std::string::npos)
        << fixtures::ReadFileText(dir.File("err"));
}

} // namespace
} // namespace twl::cli
