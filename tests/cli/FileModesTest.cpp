/*
 * Checks that each file the program writes (image copy, map, scan information file, saved file and
 * the two restore scripts) takes its mode from the process umask. One partitioned disk image is
 * built first. Then, for each of three umasks, the image, scaninfo and save commands write into
 * their own folder, and each output's permission bits are compared.
 */
#include "CliRunner.h"
#include "fixtures/TempDir.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace twl::cli {
namespace {

using fixtures::TempDir;
using testing::RunTwl;

// Returns the permission bits without following a link. When lstat fails, it returns a value with
// a bit above 07777, which no expected mode can equal, so a missing file fails the comparison.
unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777u : 01000000u;
}

// Everything the program writes is its maker's to open: files get 0666 and scripts 0777, less
// what the umask keeps from others, as dd leaves them.
TEST(FileModes, WhatTheProgramMakesTakesTheUmask) {
    TempDir dir;
    const std::string source = dir.File("src");
    std::filesystem::create_directories(source + "/docs");
    std::ofstream(source + "/docs/note.txt") << "kept\n";
    std::ofstream(dir.File("layout")) << "label: dos\nstart=2048, size=4096, type=83\n";
    const std::string disk = dir.File("disk.img");
    ASSERT_EQ(fixtures::RunShell(std::string(TWL_MAKE_DISK_IMAGE) + " " + disk + " 3 " +
                                 dir.File("layout") + " 1:ext2:" + source + ":modes >/dev/null"),
              0);
    const struct {
        mode_t umask;
        unsigned file;
        unsigned script;
    } cases[] = {{022, 0644, 0755}, {027, 0640, 0750}, {002, 0664, 0775}};
    for (const auto& with : cases) {
        const std::string at = dir.File("u" + std::to_string(with.umask));
        std::filesystem::create_directories(at);
        // The umask is changed only around the three runs and restored before any ASSERT can leave
        // the test, so a failure does not carry it into later tests.
        const mode_t before = ::umask(with.umask);
        const auto image = RunTwl({"image", disk, "-o", at + "/copy.img", "--map", at + "/map"});
        const auto info = RunTwl({"scaninfo", "save", disk, "-o", at + "/scan.tw1"});
        const auto save = RunTwl({"save", disk, "--out", at + "/out", "--scripts"});
        ::umask(before);
        ASSERT_EQ(image.status, 0) << image.err;
        ASSERT_EQ(info.status, 0) << info.err;
        ASSERT_EQ(save.status, 0) << save.err;
        for (const char* file : {"/copy.img", "/map", "/scan.tw1", "/out/docs/note.txt"})
            EXPECT_EQ(ModeOf(at + file), with.file) << file << " umask " << with.umask;
        for (const char* script : {"/out/restore-permissions.sh", "/out/restore-ownership.sh"})
            EXPECT_EQ(ModeOf(at + script), with.script) << script << " umask " << with.umask;
    }
}

} // namespace
} // namespace twl::cli
