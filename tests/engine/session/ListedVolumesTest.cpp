// Which listed volumes the volume page marks as having a damaged primary superblock: those
// whose primary fails while a copy lies where a group's backup belongs, in every layout
// mke2fs makes; a volume that is whole, or holds no ext2 copy at all, is not marked.

#include "session/ListedVolumes.h"

#include "fixtures/TempDir.h"
#include "session/SourceOpening.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace twl {
namespace {

struct Case {
    const char* what;
    std::string mke2fs; // options and size in KiB; "" for a file of zeros
    bool zeroPrimary;   // the primary superblock (bytes 1024-2047) overwritten with zeros
    std::optional<std::uint64_t> marked;
};

TEST(ListedVolumes, APrimarySuperblockIsMarkedDamagedWhenABackupIsWhereItBelongs) {
    const Case cases[] = {
        {"1 KiB blocks, groups of 1024", "-b 1024 -g 1024 ... 4096", true, 1025},
        {"1 KiB blocks, default groups", "-b 1024 ... 10240", true, 8193},
        {"4 KiB blocks, default groups", "-b 4096 ... 133120", true, 32768},
        {"whole", "-b 1024 ... 10240", false, std::nullopt},
        {"no file system", "", true, std::nullopt},
    };
    for (const Case& c : cases) {
        fixtures::TempDir dir;
        const std::string image = dir.File("volume.img");
        std::string options = c.mke2fs;
        if (options.empty()) {
            std::filesystem::resize_file(
                (std::ofstream(image).close(), std::filesystem::path(image)), 10 << 20);
        } else {
            options.replace(options.find("..."), 3, image);
            ASSERT_EQ(fixtures::RunShell("mke2fs -q -F -t ext2 " + options + " >/dev/null 2>&1"), 0)
                << c.what;
        }
        if (c.zeroPrimary) {
            ASSERT_EQ(fixtures::RunShell("dd if=/dev/zero of=" + image +
                                         " bs=1024 seek=1 count=1 conv=notrunc status=none"),
                      0);
        }
        RecoverySession session;
        ASSERT_TRUE(OpenSource(session, {kImageDriveId, image}).Ok()) << c.what;
        const ListedVolume volume{0, std::filesystem::file_size(image) / kSectorSize, ""};
        EXPECT_EQ(DamagedPrimaryBackupBlock(session, volume), c.marked) << c.what;
    }
}

} // namespace
} // namespace twl
