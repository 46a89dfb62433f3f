/*
 * Tests saving a volume's tree to an FTP server run by a local pyftpdlib fixture. Both tests build
 * the same small ext2 image with MakeVolume, serve a scratch folder, and then check what lands
 * there and what the save report says. The first test checks that an existing file is kept beside
 * a numbered new one, and that a wrong password fails before anything is created. The second
 * checks that an upload cut short by a full server disk is removed and named in the report.
 */
#include "CliRunner.h"
#include "fixtures/FtpServer.h"
#include "fixtures/TempDir.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace twl::cli {
namespace {

namespace fs = std::filesystem;
using fixtures::ReadFileText;
using fixtures::TempDir;
using testing::RunTwl;

using fixtures::FtpServer;

// An image of an ext2 volume holding docs/a.txt, docs/empty and big.bin (200,000 bytes).
std::string MakeVolume(TempDir& dir, std::string& big) {
    const fs::path source = dir.File("source");
    fs::create_directories(source / "docs/empty");
    std::ofstream(source / "docs/a.txt") << "alpha\n";
    // Byte i is i % 253. Since 1024 % 253 = 12, each 1 KiB block starts at a different value, so a
    // block saved from the wrong place shows as a mismatch.
    big.assign(200000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i % 253);
    std::ofstream(source / "big.bin", std::ios::binary) << big;
    const std::string image = dir.File("fs.img");
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void. The 2048 blocks of 1 KiB make a 2 MiB volume.
    EXPECT_EQ(fixtures::RunShell("mke2fs -q -F -t ext2 -b 1024 -d " + source.string() + " " +
                                 image + " 2048 >/dev/null 2>&1"),
              0);
    return image;
}

TEST(FtpSave, UploadsTheTreeAndNeverReplacesWhatIsThere) {
    TempDir dir;
    std::string big;
    const std::string image = MakeVolume(dir, big);
    const fs::path served = dir.File("served");
    fs::create_directories(served / "up");
    // A file already sits at the upload's big.bin path. The save must leave it alone and store the
    // volume's copy as big (2).bin.
    std::ofstream(served / "up/big.bin") << "already here\n";
    FtpServer server(served.string());
    ASSERT_TRUE(server.Running()) << "python3-pyftpdlib did not start";
    std::ofstream(dir.File("password")) << "secret\n";

    const auto run = RunTwl({"save", image, "--ftp", server.Url("up"), "--password-file",
                             dir.File("password"), "--retries", "0"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFileText(served / "up/docs/a.txt"), "alpha\n");
    EXPECT_TRUE(fs::is_directory(served / "up/docs/empty"));
    EXPECT_EQ(ReadFileText(served / "up/big (2).bin"), big);
    EXPECT_EQ(ReadFileText(served / "up/big.bin"), "already here\n");
    EXPECT_NE(ReadFileText(served / "up/twl-save-report.txt")
                  .find("renamed: ./big.bin was saved as "
                        "./big (2).bin"),
              std::string::npos);

    std::ofstream(dir.File("wrong")) << "guess\n";
    const auto refused = RunTwl({"save", image, "--ftp", server.Url("other"), "--password-file",
                                 dir.File("wrong"), "--retries", "0"});
    // Status 2 and no "other" folder on the server: a refused login stops the save before anything
    // is created there.
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("twl save: cannot open ftp://127.0.0.1"), std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(served / "other"));
}

TEST(FtpSave, AnUploadThatFailsIsDeletedFromTheServerAndReported) {
    TempDir dir;
    std::string big;
    const std::string image = MakeVolume(dir, big);
    const fs::path served = dir.File("served");
    fs::create_directories(served);
    // The cap is smaller than the 200,000-byte big.bin but not smaller than a.txt, so only big.bin
    // is cut off partway.
    FtpServer server(served.string(), 100000); // the server's disk fills in big.bin
    ASSERT_TRUE(server.Running()) << "python3-pyftpdlib did not start";
    std::ofstream(dir.File("password")) << "secret\n";

    const auto run = RunTwl({"save", image, "--ftp", server.Url("up"), "--password-file",
                             dir.File("password"), "--retries", "1", "--retry-delay", "0"});
    EXPECT_NE(run.status, 0) << run.out;
    EXPECT_EQ(ReadFileText(served / "up/docs/a.txt"), "alpha\n");
    // Its first 100,000 bytes reached the server: they are gone, not left as if whole.
    EXPECT_FALSE(fs::exists(served / "up/big.bin"));
    const std::string report = ReadFileText(served / "up/twl-save-report.txt");
    EXPECT_NE(report.find("./big.bin"), std::string::npos) << report;
    // The report must name big.bin, but not with the wording used for a partial file left on the
    // server.
    EXPECT_EQ(report.find("stays there"), std::string::npos) << report;
}

} // namespace
} // namespace twl::cli
