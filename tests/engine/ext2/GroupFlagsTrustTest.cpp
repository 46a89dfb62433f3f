// Whether a group's INODE_UNINIT flag and unused count are believed. On the kernel-made spread
// volume a record with a sound checksum is written (by debugfs) into group 15's table, which
// its descriptors call never initialised. Read through the primary descriptors, which pass
// their checksums, that space is not read at all; read through group 1's backup copies, it
// is, and the record is taken on its own checksum.

#include "ext2/VolumeReader.h"
#include "fixtures/JournalImages.h"
#include "fixtures/MemoryBlockReader.h"
#include "fixtures/TempDir.h"
#include "session/SourceOpening.h"

#include <gtest/gtest.h>

namespace twl {
namespace {

constexpr char kPath[] = "/test/spread.img";
constexpr InodeNo kPlanted = 15 * 128 + 1; // group 15's first inode

TEST(GroupFlagsTrust, OnlyPrimaryDescriptorsThatPassTheirChecksumsHideTableSpace) {
    struct Case {
        const char* name;
        bool zeroPrimary;
        std::uint16_t mode; // of the planted inode as read
    };
    const Case cases[] = {
        {"primary descriptors: the flags are believed", false, 0},
        {"backup descriptors: the record is judged by its checksum", true, 0100644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::TempDir dir;
        const std::string image = fixtures::JournalImage("spread", dir);
        ASSERT_FALSE(image.empty());
        // top.txt's record, written with the checksum of the inode it now is.
        ASSERT_EQ(fixtures::RunShell("debugfs -w -R 'copy_inode <12> <" + std::to_string(kPlanted) +
                                     ">' '" + image + "' >/dev/null 2>&1"),
                  0);
        if (c.zeroPrimary) { // superblock and descriptor block
            ASSERT_EQ(fixtures::RunShell("dd if=/dev/zero of='" + image +
                                         "' bs=1024 seek=1 count=2 conv=notrunc status=none"),
                      0);
        }
        auto medium = std::make_shared<fixtures::MemoryMedium>();
        medium->bytes = fixtures::ReadFileBytes(image);
        RecoverySession session({}, fixtures::MemoryFactory{kPath, medium});
        EngineEvents quiet;
        const VolumeOpening opening = OpenSourceVolume(
            session, {kImageDriveId, kPath}, VolumeSearch(), 0, [] { return true; }, quiet);
        ASSERT_EQ(opening.outcome, OpenOutcome::kOpened) << opening.text;
        ASSERT_EQ(session.Volume()->sb.s_block_group_nr, c.zeroPrimary ? 1u : 0u);
        VolumeReader reader(session.Source(), *session.Volume());
        EXPECT_EQ(InodeView{reader.ReadInode(kPlanted).record}.i_mode(), c.mode);
        EXPECT_EQ(InodeView{reader.ReadInode(12).record}.i_mode(), 0100644) << "top.txt";
    }
}

} // namespace
} // namespace twl
