/*
 * End-to-end tests of twl save on ext2 and ext3 images that mke2fs builds from a folder the test
 * creates. The truth test compares the saved tree with its source through Describe. The other
 * tests cover a deleted file, a sparse file larger than its volume, names rewritten in the image
 * bytes by RenameInImage to reach outside the destination or break a shell, files named like the
 * program's own report and scripts, and refused destinations and paths. Each test keeps its files
 * in a TempDir and reads results from the output folder, the report and the restore scripts.
 */
#include "CliRunner.h"
#include "fixtures/TempDir.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace twl::cli {
namespace {

namespace fs = std::filesystem;
using fixtures::ReadFileText;
using fixtures::TempDir;
using testing::RunTwl;

// What a saved tree must reproduce: each item's kind, contents or link target, and mtime.
std::map<std::string, std::string> Describe(const fs::path& root) {
    // Keyed by the path relative to root, so two trees compare equal whatever order the iterator
    // walks them in.
    std::map<std::string, std::string> items;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path& path = it->path();
        const std::string relative = fs::relative(path, root).string();
        // Skips, by name prefix, the folder mke2fs creates and the report and scripts the save
        // adds, so only the volume's own items are compared.
        if (relative.rfind("lost+found", 0) == 0 || relative.rfind("restore-", 0) == 0 ||
            relative.rfind("twl-save-report", 0) == 0)
            continue;
        // lstat rather than stat, so a link is described by its own target text, not by what it
        // points to.
        struct stat st {};
        ::lstat(path.c_str(), &st);
        std::string what;
        // A regular file records its bytes and its mtime, so a wrong block or a lost time both
        // change the map. A hard link shows up as two equal file entries.
        if (S_ISLNK(st.st_mode))
            what = "link " + fs::read_symlink(path).string();
        else if (S_ISDIR(st.st_mode))
            what = "folder";
        else if (S_ISREG(st.st_mode))
            what = "file " + ReadFileText(path) + " mtime " + std::to_string(st.st_mtime);
        else
            continue; // FIFOs are only listed
        items[relative] = what;
    }
    return items;
}

void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The folder every truth test saves back: nested folders, an empty file, a file of one
// block, one reaching the double-indirect blocks, a sparse file, links short and long, a
// hard link, names in UTF-8 and with spaces, and a FIFO.
void MakeTruthFolder(const fs::path& root) {
    WriteFile(root / "docs/deep/er/note.txt", "nested\n");
    fs::create_directories(root / "empty folder");
    WriteFile(root / "empty", "");
    WriteFile(root / "one block", std::string(1024, 'b'));
    // Byte i is i * 7 % 251, so neighbouring blocks differ and a block saved from the wrong place
    // is caught.
    std::string big(600 * 1024, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7 % 251);
    WriteFile(root / "docs/big.bin", big); // past 268 KiB: double indirect with 1 KiB blocks
    WriteFile(root / "sparse", "");
    // Extended to 300,000 bytes with no data, then six bytes are written at offset 150,000, giving
    // hole, data, hole.
    fs::resize_file(root / "sparse", 300000);
    std::fstream(root / "sparse", std::ios::in | std::ios::out | std::ios::binary)
        .seekp(150000)
        .write("middle", 6);
    fs::create_symlink("docs/deep/er/note.txt", root / "short link");
    fs::create_symlink(std::string(90, 'x') + "/far", root / "long link");
    fs::create_hard_link(root / "one block", root / "hard link");
    WriteFile(root / "caf\xc3\xa9 \xe2\x82\xac.txt", "utf-8\n");
    ::mkfifo((root / "pipe").c_str(), 0644);
    // Every regular file is set 400 days back, so Describe's mtime check sees a time the save must
    // copy from the inode rather than the time of writing. Links are skipped because
    // is_regular_file and last_write_time follow them to the target.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (!entry.is_symlink() && entry.is_regular_file())
            fs::last_write_time(entry.path(),
                                fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    }
}

// Runs once for each mke2fs option set given to INSTANTIATE_TEST_SUITE_P below.
class SaveTruth : public ::testing::TestWithParam<const char*> {};

TEST_P(SaveTruth, SaveAllReproducesTheFolderByteForByte) {
    TempDir dir;
    const fs::path source = dir.File("source");
    MakeTruthFolder(source);
    const std::string image = dir.File("fs.img");
    // E2FSPROGS_FAKE_TIME fixes the time mke2fs records, and -d copies the source folder into the
    // image. The 16384 blocks leave room for the 600 KiB file.
    ASSERT_EQ(fixtures::RunShell("E2FSPROGS_FAKE_TIME=1700000000 mke2fs -q -F " +
                                 std::string(GetParam()) + " -d " + source.string() + " " + image +
                                 " 16384 >/dev/null 2>&1"),
              0);
    const std::string out = dir.File("out");
    const auto run = RunTwl({"save", image, "--out", out, "--scripts"});
    EXPECT_EQ(run.status, 0) << run.err;
    // Every compared item must match in kind, bytes, link target and mtime. The FIFO is left out
    // on both sides, so its handling is checked through the report instead.
    EXPECT_EQ(Describe(out), Describe(source));
    EXPECT_NE(
        ReadFileText(fs::path(out) / "twl-save-report.txt").find("not created: ./pipe (FIFO)"),
        std::string::npos);
    // The scripts run, and run again, without a complaint.
    for (const char* script : {"restore-permissions.sh", "restore-ownership.sh"}) {
        // Each script runs twice. The second run, over a tree already restored, must also exit 0.
        EXPECT_EQ(fixtures::RunShell("sh " + out + "/" + script), 0) << script;
        EXPECT_EQ(fixtures::RunShell("sh " + out + "/" + script), 0) << script;
    }
    struct stat sparse {};
    ::stat((fs::path(out) / "sparse").c_str(), &sparse);
    // Fewer allocated bytes than the file's 300,000 means the save did not write its holes out as
    // zeros.
    EXPECT_LT(sparse.st_blocks * 512, 300000); // the holes stayed holes
}

// Once on ext2 with 1 KiB blocks, and once on ext3 with 4 KiB blocks and 256-byte inodes.
INSTANTIATE_TEST_SUITE_P(Volumes, SaveTruth,
                         ::testing::Values("-t ext2 -b 1024", "-t ext3 -b 4096 -I 256"));

// A deleted file whose entry its folder's records still hold is saved by its old path.
TEST(SaveCommand, DeletedFilesComeBackUnderTheirNames) {
    TempDir dir;
    const fs::path source = dir.File("source");
    WriteFile(source / "keep.txt", "kept\n");
    WriteFile(source / "gone.txt", std::string(5000, 'g'));
    const std::string image = dir.File("fs.img");
    // debugfs deletes gone.txt inside the finished image. The && chain means a failing mke2fs also
    // fails the assertion.
    ASSERT_EQ(fixtures::RunShell("E2FSPROGS_FAKE_TIME=1700000000 mke2fs -q -F -t ext2 -b 1024 -d " +
                                 source.string() + " " + image +
                                 " 4096 >/dev/null 2>&1 && debugfs -w -R 'rm /gone.txt' " + image +
                                 " >/dev/null 2>&1"),
              0);
    const std::string out = dir.File("out");
    // The path argument limits the save to /gone.txt, which is why keep.txt must be absent.
    const auto run = RunTwl({"save", image, "--turbo", "--out", out, "/gone.txt"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(ReadFileText(fs::path(out) / "gone.txt") == std::string(5000, 'g'));
    EXPECT_FALSE(fs::exists(fs::path(out) / "keep.txt")); // only what was asked
}

// A sparse file far larger than its volume, with data at both ends and a sound map, is a file:
// listed, and saved with every byte, its holes left as holes.
TEST(SaveCommand, ASparseFileLargerThanTheVolumeIsListedAndSavedWithItsHoles) {
    TempDir dir;
    const fs::path source = dir.File("source");
    fs::create_directories(source);
    // 64 MiB is sixteen times the 4 MiB volume (4096 blocks of 1 KiB), so the volume can hold the
    // file only because most of it is holes.
    const std::uint64_t size = std::uint64_t{64} << 20; // the volume holds 4 MiB
    {
        std::ofstream file(source / "sparse.bin", std::ios::binary);
        file << std::string(3000, 'A');
        // Seeking past the end before writing leaves a hole of size - 6000 bytes between the two
        // 3000-byte runs.
        file.seekp(static_cast<std::streamoff>(size - 3000));
        file << std::string(3000, 'Z');
    }
    const std::string image = dir.File("fs.img");
    ASSERT_EQ(fixtures::RunShell("E2FSPROGS_FAKE_TIME=1700000000 mke2fs -q -F -t ext2 -b 1024 -d " +
                                 source.string() + " " + image + " 4096 >/dev/null 2>&1"),
              0);
    const auto tree = RunTwl({"tree", image, "--format", "tsv"});
    EXPECT_NE(tree.out.find("sparse.bin"), std::string::npos) << tree.out << tree.err;
    // No "left out" notice: the tree must keep this file even though its size exceeds the volume.
    EXPECT_EQ(tree.err.find("left out"), std::string::npos) << tree.err;
    const std::string out = dir.File("out");
    const auto run = RunTwl({"save", image, "--out", out});
    EXPECT_EQ(run.status, 0) << run.err;
    const fs::path saved = fs::path(out) / "sparse.bin";
    ASSERT_EQ(fs::file_size(saved), size);
    EXPECT_EQ(fixtures::ReadFileBytes(saved.string()),
              fixtures::ReadFileBytes((source / "sparse.bin").string()));
    struct stat st {};
    ASSERT_EQ(::stat(saved.c_str(), &st), 0);
    EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, std::uint64_t{1} << 20); // holes
}

// Renames a file of the image in place: the same number of bytes, found by its old name.
void RenameInImage(const std::string& image, const std::string& from, const std::string& to) {
    // Equal lengths keep each directory record's name length and every later byte offset in the
    // image valid, because the bytes are overwritten in place.
    ASSERT_EQ(from.size(), to.size());
    std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    // Only the first occurrence of the old name anywhere in the image bytes is rewritten.
    const std::size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    file.seekp(static_cast<std::streamoff>(at));
    file.write(to.data(), static_cast<std::streamsize>(to.size()));
}

TEST(SaveCommand, HostileNamesNeverLeadOutsideTheDestination) {
    TempDir dir;
    const fs::path source = dir.File("source");
    WriteFile(source / "inner/xxxescape", "one\n");
    WriteFile(source / "inner/ayb", "two\n");
    WriteFile(source / "inner/q", "three\n");
    const std::string image = dir.File("fs.img");
    // -O ^dir_index builds folders without the name-keyed hash index, so rewriting an entry's name
    // bytes changes nothing else on the volume.
    ASSERT_EQ(fixtures::RunShell("E2FSPROGS_FAKE_TIME=1700000000 mke2fs -q -F -t ext2 -b 1024 -O "
                                 "^dir_index -d " +
                                 source.string() + " " + image + " 2048 >/dev/null 2>&1"),
              0);
    // Both new names contain '/', which an ext2 name never holds. Used as a path, the first would
    // climb out of the destination.
    RenameInImage(image, "xxxescape", "../escape");
    RenameInImage(image, "ayb", "a/b");
    const fs::path out = dir.File("nest/out");
    fs::create_directories(out);
    // The destination already holds "inner", a link to the test folder. The save must not write
    // through it, so the volume's inner folder becomes inner (2).
    fs::create_symlink(dir.Path(), out / "inner"); // a link in the destination: not followed
    const auto run = RunTwl({"save", image, "--out", out.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    // None of the places the two names could reach outside out may exist afterwards.
    EXPECT_FALSE(fs::exists(dir.File("nest/escape")));
    EXPECT_FALSE(fs::exists(dir.File("escape")));
    EXPECT_FALSE(fs::exists(dir.File("b")));
    const fs::path inner = out / "inner (2)";
    // Each '/' is saved as %2F, which leaves ".." as plain text inside a single file name.
    EXPECT_EQ(ReadFileText(inner / "..%2Fescape"), "one\n");
    EXPECT_EQ(ReadFileText(inner / "a%2Fb"), "two\n");
    EXPECT_EQ(ReadFileText(inner / "q"), "three\n");
    const std::string report = ReadFileText(out / "twl-save-report.txt");
    EXPECT_NE(report.find("renamed: ./inner was saved as ./inner (2)"), std::string::npos)
        << report;
    EXPECT_NE(report.find("renamed: ./inner (2)/../escape was saved as"), std::string::npos)
        << report;
}

// Names a shell would take apart, each with its own permission bits.
struct HostileName {
    std::string name;
    fs::perms mode;
};

// A function-local static built on the first call, so every caller gets the same list, and back()
// is always the folder.
const std::vector<HostileName>& HostileNames() {
    // All eleven modes are distinct, so a chmod that lands on the wrong name shows up as a wrong
    // mode.
    static const std::vector<HostileName> names = {
        {"new\nline", fs::perms(0600)},
        {"quo'te", fs::perms(0640)},
        {"back`touch pwned`tick", fs::perms(0604)},
        {"$(touch pwned)", fs::perms(0610)},
        {"back\\slash", fs::perms(0601)},
        {"-rf", fs::perms(0620)},
        {"bad \xff\xfe utf-8", fs::perms(0602)},
        {"tab\there\x1b[0m", fs::perms(0660)},
        {"end in newline\n", fs::perms(0606)},
        {"100%d\\n%s", fs::perms(0666)},
        {"-d\n$(touch pwned)", fs::perms(0700)}, // a folder, holding one of each
    };
    return names;
}

// Walks the whole tree under root, so a "pwned" file created in any folder a script could cd into
// is found.
bool AnyFileNamed(const fs::path& root, const std::string& name) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().filename() == name)
            return true;
    }
    return false;
}

TEST(SaveCommand, RestoreScriptsRunNoCommandFromANameAndReachEveryItem) {
    TempDir dir;
    const fs::path source = dir.File("source");
    const fs::path folder = source / HostileNames().back().name;
    fs::create_directories(folder);
    for (const HostileName& item : HostileNames()) {
        for (const fs::path& where : {source, folder}) {
            // The folder's own name is skipped because it already exists. Every other name is
            // written both at the top and inside the folder, with the name itself as its content.
            if (item.name == HostileNames().back().name)
                continue;
            WriteFile(where / item.name, item.name);
            fs::permissions(where / item.name, item.mode);
        }
    }
    fs::permissions(folder, HostileNames().back().mode);
    // A FIFO is only listed, as a comment naming it; a newline must not end that comment.
    ASSERT_EQ(::mkfifo((source / "pipe\ntouch pwned\n#").c_str(), 0644), 0);
    // Owners past 16 bits: the script gives back the whole owners, high words included.
    const bool root = fixtures::GiveWideOwners({source.string()});
    const std::string image = dir.File("fs.img");
    ASSERT_EQ(fixtures::RunShell("E2FSPROGS_FAKE_TIME=1700000000 mke2fs -q -F -t ext2 -b 1024 -d " +
                                 source.string() + " " + image + " 2048 >/dev/null 2>&1"),
              0);
    const fs::path out = dir.File("out");
    const auto run = RunTwl({"save", image, "--out", out.string(), "--scripts"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Every line is a comment or one of the script's own commands.
    for (const char* script : {"restore-permissions.sh", "restore-ownership.sh"}) {
        std::istringstream lines(ReadFileText(out / script));
        for (std::string line; std::getline(lines, line);) {
            // The allowed lines are comments, the cd steps that walk the tree, chmod, chown -h,
            // and the printf assignment that rebuilds a name from escapes. Any other line would be
            // a name that broke out of its quoting.
            const bool known = line.rfind("#", 0) == 0 || line.rfind("cd -- ", 0) == 0 ||
                               line == "cd -P .. || exit 1" || line.rfind("cd -P -- ", 0) == 0 ||
                               line.rfind("chmod ", 0) == 0 || line.rfind("chown -h ", 0) == 0 ||
                               line.rfind("p=$(printf '", 0) == 0;
            EXPECT_TRUE(known) << script << ": " << line;
        }
    }
    const fs::path scratch = dir.File("scratch");
    fs::create_directories(scratch);
    for (const char* shell : {"sh", "bash"}) {
        // Before each shell, every saved item except the links is reset to 0755, so the expected
        // modes can only come from that shell's run of the script. Links are skipped because
        // fs::permissions would follow them.
        for (const auto& entry : fs::recursive_directory_iterator(out)) {
            if (!entry.is_symlink())
                fs::permissions(entry.path(), fs::perms(0755));
        }
        for (const char* script : {"restore-permissions.sh", "restore-ownership.sh"}) {
            // Only root gives files to others: a normal user's ownership script fails for them.
            if (!root && script == std::string("restore-ownership.sh"))
                continue;
            // Each script runs from an unrelated folder, so it has to reach the tree through its
            // own cd lines. stderr is discarded and only the exit status is checked.
            EXPECT_EQ(fixtures::RunShell("cd " + scratch.string() + " && " + shell + " " +
                                         (out / script).string() + " 2>/dev/null"),
                      0)
                << shell << " " << script;
        }
        EXPECT_FALSE(AnyFileNamed(dir.Path(), "pwned")) << shell;
        for (const HostileName& item : HostileNames()) {
            for (const fs::path& where : {out, out / HostileNames().back().name}) {
                struct stat st {};
                ASSERT_EQ(::lstat((where / item.name).c_str(), &st), 0) << item.name;
                EXPECT_EQ(st.st_mode & 07777, static_cast<unsigned>(item.mode))
                    << shell << " " << where << "/" << item.name;
                // Owners are compared only as root, because only then does the ownership script
                // run.
                if (root) {
                    EXPECT_EQ(st.st_uid, fixtures::kWideUid) << item.name;
                    EXPECT_EQ(st.st_gid, fixtures::kWideGid) << item.name;
                }
                if (item.name == HostileNames().back().name)
                    break; // the folder itself, not inside itself
            }
        }
    }
}

// A volume whose top folder holds files named like the program's own report and scripts: the
// program's are the ones under those names, and the volume's are saved beside them under
// numbered names. A file the tree left out for its size fails the save and is named in the
// report, escaped, and a name escapes make too long for a file name is cut to fit.
TEST(SaveCommand, TheProgramsOwnFilesKeepTheirNamesAndEveryItemIsToldInTheReport) {
    TempDir dir;
    const fs::path source = dir.File("source");
    // Names the save writes into the destination's top folder, each given different contents on
    // the volume.
    const std::map<std::string, std::string> own = {
        {"restore-ownership.sh", "echo the volume's own\n"},
        {"restore-permissions.sh", "echo the volume's own\n"},
        {"twl-save-report.txt", "the volume's report\n"},
    };
    for (const auto& [name, text] : own)
        WriteFile(source / name, text);
    // A 255-byte name, the longest ext2 allows, later rewritten as 255 slashes.
    WriteFile(source / std::string(255, 'Q'), "long\n");
    WriteFile(source / "newXline", std::string(2048, 'h'));
    const std::string image = dir.File("fs.img");
    // debugfs's sif sets newXline's recorded size to 0x10000000000 bytes, far beyond the 2 MiB
    // volume, so the tree leaves that file out.
    ASSERT_EQ(fixtures::RunShell("E2FSPROGS_FAKE_TIME=1700000000 mke2fs -q -F -t ext2 -b 1024 -O "
                                 "^dir_index -d " +
                                 source.string() + " " + image +
                                 " 2048 >/dev/null 2>&1 && debugfs -w -R 'sif /newXline size "
                                 "0x10000000000' " +
                                 image + " >/dev/null 2>&1"),
              0);
    RenameInImage(image, std::string(255, 'Q'), std::string(255, '/'));
    // Same length as newXline. The report must show the newline escaped.
    RenameInImage(image, "newXline", "new\nline");
    const fs::path out = dir.File("out");
    const auto run = RunTwl({"save", image, "--out", out.string(), "--scripts"});
    EXPECT_EQ(run.status, 1) << run.err; // the file left out is not saved
    for (const auto& [name, text] : own) {
        // The plain name now holds the program's own output, and the volume's file sits under the
        // name with " (2)" placed before the extension.
        EXPECT_NE(ReadFileText(out / name), text) << name;
        const std::string numbered =
            fs::path(name).stem().string() + " (2)" + fs::path(name).extension().string();
        EXPECT_EQ(ReadFileText(out / numbered), text) << numbered;
    }
    EXPECT_EQ(ReadFileText(out / "restore-ownership.sh").rfind("#!/bin/sh", 0), 0u);
    for (const char* script : {"restore-permissions.sh", "restore-ownership.sh"})
        EXPECT_NE(run.err.find("Restore script: " + (out / script).string() + "\n"),
                  std::string::npos)
            << run.err;
    std::string longName;
    for (const auto& entry : fs::directory_iterator(out)) {
        // Each '/' becomes three characters, 765 in all, so the saved name is found by its %2F%2F
        // start and must have been cut to 255 bytes or fewer.
        if (entry.path().filename().string().rfind("%2F%2F", 0) == 0)
            longName = entry.path().filename().string();
    }
    EXPECT_LE(longName.size(), 255u);
    EXPECT_EQ(ReadFileText(out / longName), "long\n") << longName;
    const std::string report = ReadFileText(out / "twl-save-report.txt");
    EXPECT_NE(report.find("renamed: ./restore-ownership.sh was saved as ./restore-ownership "
                          "(2).sh"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("failed: ./new\\nline (left out of the tree: its size is larger than "
                          "the volume)"),
              std::string::npos)
        << report;
    // No raw newline from the name may reach the report, where it would start a false line.
    EXPECT_EQ(report.find("new\nline"), std::string::npos) << report;
    EXPECT_NE(report.find("was saved as ./" + longName), std::string::npos) << report;
}

TEST(SaveCommand, TheSourceIsNeverADestinationAndPathsMustExist) {
    TempDir dir;
    const fs::path source = dir.File("source");
    WriteFile(source / "a.txt", "a\n");
    const std::string image = dir.File("fs.img");
    ASSERT_EQ(fixtures::RunShell("mke2fs -q -F -t ext2 -d " + source.string() + " " + image +
                                 " 1024 >/dev/null 2>&1"),
              0);
    const auto onImage = RunTwl({"save", image, "--out", image});
    // Status 2 both for a destination that is the image itself and, below, for a path the
    // catalogue lacks.
    EXPECT_EQ(onImage.status, 2);
    EXPECT_NE(onImage.err.find("will not save into the image being recovered from"),
              std::string::npos);
    const auto missing = RunTwl({"save", image, "--out", dir.File("out"), "/nothing"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("no such path in the catalogue: /nothing"), std::string::npos);
}

} // namespace
} // namespace twl::cli
