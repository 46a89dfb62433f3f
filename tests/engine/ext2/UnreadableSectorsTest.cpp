// Sectors that cannot be read, in the places the volume open, the tree walk and Turbo Scan
// read: each reads as zeros, costs what it held and nothing more, and is counted.

#include "ext2/TreeBuilder.h"
#include "ext2/TurboScan.h"
#include "fixtures/Ext2ImageBuilder.h"
#include "fixtures/MemoryBlockReader.h"
#include "session/ListedVolumes.h"

#include <functional>
#include <map>
#include <set>

#include <gtest/gtest.h>

namespace twl {
namespace {

using fixtures::Ext2Image;
using fixtures::Ext2Options;
using fixtures::InodeFields;

constexpr char kPath[] = "/test/unreadable.img";

// A session over `image` (at sector 0) whose sectors `bad` fail every read, with the volume
// listed as its only partition.
class Session {
public:
    Session(const Ext2Image& image, std::set<std::uint64_t> bad)
        : m_medium(image.ToMedium()), session({}, fixtures::MemoryFactory{kPath, m_medium}) {
        m_medium->badSectors = std::move(bad);
        EXPECT_TRUE(session.Source().SelectImageFile(kPath).Ok());
        session.SetMode(ProcessingMode::kTable);
        session.Lists().partitions.entries.push_back(
            PartitionEntry{0, kLinuxPartitionType, 0, image.Sectors()});
    }

    OpenOutcome Open() {
        // The callback answers every question with yes, so any offer of a superblock copy is
        // taken.
        return OpenListedVolume(session, 0, [] { return true; });
    }

    void BuildTree() {
        // The reader is built over the volume the last Open set up, so BuildTree and Turbo need a
        // successful Open first.
        VolumeReader reader(session.Source(), *session.Volume());
        TreeBuilder builder(reader, session.Catalogue(), session.Counters(), session.Stop(),
                            m_events);
        builder.BuildTree();
    }

    void Turbo() {
        VolumeReader reader(session.Source(), *session.Volume());
        TurboScan scan(reader, session.Catalogue(), session.Counters(), session.Stop(), m_events);
        RunTurboScan(scan, session.Catalogue(), session.Stop(), m_events);
    }

    // Every node below the root, headers left out, as "path size mtime".
    std::vector<std::string> Listing() const {
        // Walks the catalogue depth first from the root anchor with an explicit stack of (node,
        // path) pairs. A header node is skipped together with everything below it, since it is
        // never pushed. The sort at the end makes the result independent of walk order.
        std::vector<std::string> lines;
        const Catalog& catalog = session.Catalogue();
        std::vector<std::pair<NodeId, std::string>> stack{{kRootAnchor, ""}};
        while (!stack.empty()) {
            const auto [parent, prefix] = stack.back();
            stack.pop_back();
            for (NodeId id = catalog.Node(parent).first_child; id != kNoNode;
                 id = catalog.Node(id).next_sibling) {
                const CatalogNode& node = catalog.Node(id);
                if (node.is_header)
                    continue;
                const std::string path = prefix + "/" + std::string(catalog.Name(id));
                lines.push_back(path + " " + std::to_string(node.size) + " " +
                                std::to_string(node.mtime));
                stack.emplace_back(id, path);
            }
        }
        std::sort(lines.begin(), lines.end());
        return lines;
    }

private:
    // Declared ahead of session so it is built first: the session's factory is handed this medium
    // in the constructor's initialiser list.
    std::shared_ptr<fixtures::MemoryMedium> m_medium;
    EngineEvents m_events;

public:
    RecoverySession session;
};

// The sectors of block `block` of a 1 KiB-block image at sector 0.
std::set<std::uint64_t> BlockSectors(BlockNo block) {
    // Sectors are 512 bytes, so each 1 KiB block covers two sectors; block 2 (the primary
    // descriptor table) is sectors 4 and 5.
    return {std::uint64_t{block} * 2, std::uint64_t{block} * 2 + 1};
}

std::uint64_t InodeSector(const Ext2Image& image, InodeNo n) {
    // The sector that holds inode n; inodes that share a sector are lost together when it is made
    // unreadable.
    return image.InodeOffset(n) / kSectorSize;
}

TEST(UnreadableSectors, AnUnreadablePrimarySuperblockOrTableLeadsToTheCopy) {
    struct Case {
        const char* name;
        std::function<std::set<std::uint64_t>(const Ext2Image&)> bad;
        bool backup;
        OpenOutcome outcome;
    };
    const Case cases[] = {
        {"primary superblock",
         [](const Ext2Image&) {
             // Bytes 1024 to 2047, the primary superblock of a 1 KiB-block image.
             return std::set<std::uint64_t>{2, 3};
         },
         true, OpenOutcome::kOpened},
        {"primary descriptor table", [](const Ext2Image&) { return BlockSectors(2); }, true,
         OpenOutcome::kOpened},
        {"primary superblock, no copy", [](const Ext2Image&) { return std::set<std::uint64_t>{2}; },
         false, OpenOutcome::kNoValidSuperblock},
    };
    for (const Case& c : cases) {
        Ext2Options options;
        options.groups = 2;
        Ext2Image image(options);
        image.AddFile(2, "kept.txt", std::vector<std::uint8_t>(100, 'k'));
        // Only the first two cases get a copy in group 1; the third has nothing to fall back on.
        if (c.backup)
            image.WriteBackup(1);
        Session s(image, c.bad(image));
        EXPECT_EQ(s.Open(), c.outcome) << c.name;
        // Every case counts its failed reads, including the ones that went on to open the volume.
        EXPECT_GT(s.session.Source().UnreadableSectors(), 0u) << c.name;
        if (c.outcome != OpenOutcome::kOpened) {
            EXPECT_EQ(s.session.Volume(), nullptr) << c.name;
            continue;
        }
        ASSERT_NE(s.session.Volume(), nullptr) << c.name;
        // Group number 1 shows the copy in group 1 was taken, not the primary.
        EXPECT_EQ(s.session.Volume()->sb.s_block_group_nr, 1) << c.name;
        s.BuildTree();
        // The file is read through the copy with its size and timestamp intact.
        EXPECT_EQ(s.Listing(), (std::vector<std::string>{"/kept.txt 100 1700000000"})) << c.name;
    }
}

// docs (a.txt, b.txt), pics (c.txt) and top.txt in the root, each file of 10 bytes.
struct Tree {
    Ext2Image image;
    InodeNo docs, pics, a, b, c, top;
};

Tree MakeTree() {
    Ext2Options options;
    options.inodesPerGroup = 64;
    // A small inodesPerGroup keeps the whole tree inside group 0's inode table.
    Tree t{Ext2Image(options), 0, 0, 0, 0, 0, 0};
    const std::vector<std::uint8_t> ten(10, 'x');
    t.docs = t.image.AddDirectory(2, "docs");
    t.a = t.image.AddFile(t.docs, "a.txt", ten);
    t.b = t.image.AddFile(t.docs, "b.txt", ten);
    // Far enough on to have an inode-table sector of their own.
    for (int i = 0; i < 8; ++i)
        t.image.AllocateInode();
    t.pics = t.image.AddDirectory(2, "pics");
    t.c = t.image.AddFile(t.pics, "c.txt", ten);
    for (int i = 0; i < 8; ++i)
        t.image.AllocateInode();
    t.top = t.image.AddFile(2, "top.txt", ten);
    return t;
}

TEST(UnreadableSectors, TheTreeWalkLosesOnlyWhatAnUnreadableSectorHeld) {
    const std::string time = " 1700000000";
    struct Case {
        const char* name;
        std::function<std::set<std::uint64_t>(Tree&)> bad;
        std::vector<std::string> listing;
    };
    const Case cases[] = {
        {"docs' folder block",
         [](Tree& t) { return BlockSectors(t.image.ReadInode(t.docs).i_block[0]); },
         {"/docs 1024" + time, "/pics 1024" + time, "/pics/c.txt 10" + time, "/top.txt 10" + time}},
        // The entries stay, named by their folder; their inodes read as zeros.
        {"the inode-table sector of pics and c.txt",
         [](Tree& t) { return std::set<std::uint64_t>{InodeSector(t.image, t.pics)}; },
         {"/docs 1024" + time, "/docs/a.txt 10" + time, "/docs/b.txt 10" + time, "/pics 0 0",
          "/top.txt 10" + time}},
        {"top.txt's data block only",
         [](Tree& t) { return BlockSectors(t.image.ReadInode(t.top).i_block[0]); },
         {"/docs 1024" + time, "/docs/a.txt 10" + time, "/docs/b.txt 10" + time,
          "/pics 1024" + time, "/pics/c.txt 10" + time, "/top.txt 10" + time}},
    };
    for (const Case& c : cases) {
        Tree t = MakeTree();
        // These checks hold the layout the cases rely on. pics and c.txt must share one inode
        // sector, and docs and top.txt must lie outside it.
        ASSERT_EQ(InodeSector(t.image, t.pics), InodeSector(t.image, t.c)) << c.name;
        ASSERT_NE(InodeSector(t.image, t.pics), InodeSector(t.image, t.top)) << c.name;
        ASSERT_NE(InodeSector(t.image, t.pics), InodeSector(t.image, t.docs)) << c.name;
        Session s(t.image, c.bad(t));
        ASSERT_EQ(s.Open(), OpenOutcome::kOpened) << c.name;
        s.BuildTree();
        EXPECT_EQ(s.Listing(), c.listing) << c.name;
    }
}

TEST(UnreadableSectors, TurboScanLosesOnlyWhatAnUnreadableSectorHeld) {
    // A folder no entry names any more, with a file, and a deleted file in another sector.
    Ext2Options options;
    options.inodesPerGroup = 64;
    Ext2Image image(options);
    const InodeNo lost = image.AddDirectory(2, "gone");
    const InodeNo g = image.AddFile(lost, "g.txt", std::vector<std::uint8_t>(20, 'g'));
    // Rewriting the root with only "." and ".." leaves "gone" named by no entry, so only Turbo
    // Scan can find it.
    image.WriteDirectory(2, {{2, ".", 2, {}, {}}, {2, "..", 2, {}, {}}});
    for (int i = 0; i < 8; ++i)
        image.AllocateInode();
    InodeFields deleted;
    // A deleted regular file: i_dtime is set and one block is allocated for its 30 bytes.
    deleted.i_mode = 0x81A4;
    deleted.i_size = 30;
    deleted.i_dtime = fixtures::kBuildTime;
    deleted.i_blocks = 2;
    deleted.i_block[0] = image.AllocateBlock();
    const InodeNo gone = image.AllocateInode();
    image.WriteInode(gone, deleted);
    // The deleted inode must sit in a different sector from the lost folder, or one bad sector
    // would hit both cases.
    ASSERT_NE(InodeSector(image, lost), InodeSector(image, gone));

    const std::string lostFolder = "/Lost Folders1/Lost Folder" + std::to_string(lost);
    const std::string deletedFile = "/Deleted Files1/Inode" + std::to_string(gone) + " 30 ";
    // A container is listed only when it holds something.
    const std::string deletedFiles = "/Deleted Files1 0 0";
    const std::string lostFiles = "/Lost Files1 0 0";
    const std::string lostFolders = "/Lost Folders1 0 0";
    struct Case {
        const char* name;
        std::set<std::uint64_t> bad;
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {"nothing",
         {},
         {deletedFiles, deletedFile + "1700000000", lostFolders, lostFolder + " 1024 1700000000",
          lostFolder + "/g.txt 20 1700000000"}},
        {"the deleted file's inode sector",
         {InodeSector(image, gone)},
         {lostFolders, lostFolder + " 1024 1700000000", lostFolder + "/g.txt 20 1700000000"}},
        // g.txt's inode is still there: no folder names it, so it is a lost file.
        {"the lost folder's block",
         BlockSectors(image.ReadInode(lost).i_block[0]),
         {deletedFiles, deletedFile + "1700000000", lostFiles,
          "/Lost Files1/Inode" + std::to_string(g) + " 20 1700000000"}},
    };
    for (const Case& c : cases) {
        Session s(image, c.bad);
        ASSERT_EQ(s.Open(), OpenOutcome::kOpened) << c.name;
        s.BuildTree();
        // Turbo Scan runs after the tree walk, over the same catalogue the walk filled.
        s.Turbo();
        std::vector<std::string> expected = c.found;
        // Listing() comes back sorted, so the expected lines are sorted the same way before
        // comparing.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(s.Listing(), expected) << c.name;
        // The unreadable count is nonzero exactly when the case marks some sector bad.
        EXPECT_EQ(s.session.Source().UnreadableSectors() != 0, !c.bad.empty()) << c.name;
    }
}

} // namespace
} // namespace twl
