// An ext4 volume a kernel wrote files to in many groups (the spread fixture), read through
// group descriptors whose flags are stale: a backup's, written by mke2fs before any of those
// files, and primary ones that fail their checksums. Their INODE_UNINIT flags and unused
// counts would hide every inode written since; every live entry must still be listed and
// saved byte for byte, and a record in a table never used whose checksum is not its own is no
// inode.

#include "CliRunner.h"
#include "fixtures/JournalImages.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

namespace twl::cli {
namespace {

namespace fs = std::filesystem;
using fixtures::TempDir;
using testing::RunTwl;

constexpr std::uint64_t kBlock = 1024;
constexpr std::uint64_t kDescriptorSize = 64;
constexpr std::uint32_t kGroups = 16;

// Writes `bytes` at `offset` of the file at `path`.
void Patch(const std::string& path, std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Zeroes the primary superblock and the first (only) block of the primary descriptors, so
// that the volume is opened through group 1's copies, made by mke2fs.
void ZeroPrimary(const std::string& image) {
    Patch(image, kBlock, std::vector<std::uint8_t>(2 * kBlock, 0));
}

// Marks every group's inode table as never initialised in the primary descriptors, leaving
// their checksums as they were: the superblock is intact, the descriptors fail their checksums.
void MarkEveryTableUninitialised(const std::string& image) {
    for (std::uint32_t g = 0; g < kGroups; ++g) {
        const std::uint64_t flags = 2 * kBlock + g * kDescriptorSize + 0x12;
        std::ifstream in(image, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(flags));
        std::uint8_t low = 0;
        in.read(reinterpret_cast<char*>(&low), 1);
        Patch(image, flags, {static_cast<std::uint8_t>(low | 0x01)});
    }
}

std::uint32_t Le32At(const std::string& path, std::uint64_t offset) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::uint8_t b[4] = {};
    in.read(reinterpret_cast<char*>(b), 4);
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

// Copies the record of top.txt (inode 12), with a deletion time, into the first record of
// group 15's inode table, which no inode ever used: a deleted file whose checksum is that of
// inode 12, not of the inode whose place it takes. Read as it stands, Turbo Scan would list
// it as a deleted file.
void PlantStaleRecord(const std::string& image) {
    constexpr std::uint64_t kInodeSize = 256;
    const std::uint64_t table0 = Le32At(image, 2 * kBlock + 0x08) * kBlock;
    const std::uint64_t table15 = Le32At(image, 2 * kBlock + 15 * kDescriptorSize + 0x08) * kBlock;
    std::ifstream in(image, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(table0 + 11 * kInodeSize));
    std::vector<std::uint8_t> record(kInodeSize);
    in.read(reinterpret_cast<char*>(record.data()), static_cast<std::streamsize>(record.size()));
    record[0x14] = 1; // i_dtime
    Patch(image, table15, record);
}

// path -> "type size" of every listed entry but lost+found.
std::map<std::string, std::string> Listing(const std::string& tsv) {
    std::map<std::string, std::string> items;
    for (const std::vector<std::string>& f : testing::TsvRows(tsv)) {
        if (f.size() < 4 || f[0] == "/lost+found" || f[0].starts_with("/lost+found/"))
            continue;
        items[f[0]] = f[1] == "2" ? "2" : f[1] + " " + f[3];
    }
    return items;
}

std::string Sha256(const std::string& path, const TempDir& dir) {
    const std::string out = dir.File("sha-out");
    EXPECT_EQ(fixtures::RunShell("sha256sum < '" + path + "' | cut -c1-64 > '" + out + "'"), 0);
    std::string sum;
    std::ifstream(out) >> sum;
    return sum;
}

std::string Sha256Of(const std::string& text, const TempDir& dir) {
    const std::string in = dir.File("sha-in");
    std::ofstream(in, std::ios::binary) << text;
    return Sha256(in, dir);
}

// Every entry of `files` saved in `out`: files with their bytes, links with their targets.
void ExpectSavedAsListed(const std::string& out, const std::vector<fixtures::DeletedItem>& files,
                         const TempDir& dir) {
    for (const fixtures::DeletedItem& item : files) {
        const std::string saved = out + "/" + item.path;
        if (item.kind == "file") {
            EXPECT_EQ(Sha256(saved, dir), item.sha256) << item.path;
        } else if (item.kind == "symlink") {
            std::error_code missing;
            EXPECT_EQ(Sha256Of(fs::read_symlink(saved, missing).string(), dir), item.sha256)
                << item.path;
        } else {
            EXPECT_TRUE(fs::is_directory(saved)) << item.path;
        }
    }
}

TEST(StaleDescriptors, EveryLiveFileIsListedAndSavedWhateverTheFlagsSay) {
    const std::vector<fixtures::DeletedItem> files = fixtures::LiveListing("spread");
    ASSERT_GT(files.size(), 40u);
    std::map<std::string, std::string> expected;
    for (const fixtures::DeletedItem& item : files)
        expected["/" + item.path] = item.kind == "folder"    ? "2"
                                    : item.kind == "symlink" ? "7 " + std::to_string(item.size)
                                                             : "1 " + std::to_string(item.size);
    struct Damage {
        const char* name;
        std::function<void(const std::string&)> apply;
    };
    const Damage damages[] = {
        {"primary superblock and descriptors zeroed: opened through group 1's copies", ZeroPrimary},
        {"primary descriptors calling every table uninitialised, failing their checksums",
         MarkEveryTableUninitialised},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        TempDir dir;
        const std::string image = fixtures::JournalImage("spread", dir);
        ASSERT_FALSE(image.empty());
        PlantStaleRecord(image);
        damage.apply(image);
        const auto tree = RunTwl({"tree", image, "--format", "tsv"});
        ASSERT_EQ(tree.status, 0) << tree.err;
        EXPECT_EQ(Listing(tree.out), expected);
        // Turbo Scan reads the tables the flags call unused, and finds nothing more there: it
        // adds no empty containers, and says so.
        const auto turbo = RunTwl({"tree", image, "--turbo", "--format", "tsv"});
        ASSERT_EQ(turbo.status, 0) << turbo.err;
        EXPECT_EQ(Listing(turbo.out), expected);
        EXPECT_NE(turbo.err.find("Turbo Scan found no deleted or lost files on this volume."),
                  std::string::npos)
            << turbo.err;
        const std::string out = dir.File("out");
        const auto save = RunTwl({"save", image, "--out", out});
        EXPECT_EQ(save.status, 0) << save.err;
        ExpectSavedAsListed(out, files, dir);
    }
}

// A scan information file keeps the backup superblock the volume was opened through: read
// back, its descriptors are not trusted either, and a save from it reads every file.
TEST(StaleDescriptors, AScanInformationFileOfABackupOpenReadsEveryTable) {
    TempDir dir;
    const std::string image = fixtures::JournalImage("spread", dir);
    ASSERT_FALSE(image.empty());
    ZeroPrimary(image);
    const std::string saved = dir.File("spread.ds1");
    ASSERT_EQ(RunTwl({"scaninfo", "save", image, "-o", saved}).status, 0);
    const std::string out = dir.File("out");
    const auto save = RunTwl({"save", "--scaninfo", saved, "--out", out});
    EXPECT_EQ(save.status, 0) << save.err;
    ExpectSavedAsListed(out, fixtures::LiveListing("spread"), dir);
}

} // namespace
} // namespace twl::cli
