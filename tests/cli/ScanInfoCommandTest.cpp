/*
 * Tests the scaninfo command, which saves a scan of a disk image to a .ds1 file, shows what it
 * holds, and lets tree and save read from that file instead of scanning again. Each test builds
 * its own image in SetUp from a small ext2 folder, so a test may overwrite the image without
 * affecting the others. The tests check three things: that a saved file gives the same tree as a
 * direct scan, that bad command lines and unusable files fail with the right status and reason,
 * and that a tampered file or a changed image is refused before any output or folder appears.
 */
#include "CliRunner.h"
#include "core/ByteCodec.h"
#include "fixtures/TempDir.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace twl::cli {
namespace {

using fixtures::TempDir;
using testing::RunTwl;

class ScanInfoCommand : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string folder = m_dir.File("src");
        std::filesystem::create_directories(folder + "/notes");
        std::ofstream(folder + "/notes/a.txt") << "a\n";
        // m_wideOwners stays false unless the fixture could give the folder wide owner ids, and
        // the owner-column check at the end of the first test runs only when it is true.
        m_wideOwners = fixtures::GiveWideOwners({folder + "/notes"}); // as root only
        std::ofstream(m_dir.File("layout")) << "label: dos\nstart=2048, size=6144, type=83\n";
        m_image = m_dir.File("disk.img");
        // The shell tool builds the image from the layout file and the folder, and labels the
        // volume "kept", which the show output is later expected to report.
        ASSERT_EQ(fixtures::RunShell(std::string(TWL_MAKE_DISK_IMAGE) + " " + m_image + " 4 " +
                                     m_dir.File("layout") + " 1:ext2:" + folder +
                                     ":kept >/dev/null"),
                  0);
    }
    TempDir m_dir;
    std::string m_image;
    bool m_wideOwners = false;
};

// The saved file is checked three ways: by its name in the output folder, by what show prints, and
// by tree output that must match a direct scan byte for byte.
TEST_F(ScanInfoCommand, SaveIntoAFolderShowAndPrintTheSameTree) {
    const std::string out = m_dir.File("out");
    std::filesystem::create_directories(out);
    const auto save = RunTwl({"scaninfo", "save", m_image, "--turbo", "-o", out});
    ASSERT_EQ(save.status, 0) << save.err;
    EXPECT_NE(save.err.find("Saving scan information completed\n"), std::string::npos);
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(out))
        files.push_back(entry.path().filename().string());
    // Saving into a folder must create exactly one file, named by the program rather than by the
    // caller.
    ASSERT_EQ(files.size(), 1u);
    // rfind(prefix, 0) == 0 is a starts-with test: it only looks for a match at position 0.
    EXPECT_EQ(files[0].rfind("TW Linux Scan Information # ", 0), 0u);
    EXPECT_EQ(files[0].substr(files[0].size() - 4), ".ds1");
    const std::string saved = out + "/" + files[0];

    const auto show = RunTwl({"scaninfo", "show", saved});
    EXPECT_EQ(show.status, 0);
    EXPECT_NE(show.out.find("source\timage " + m_image + "\n"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("selected volume\tstart 2048\tsectors 6144\tlabel kept\n"),
              std::string::npos)
        << show.out;

    // The direct Turbo Scan of the image is the reference output that the tree read from the saved
    // file must equal.
    const auto direct = RunTwl({"tree", m_image, "--turbo", "--format", "tsv"});
    const auto loaded = RunTwl({"tree", "--scaninfo", saved, "--format", "tsv"});
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_EQ(loaded.out, direct.out);
    EXPECT_NE(loaded.out.find("/notes/a.txt\t1\t"), std::string::npos);
    // The row runs from "/notes/a.txt" to the next newline, so the uid and gid matched are that
    // file's and not another row's.
    if (const std::size_t row = loaded.out.find("/notes/a.txt\t");
        m_wideOwners && row != std::string::npos) { // kept whole past 16 bits
        const std::string line = loaded.out.substr(row, loaded.out.find('\n', row) - row);
        EXPECT_NE(line.find("\t100000\t200000\t"), std::string::npos) << line;
    }
    // Turbo Scan on the loaded catalogue reads the disk again: nothing new is there, so
    // nothing is added and it says so.
    const auto again = RunTwl({"tree", "--scaninfo", saved, "--turbo", "--format", "tsv"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, loaded.out);
    EXPECT_NE(again.err.find("Turbo Scan found no deleted or lost files"), std::string::npos)
        << again.err;
}

TEST_F(ScanInfoCommand, RefusedFilesSayWhy) {
    const std::string notScanInfo = m_dir.File("plain.ds1");
    std::ofstream(notScanInfo) << std::string(2000, 'x');
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string err;
    };
    const std::vector<Case> cases = {
        // A file that cannot be opened is a source that cannot be opened, as for every command.
        {{"tree", "--scaninfo", m_dir.File("none.ds1")},
         2,
         "Could not open scan info file: cannot open " + m_dir.File("none.ds1") +
             ": No such file or directory\n"},
        {{"scaninfo", "show", m_dir.Path()},
         2,
         "Could not open scan info file: cannot open " + m_dir.Path() + " (a folder)\n"},
        {{"tree", "--scaninfo", notScanInfo},
         1,
         "Not a valid Tarnwell Linux Data Recovery Scan Info File\n"},
        {{"scaninfo", "save", m_image, "-o", m_image}, 1, ""},
        {{"scaninfo", "save", m_image}, 2, "twl scaninfo save: needs -o PATH\n"},
        {{"scaninfo", "list"}, 2, "twl scaninfo: expects save or show\n"},
    };
    // A case with an empty err only has its status checked; the refused save onto the source is
    // checked for its message after the loop.
    for (const Case& c : cases) {
        const auto run = RunTwl(c.words);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (!c.err.empty()) {
            EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        }
    }
    // Here -o names the image itself, so the save must stop with its reason and must not print the
    // completion message.
    const auto onSource = RunTwl({"scaninfo", "save", m_image, "-o", m_image});
    EXPECT_NE(onSource.err.find("will not write to the disk or image being recovered from"),
              std::string::npos)
        << onSource.err;
    EXPECT_EQ(onSource.err.find("Saving scan information completed"), std::string::npos);
}

// A file that would read the disk by a hostile superblock, or read a disk that is no longer
// the one it was saved from, is refused with the reason before anything is read or written.
TEST_F(ScanInfoCommand, AHostileFileOrAReplacedImageIsRefusedBeforeAnythingIsRead) {
    const std::string saved = m_dir.File("saved.ds1");
    // The save happens before the image is changed, so the saved fingerprint describes the
    // original bytes.
    ASSERT_EQ(RunTwl({"scaninfo", "save", m_image, "-o", saved}).status, 0);
    std::vector<std::uint8_t> hostile = fixtures::ReadFileBytes(saved);
    // Writing 127 into the copied superblock's inode size makes the file hostile while the
    // original saved file stays valid for the replaced-image cases.
    PutLe16(hostile, 3072 + 0x58, 127); // the superblock copy's s_inode_size
    const std::string hostilePath = m_dir.File("hostile.ds1");
    std::ofstream(hostilePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(hostile.data()),
               static_cast<std::streamsize>(hostile.size()));

    const auto show = RunTwl({"scaninfo", "show", saved});
    const std::size_t at = show.out.find("fingerprint sector\t");
    ASSERT_NE(at, std::string::npos) << show.out;
    // "fingerprint sector\t" is 19 characters long, so at + 19 is the first digit; stoull stops at
    // the tab or newline after the number.
    const std::uint64_t fingerprint = std::stoull(show.out.substr(at + 19));
    std::vector<std::uint8_t> image = fixtures::ReadFileBytes(m_image);
    // This flips one bit in byte 5 of the fingerprint sector, assuming 512-byte sectors, so that
    // sector no longer holds what the saved file recorded.
    image.at(fingerprint * 512 + 5) ^= 0x10;

    struct Case {
        std::vector<std::string> words;
        std::string reason;
    };
    const std::string out = m_dir.File("out");
    const std::vector<Case> cases = {
        {{"save", "--scaninfo", hostilePath, "--out", out},
         "is damaged: its superblock copy gives an inode size of 127 bytes"},
        {{"tree", "--scaninfo", hostilePath, "--turbo"}, "inode size of 127 bytes"},
        {{"save", "--scaninfo", saved, "--out", out},
         "not at its original location: its sector " + std::to_string(fingerprint) +
             " no longer holds what it held"},
        {{"tree", "--scaninfo", saved, "--turbo"}, "not at its original location"},
    };
    // The changed image is written back only after show has read the fingerprint, and truncating
    // first drops the old contents.
    std::ofstream(m_image, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    for (const Case& c : cases) {
        const auto run = RunTwl(c.words);
        // words[2] is the .ds1 path, which tells a failure from the hostile file apart from one
        // from the replaced image.
        EXPECT_EQ(run.status, 1) << c.words[0] << " " << c.words[2] << ": " << run.err;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        // "out" must not exist after any case, which shows each refusal came before anything was
        // written.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

} // namespace
} // namespace twl::cli
