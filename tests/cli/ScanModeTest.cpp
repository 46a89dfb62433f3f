/*
 * Tests how volumes are found by sweeping the sectors of a source rather than reading its
 * partition tables: on a disk with no table, with a --thorough range, and on a huge sparse image
 * that starts with a file system. The UnpartitionedDisk fixture locates its shared image once per
 * suite. Range options are checked on every command that takes them. The bare-volume test counts
 * the reads made on an in-memory medium, so a sweep across the whole source would show up as far
 * more than 64 reads.
 */
#include "CliRunner.h"
#include "fixtures/MemoryBlockReader.h"
#include "fixtures/TempDir.h"
#include "fixtures/TestDisks.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace twl::cli {
namespace {

using fixtures::TempDir;
using testing::RunTwl;

// A disk without a partition table holding one ext2 file system at sector 63, made with a
// file in it.
class UnpartitionedDisk : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const std::string folder = fixtures::TestDisk("unpartitioned");
        // An empty folder means the shared disk could not be made; each test's SetUp then fails
        // instead of running on an empty path.
        s_image = folder.empty() ? "" : folder + "/disk.img";
    }
    void SetUp() override { ASSERT_FALSE(s_image.empty()); }

    static inline std::string s_image;
};

TEST_F(UnpartitionedDisk, AutoModeSweepsWhenTheTablesHoldNoLinuxPartition) {
    // The default mode and an explicit "--mode scan" must print the same single swept volume.
    for (const auto& words : {std::vector<std::string>{"volumes", s_image},
                              std::vector<std::string>{"volumes", s_image, "--mode", "scan"}}) {
        const auto run = RunTwl(words);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "row\tstart\tsectors\tlabel\n1\t63\t4096\tswept\n");
        // The superblock sits 1024 bytes into the volume, so with 512-byte sectors it is found at
        // 63 + 2 = 65.
        EXPECT_NE(run.err.find("Volume superblock found at sector 65\n"), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("Logical Volume Scan Completed\n"), std::string::npos);
    }
    // Table mode alone finds nothing on a disk without a partition table, so it fails with no
    // output.
    const auto table = RunTwl({"volumes", s_image, "--mode", "table"});
    EXPECT_EQ(table.status, 1);
    EXPECT_EQ(table.out, "");
}

TEST_F(UnpartitionedDisk, AFoundVolumeOpensWithItsTree) {
    const auto run = RunTwl({"tree", s_image, "--mode", "scan", "--format", "tsv"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("/note.txt\t1\t"), std::string::npos) << run.out;
    // A thorough sweep from sector 60, three sectors before the volume, must reach it and give the
    // same tree.
    const auto thorough = RunTwl(
        {"tree", s_image, "--mode", "scan", "--thorough", "--start", "60", "--format", "tsv"});
    EXPECT_EQ(thorough.out, run.out);
}

TEST_F(UnpartitionedDisk, AThoroughRangeIsCheckedAgainstTheSource) {
    struct Case {
        std::vector<std::string> range;
        std::string message;
    };
    // End 8191 is accepted below, so 8192 lies past the last sector of this source; start equal to
    // end is refused because the end must be strictly greater.
    const std::vector<Case> cases = {
        {{"--start", "8192"}, "Invalid value for the start sector"},
        {{"--end", "8192"}, "Invalid value for the end sector"},
        {{"--start", "500", "--end", "500"},
         "The end sector should be greater than the start sector"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"volumes", s_image, "--mode", "scan", "--thorough"};
        words.insert(words.end(), c.range.begin(), c.range.end());
        const auto run = RunTwl(words);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "twl volumes: " + c.message + "\n");
    }
    const auto last = RunTwl({"volumes", s_image, "--mode", "scan", "--thorough", "--end", "8191"});
    EXPECT_EQ(last.status, 0) << last.err;
}

// --start and --end take whole sector numbers and set the range of --thorough only: anything
// else is a command-line mistake, refused before the source is read.
TEST_F(UnpartitionedDisk, ARangeNeedsThoroughAndWholeSectorNumbers) {
    const std::string needsThorough =
        "--start and --end set the range of --thorough and go only with it";
    // " 7" is refused for its leading space, and the message shows both the ": " separator and the
    // value, giving two spaces.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--thorough", "--start", "-5"}, "--start takes a sector number (0 or more): -5"},
        {{"--thorough", "--end", "9x"}, "--end takes a sector number (0 or more): 9x"},
        {{"--thorough", "--start", " 7"}, "--start takes a sector number (0 or more):  7"},
        {{"--start", "60"}, needsThorough},
        {{"--end", "100"}, needsThorough},
    };
    const TempDir dir;
    const std::string never = dir.File("never.ds1");
    const std::vector<std::string> commands[] = {
        {"volumes", s_image}, {"tree", s_image}, {"scaninfo", "save", s_image, "-o", never}};
    for (const std::vector<std::string>& command : commands) {
        for (const auto& [range, message] : cases) {
            std::vector<std::string> words = command;
            // "--mode scan" goes before the range, so every refusal here comes from the range
            // words alone.
            words.insert(words.end(), {"--mode", "scan"});
            words.insert(words.end(), range.begin(), range.end());
            const auto run = RunTwl(words);
            EXPECT_EQ(run.status, 2) << command[0] << ' ' << message;
            // Only ": message\n" is matched, because the prefix names the command, which differs
            // between runs.
            EXPECT_NE(run.err.find(": " + message + "\n"), std::string::npos) << run.err;
            EXPECT_EQ(run.out, "");
        }
    }
    // None of the refused scaninfo save runs may have created the output file.
    EXPECT_FALSE(std::filesystem::exists(never));
}

// A source that begins with a file system is that file system, however large: a small volume
// from sector 0 of a 3 TiB image (held sparsely in memory) is listed and walked in a few
// reads, by the default mode and by a sweep asked for with the volume it is to open; neither
// sweeps the terabytes after it.
TEST(BareVolume, AHugeImageBeginningWithAFileSystemIsListedAndWalkedAtOnce) {
    TempDir dir;
    std::filesystem::create_directories(dir.File("files"));
    std::ofstream(dir.File("files/hello.txt")) << "hello\n";
    ASSERT_EQ(fixtures::RunShell("E2FSPROGS_FAKE_TIME=1700000000 mke2fs -q -F -t ext2 -b 1024 "
                                 "-L bare -d " +
                                 dir.File("files") + " " + dir.File("fs.img") +
                                 " 2048 >/dev/null 2>&1"),
              0);
    auto medium = std::make_shared<fixtures::MemoryMedium>();
    // fs.img has 2048 blocks of 1024 bytes, which is 4096 sectors of 512 bytes, the size expected
    // in the volumes row.
    medium->bytes = fixtures::ReadFileBytes(dir.File("fs.img"));
    // The medium reports 3 << 40 bytes (3 TiB) while holding only the bytes of the small file
    // system.
    medium->reportedSize = std::uint64_t{3} << 40;
    const std::string path = "/huge/disk.img";
    struct Case {
        std::vector<std::string> words;
        std::string shown; // in what twl prints
    };
    const Case cases[] = {
        {{"volumes", path}, "row\tstart\tsectors\tlabel\n1\t0\t4096\tbare\n"},
        {{"tree", path}, "hello.txt"},
        {{"tree", path, "--mode", "scan", "--volume", "1"}, "hello.txt"},
    };
    for (const Case& c : cases) {
        // The offsets are cleared before each case, so every count covers a single run.
        medium->readOffsets.clear();
        // The MemoryFactory links the path to the in-memory medium, so the run reads it under a
        // path that does not exist on disk.
        const auto run = RunTwl(c.words, std::nullopt, {}, fixtures::MemoryFactory{path, medium});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.shown), std::string::npos) << run.out;
        // A limit of 64 reads rules out any sweep over the rest of the reported size;
        // c.words.back() names the failing case.
        EXPECT_LE(medium->readOffsets.size(), 64u) << c.words.back();
    }
}

} // namespace
} // namespace twl::cli
