// Images cut short, as a rescue copy that stopped leaves them: the volume whose end lies past
// the image's end is listed and opened, the listing and the open say how much of it is
// missing, its files are listed, files lying wholly on the image are saved byte for byte, and
// the file the end cuts is saved in part, zeros past the cut, and named in the report.

#include "CliRunner.h"
#include "fixtures/TempDir.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace twl::cli {
namespace {

namespace fs = std::filesystem;
using fixtures::TempDir;
using testing::RunTwl;

constexpr std::uint64_t kBlockSize = 1024;
constexpr std::uint64_t kCutBlock = 1500;  // the block of big.bin the image's end cuts
constexpr std::uint64_t kCutInBlock = 700; // bytes of it kept: the end cuts a sector too

std::string Pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + seed + i / 1000) % 26);
    return bytes;
}

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A 16 MiB ext4 volume of 1 KiB blocks holding small files and a folder, with big.bin (3000
// KiB) written after them, so that it lies last; returns the volume's path and the byte of
// it where the image is to end (inside block kCutBlock of big.bin), or "" when a tool failed.
std::string MakeVolume(const TempDir& dir, std::uint64_t& cut) {
    fs::create_directories(dir.File("src/docs"));
    for (unsigned i = 1; i <= 4; ++i)
        WriteFile(dir.File("src/f" + std::to_string(i) + ".bin"), Pattern(i * 30000, i));
    WriteFile(dir.File("src/docs/note.txt"), "kept whole\n");
    WriteFile(dir.File("big.bin"), Pattern(3000 * kBlockSize, 9));
    const std::string volume = dir.File("volume.img");
    const std::string place = dir.File("place");
    if (fixtures::RunShell("E2FSPROGS_FAKE_TIME=1700000000 mke2fs -q -F -t ext4 -b 1024 -d " +
                           dir.File("src") + " " + volume + " 16M >/dev/null 2>&1 && cd " +
                           dir.Path() + " && debugfs -w -R 'write big.bin big.bin' " + volume +
                           " >/dev/null 2>&1 && debugfs -R 'bmap /big.bin " +
                           std::to_string(kCutBlock) + "' " + volume + " >" + place +
                           " 2>/dev/null") != 0)
        return {};
    std::ifstream in(place);
    std::uint64_t block = 0;
    if (!(in >> block) || block == 0)
        return {};
    cut = block * kBlockSize + kCutInBlock;
    return volume;
}

// The volume at 1 MiB of a disk with one partition whose table gives its whole size.
std::string MakeDisk(const TempDir& dir, const std::string& volume) {
    const std::string disk = dir.File("disk.img");
    if (fixtures::RunShell("truncate -s 18M " + disk +
                           " && echo 'start=2048, size=32768, type=83' | sfdisk -q " + disk +
                           " >/dev/null 2>&1 && dd if=" + volume + " of=" + disk +
                           " bs=1M seek=1 conv=notrunc status=none") != 0)
        return {};
    return disk;
}

std::string Text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

TEST(TruncatedImage, AVolumeCutByTheImagesEndIsListedOpenedAndSavedInPart) {
    TempDir dir;
    std::uint64_t cut = 0;
    const std::string volume = MakeVolume(dir, cut);
    ASSERT_FALSE(volume.empty());
    const std::string disk = MakeDisk(dir, volume);
    ASSERT_FALSE(disk.empty());
    struct Case {
        const char* name;
        std::string image;
        std::uint64_t volumeStart; // byte
        std::string row;           // of `twl volumes`
    };
    const Case cases[] = {
        {"partitioned", disk, 1 << 20, "1\t2048\t32768\t\n"},
        {"bare file system", volume, 0, "1\t0\t32768\t\n"},
    };
    const std::uint64_t missing = 16 * 1024 * 1024 - cut; // bytes of the volume past the end
    ASSERT_GE(missing, 10u * 1024 * 1024);                // told in whole MiB
    const std::string note = "The volume ends " +
                             std::to_string((missing + 1024 * 1024 / 2) / (1024 * 1024)) +
                             " MiB past the end of the image";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::resize_file(c.image, c.volumeStart + cut);

        const auto volumes = RunTwl({"volumes", c.image});
        EXPECT_EQ(volumes.status, 0) << volumes.err;
        EXPECT_NE(volumes.out.find(c.row), std::string::npos) << volumes.out;
        EXPECT_NE(volumes.err.find("twl: row 1: "), std::string::npos) << volumes.err;
        EXPECT_NE(volumes.err.find(note), std::string::npos) << volumes.err;

        const auto tree = RunTwl({"tree", c.image, "--format", "tsv"});
        EXPECT_EQ(tree.status, 0) << tree.err;
        EXPECT_NE(tree.err.find(note), std::string::npos) << tree.err;
        for (const char* path :
             {"\n/f1.bin\t1\t", "\n/f4.bin\t1\t", "\n/docs/note.txt\t1\t", "\n/big.bin\t1\t"})
            EXPECT_NE(tree.out.find(path), std::string::npos) << path << "\n" << tree.out;

        const std::string out = dir.File(std::string("out-") + c.name);
        const auto save = RunTwl({"save", c.image, "--out", out});
        EXPECT_EQ(save.status, 1) << save.err; // as for every save with partial files
        EXPECT_NE(save.err.find(note), std::string::npos) << save.err;
        EXPECT_NE(save.err.find("1 partial, 0 failed"), std::string::npos) << save.err;
        for (const std::string name : {"f1.bin", "f2.bin", "f3.bin", "f4.bin", "docs/note.txt"})
            EXPECT_EQ(Text(fixtures::ReadFileBytes(out + "/" + name)),
                      Text(fixtures::ReadFileBytes(dir.File("src/" + name))))
                << name;
        const std::string source = Text(fixtures::ReadFileBytes(dir.File("big.bin")));
        const std::string saved = Text(fixtures::ReadFileBytes(out + "/big.bin"));
        ASSERT_EQ(saved.size(), source.size());
        const std::size_t kept = kCutBlock * kBlockSize + kCutInBlock;
        EXPECT_EQ(saved.substr(0, kept), source.substr(0, kept)) << "what the image holds";
        EXPECT_EQ(saved.substr(kept), std::string(source.size() - kept, '\0')) << "the filler";
        const std::string report = fixtures::ReadFileText(out + "/twl-save-report.txt");
        EXPECT_NE(report.find("partial: ./big.bin ("), std::string::npos) << report;
        EXPECT_NE(report.find(" unreadable blocks written as zeros)"), std::string::npos) << report;
    }
}

} // namespace
} // namespace twl::cli
