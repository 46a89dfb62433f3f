/*
 * These tests drive the ext2 tree-creation worker end to end. Most of them build an ext2 image
 * with the fixture builder and place it on an in-memory medium at sector kStart. Walk opens that
 * image through a recovery session as a listed Linux partition, runs TreeBuilder through
 * RunTreeCreation, and leaves the catalogue, counters and RecordingEvents' captured messages,
 * percents and log rows for the checks. RunTurbo must follow Run, because Turbo Scan adds to the
 * catalogue and counters the walk left. The last tests call SizeLineText, EntriesFoundText and the
 * record parser ForEachDirectoryRecord directly, with no volume.
 */
#include "ext2/TreeBuilder.h"

#include "ext2/DirectoryRecords.h"
#include "ext2/TurboScan.h"
#include "fixtures/Ext2ImageBuilder.h"
#include "fixtures/MemoryBlockReader.h"
#include "fixtures/TempDir.h"
#include "scaninfo/ScanInfoReader.h"
#include "scaninfo/ScanInfoWriter.h"
#include "session/ListedVolumes.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace twl {
namespace {

namespace ext2 = fixtures::ext2;
using fixtures::Ext2Image;
using fixtures::Ext2Options;
using fixtures::InodeFields;
using fixtures::RawDirEntry;

// The image's name: the memory factory serves the medium under it and SelectImageFile opens it by
// it, so both uses must agree.
constexpr char kPath[] = "/test/ext2.img";
// The volume starts this many sectors into the medium, so every medium byte offset the tests
// compute adds SectorOffset(kStart).
constexpr SectorNo kStart = 63;

// Keeps every event the worker raises so tests can compare them whole. TreeProgress can also ask
// for a stop once entriesFound reaches stopAfter, which lets a test end a walk part-way.
class RecordingEvents : public EngineEvents {
public:
    // One percent is pushed per call; the percent test expects one per file listed, four for four
    // files.
    void TreeProgress(const TreeCounters& counters, int percent) override {
        percents.push_back(percent);
        // stopAfter 0 turns this off. The test is for equality, so the stop is asked once, when
        // the count reaches that value. `stop` must be set, and Walk sets it.
        if (stopAfter != 0 && counters.entriesFound == stopAfter)
            stop->RequestStop();
    }
    void Progress(int percent) override { progress = percent; }
    void Message(MessageIcon, const std::string& text) override { messages.push_back(text); }
    void WorkerDone(WorkerResult result) override { done = result; }
    void LogRow(const ProcessLogEntry& entry, LogIcon) override {
        // Every log row must carry a status text; an empty one fails the test at the row itself.
        EXPECT_FALSE(entry.status.empty());
        // The status and icon are dropped, so tests compare rows as whole "process: description"
        // strings.
        rows.push_back(entry.processName + ": " + entry.description);
    }
    // The rows that hold `text`.
    std::size_t RowsWith(const std::string& text) const {
        // count_if counts rows, not occurrences: a row holding the text twice counts once.
        return static_cast<std::size_t>(
            std::count_if(rows.begin(), rows.end(),
                          [&](const auto& row) { return row.find(text) != std::string::npos; }));
    }

    std::vector<std::string> rows; // process-log rows, "process: description"
    std::vector<int> percents;     // one per entry listed
    std::vector<std::string> messages;
    // Stays -1 until Progress is called, so a missing final report cannot pass for 0.
    int progress = -1;
    // Empty until WorkerDone reports a result.
    std::optional<WorkerResult> done;
    std::uint32_t stopAfter = 0; // entries after which the events ask for a stop
    StopControl* stop = nullptr;
};

// The volume opened at sector kStart through a session (from a backup superblock when the
// primary is damaged), and the tree-creation worker run on it.
class Walk {
public:
    // `volumeSectors` lists the volume larger than the image (the medium reports that size).
    explicit Walk(const Ext2Image& image, SectorCount volumeSectors = 0)
        : m_medium(image.ToMedium(kStart)),
          m_session({}, fixtures::MemoryFactory{kPath, m_medium}) {
        // 0 means the image's own size. A larger value makes the partition entry and the medium
        // claim more sectors than the image holds, as the 16 GiB large-file case needs.
        const SectorCount sectors = volumeSectors != 0 ? volumeSectors : image.Sectors();
        // The medium's size runs from its start: kStart sectors before the volume plus the
        // volume's own sectors.
        m_medium->reportedSize = SectorOffset(kStart + sectors);
        EXPECT_TRUE(m_session.Source().SelectImageFile(kPath).Ok());
        // Table mode comes before the partition entry is pushed; OpenListedVolume then opens entry
        // 0 of that list.
        m_session.SetMode(ProcessingMode::kTable);
        // Index 0, the Linux type, start kStart and the volume's length in sectors.
        m_session.Lists().partitions.entries.push_back(
            PartitionEntry{0, kLinuxPartitionType, kStart, sectors});
        // The lambda answers every question with true. `opened` is kept so that Run does nothing
        // when opening failed, while the EXPECT reports it.
        opened = OpenListedVolume(m_session, 0, [] { return true; }) == OpenOutcome::kOpened;
        EXPECT_TRUE(opened);
        // Points the events' stop requests at the session's StopControl, the same one the builder
        // and RunTreeCreation watch.
        events.stop = &m_session.Stop();
    }

    void Run() {
        // A volume that did not open has no Volume() to read; Run returns quietly and the test's
        // own checks fail instead.
        if (!opened)
            return;
        // A fresh reader over the session's source and opened volume, made per run; RunTurbo
        // builds one the same way without checking `opened`.
        VolumeReader reader(m_session.Source(), *m_session.Volume());
        TreeBuilder builder(reader, m_session.Catalogue(), m_session.Counters(), m_session.Stop(),
                            events);
        // RunTreeCreation reports the end message, final progress and WorkerDone result through
        // `events`.
        RunTreeCreation(builder, m_session.Stop(), events);
    }

    // Turbo Scan over the tree built by Run; true when it ran to its end.
    bool RunTurbo() {
        VolumeReader reader(m_session.Source(), *m_session.Volume());
        TurboScan scan(reader, m_session.Catalogue(), m_session.Counters(), m_session.Stop(),
                       events);
        // Uses the same catalogue and counters as Run, so what Turbo Scan finds is added to the
        // tree the walk built.
        return RunTurboScan(scan, m_session.Catalogue(), m_session.Stop(), events);
    }

    // Gives tests the session for scan-information files and for swapping or limiting its
    // catalogue.
    RecoverySession& Session() { return m_session; }
    // The shared medium, whose readOffsets and readLengths log every read the worker makes.
    fixtures::MemoryMedium& Medium() { return *m_medium; }
    const Catalog& Catalogue() const { return m_session.Catalogue(); }
    const TreeCounters& Counters() { return m_session.Counters(); }

    // The child list of `parent`: names in order, a header as "#" and its name.
    std::vector<std::string> Children(NodeId parent = kRootAnchor) const {
        // Follows first_child, then next_sibling until kNoNode; a node with no list gives an empty
        // vector.
        std::vector<std::string> names;
        for (NodeId id = Catalogue().Node(parent).first_child; id != kNoNode;
             id = Catalogue().Node(id).next_sibling) {
            const std::string name = StoredName(Catalogue(), id);
            // StoredName gives a header its folder's path. The "#" prefix lets one vector show the
            // header and the entries in list order.
            names.push_back(Catalogue().Node(id).is_header ? "#" + name : name);
        }
        return names;
    }

    // The first node named `name` in the child list of `parent`, headers left out.
    NodeId IdOf(const std::string& name, NodeId parent = kRootAnchor) const {
        for (NodeId id = Catalogue().Node(parent).first_child; id != kNoNode;
             id = Catalogue().Node(id).next_sibling) {
            // Compares Catalogue().Name, and headers are skipped, so a header can never be
            // returned even if its name matched.
            if (Catalogue().Name(id) == name && !Catalogue().Node(id).is_header)
                return id;
        }
        return kNoNode;
    }
    const CatalogNode* Find(const std::string& name, NodeId parent = kRootAnchor) const {
        const NodeId id = IdOf(name, parent);
        // A pointer into the catalogue, valid only while the catalogue is not changed or replaced.
        return id == kNoNode ? nullptr : &Catalogue().Node(id);
    }

    bool opened = false;
    RecordingEvents events;

private:
    // Declared before m_session so it is built first; the session's memory factory is given this
    // medium in the constructor.
    std::shared_ptr<fixtures::MemoryMedium> m_medium;
    RecoverySession m_session;
};

// Five bytes; each file made from it adds 5 to counters.bytes.
const std::vector<std::uint8_t> kText = {'t', 'e', 'x', 't', '\n'};

TEST(TreeBuilder, ARootWithOnlyDotEntriesHasNoChildList) {
    // An image with nothing added holds only the root's "." and ".." records.
    Walk walk(Ext2Image{});
    walk.Run();
    EXPECT_TRUE(walk.Children().empty());
    // One node, the anchor: with no entries the root gets no header either.
    EXPECT_EQ(walk.Catalogue().NodeCount(), 1u);
    EXPECT_EQ(walk.Counters().entriesFound, 0u);
    EXPECT_EQ(walk.events.messages, std::vector<std::string>{"Tree Creation Completed"});
    EXPECT_EQ(walk.events.done, WorkerResult::kCompleted);
    // The run still ends with progress 100 and the completed message.
    EXPECT_EQ(walk.events.progress, 100);
}

// An inode's owners take their high words on volumes made by Linux or the Hurd; other makers
// use those bytes otherwise, and their volumes' owners are the 16-bit ones.
TEST(TreeBuilder, OwnersTakeTheirHighWordsOnVolumesOfMakersThatKeepThem) {
    struct Case {
        const char* maker;
        std::uint32_t creatorOs;
        std::uint32_t uid;
        std::uint32_t gid;
    };
    // Creator codes 0 and 1 join the high words, giving 100000 and 200000. Codes 2 and 3 keep only
    // the low words 0x86A0 and 0x0D40, which are 34464 and 3392.
    const Case cases[] = {{"Linux", 0, 100000, 200000},
                          {"Hurd", 1, 100000, 200000},
                          {"Masix", 2, 34464, 3392},
                          {"FreeBSD", 3, 34464, 3392}};
    for (const Case& c : cases) {
        Ext2Image image;
        // 100000:200000 is 0x1'86A0:0x3'0D40.
        const fixtures::EntryAttributes owned{0640, 0x86A0, 0x0D40};
        const InodeNo file = image.AddFile(2, "a", kText, owned);
        // The high words 1 and 3 make 0x1'86A0 and 0x3'0D40 once joined to the low words.
        PutLe16(image.Inode(file), ext2::l_i_uid_high, 1);
        PutLe16(image.Inode(file), ext2::l_i_gid_high, 3);
        // Written before Walk is made, since Walk takes the medium from the image as it then
        // stands.
        PutLe32(image.Superblock(), ext2::s_creator_os, c.creatorOs);
        Walk walk(image);
        walk.Run();
        const CatalogNode* a = walk.Find("a");
        ASSERT_NE(a, nullptr) << c.maker;
        EXPECT_EQ(a->uid, c.uid) << c.maker;
        EXPECT_EQ(a->gid, c.gid) << c.maker;
    }
}

TEST(TreeBuilder, EveryFolderListOpensWithAHeaderNamedByItsPath) {
    Ext2Image image;
    // The first of the three times is not checked here; ctime and mtime are expected from the
    // second and third.
    const fixtures::EntryAttributes owned{0640, 1000, 100, 1600000001, 1600000002, 1600000003};
    image.AddFile(2, "a", std::vector<std::uint8_t>(1500, 'a'), owned);
    const InodeNo b = image.AddDirectory(2, "b");
    image.AddFile(2, "c", kText);
    const InodeNo d = image.AddDirectory(b, "d");
    image.AddFile(d, "x", kText);
    Walk walk(image);
    walk.Run();

    // The root's list opens with its header "D:\$TW" and keeps the records' order; each
    // subfolder's header appends "\" and its name.
    EXPECT_EQ(walk.Children(), (std::vector<std::string>{"#D:\\$TW", "a", "b", "c"}));
    EXPECT_EQ(walk.Children(walk.IdOf("b")), (std::vector<std::string>{"#D:\\$TW\\b", "d"}));
    const NodeId dId = walk.IdOf("d", walk.IdOf("b"));
    EXPECT_EQ(walk.Children(dId), (std::vector<std::string>{"#D:\\$TW\\b\\d", "x"}));
    const CatalogNode* a = walk.Find("a");
    ASSERT_NE(a, nullptr);
    // 11 is the first inode the fixture hands out on a fresh image.
    EXPECT_EQ(a->inode, 11u);
    EXPECT_EQ(a->type, kTypeFile);
    EXPECT_EQ(a->size, 1500u);
    // 0x81A0 is the regular-file type bits 0x8000 plus the permissions 0640 (0x1A0).
    EXPECT_EQ(a->mode, 0x81A0);
    EXPECT_EQ(a->uid, 1000);
    EXPECT_EQ(a->gid, 100);
    EXPECT_EQ(a->ctime, 1600000002u);
    EXPECT_EQ(a->mtime, 1600000003u);
    // Files get no child list.
    EXPECT_EQ(a->first_child, kNoNode);
    EXPECT_EQ(walk.Find("b")->inode, b);
    EXPECT_EQ(walk.Find("b")->type, kTypeFolder);
    const TreeCounters& counters = walk.Counters();
    // Five entries (a, b, c, d, x), the root itself not counted: three files (a, c, x) and two
    // folders (b, d), holding 1500 + 5 + 5 bytes.
    EXPECT_EQ(counters.entriesFound, 5u);
    EXPECT_EQ(counters.files, 3u);
    EXPECT_EQ(counters.folders, 2u);
    EXPECT_EQ(counters.bytes, 1500u + 2 * kText.size());
    EXPECT_EQ(walk.events.done, WorkerResult::kCompleted);
}

TEST(TreeBuilder, AFolderOfSeveralBlocksIsListedWhole) {
    Ext2Options options;
    // Enough inodes for the folder and its 60 files.
    options.inodesPerGroup = 128;
    Ext2Image image(options);
    const InodeNo many = image.AddDirectory(2, "many");
    std::vector<std::string> expected = {"#D:\\$TW\\many"};
    for (int i = 0; i < 60; ++i) {
        // Long names make large records, so 60 of them spread over at least three 1024-byte
        // blocks, as the ASSERT below checks.
        expected.push_back("a-name-long-enough-to-fill-blocks-" + std::to_string(i));
        image.AddFile(many, expected.back(), kText);
    }
    ASSERT_GE(image.ReadInode(many).i_size, 3u * 1024);
    Walk walk(image);
    walk.Run();
    // The list follows block order and then record order, with all 60 names present.
    EXPECT_EQ(walk.Children(walk.IdOf("many")), expected);
    EXPECT_EQ(walk.Counters().files, 60u);
}

TEST(TreeBuilder, DamagedEntriesEndTheListingOrArePassedOver) {
    struct Case {
        const char* name;
        std::function<std::vector<RawDirEntry>(InodeNo a, InodeNo c)> entries;
        // An empty list means the folder gets no list at all, not even a header.
        std::vector<std::string> listed; // empty: no child list
    };
    const RawDirEntry dot{2, ".", 2, {}, {}};
    const RawDirEntry dotdot{2, "..", 2, {}, {}};
    const auto entry = [](InodeNo n, const char* name) { return RawDirEntry{n, name, 1, {}, {}}; };
    const std::string header = "#D:\\$TW";
    const Case cases[] = {
        {"healthy",
         [&](InodeNo a, InodeNo c) {
             return std::vector{dot, dotdot, entry(a, "a"), entry(c, "c")};
         },
         {header, "a", "c"}},
        {"inode 1 ends the listing",
         [&](InodeNo a, InodeNo c) {
             // Inode 1 in a record is damage and stops the listing, so "c" is lost too.
             return std::vector{dot, dotdot, entry(a, "a"), entry(1, "bad"), entry(c, "c")};
         },
         {header, "a"}},
        {"inode 0 is passed over",
         [&](InodeNo a, InodeNo c) {
             // Inode 0 marks an unused record: it is stepped over and "c" still follows.
             return std::vector{dot, dotdot, entry(a, "a"), entry(0, "gone"), entry(c, "c")};
         },
         {header, "a", "c"}},
        {"inode past s_inodes_count ends the listing",
         [&](InodeNo a, InodeNo c) {
             // 33 is past this small image's inode count, so the record counts as damage.
             return std::vector{dot, dotdot, entry(a, "a"), entry(33, "far"), entry(c, "c")};
         },
         {header, "a"}},
        {"rec_len 0 ends the listing",
         [&](InodeNo a, InodeNo c) {
             RawDirEntry zero = entry(c, "c");
             zero.rec_len = 0;
             // With rec_len 0 the parser cannot step to the next record, so "z" after it is never
             // read.
             return std::vector{dot, dotdot, entry(a, "a"), zero, entry(c, "z")};
         },
         {header, "a"}},
        {"rec_len past the data ends the listing",
         [&](InodeNo a, InodeNo c) {
             RawDirEntry past = entry(c, "c");
             // A length of 2000 runs past the folder's data.
             past.rec_len = 2000;
             return std::vector{dot, dotdot, entry(a, "a"), past};
         },
         {header, "a"}},
        {"name_len beyond rec_len ends the listing",
         [&](InodeNo a, InodeNo c) {
             RawDirEntry longName = entry(c, "c");
             // A 12-byte record holds the 8-byte header and at most 4 name bytes, so a 200-byte
             // name cannot fit.
             longName.rec_len = 12;
             longName.name_len = 200;
             return std::vector{dot, dotdot, entry(a, "a"), longName, entry(c, "z")};
         },
         {header, "a"}},
        {"first entry not named \".\"",
         [&](InodeNo a, InodeNo c) {
             // If the first record is not ".", the folder is refused whole: no header and no
             // entries, so a and c are not counted.
             return std::vector{RawDirEntry{2, "x", 2, {}, {}}, dotdot, entry(a, "a"),
                                entry(c, "c")};
         },
         {}},
        {"\".\" with rec_len 16 gives no list",
         [&](InodeNo a, InodeNo c) {
             RawDirEntry wideDot = dot;
             // A "." record 16 bytes long is refused the same way, though its name is right.
             wideDot.rec_len = 16;
             return std::vector{wideDot, dotdot, entry(a, "a"), entry(c, "c")};
         },
         {}},
    };
    for (const Case& c : cases) {
        Ext2Image image;
        const InodeNo a = image.AddFile(2, "a", kText);
        const InodeNo cInode = image.AddFile(2, "c", kText);
        // Replaces the root's records after the files exist, so the records name real inodes.
        image.WriteDirectory(2, c.entries(a, cInode));
        Walk walk(image);
        walk.Run();
        EXPECT_EQ(walk.Children(), c.listed) << c.name;
        // The header is not an entry, so the count is the list size less one, or 0 when there is
        // no list.
        const std::size_t entries = c.listed.empty() ? 0 : c.listed.size() - 1;
        EXPECT_EQ(walk.Counters().entriesFound, entries) << c.name;
        // Damage ends a listing quietly: the walk still reports it completed.
        EXPECT_EQ(walk.events.messages, std::vector<std::string>{"Tree Creation Completed"});
    }
}

TEST(TreeBuilder, ASizeItsBlocksCannotHoldLeavesTheEntryOutUnlessTheFileIsSparse) {
    // With 4096-byte blocks each block counts 8 in i_blocks, which is measured in 512-byte
    // sectors.
    constexpr std::uint32_t kBlock = 4096;
    struct Case {
        const char* name;
        std::uint32_t size;
        std::array<bool, 4> mapped; // which of the first four logical blocks have a block
        std::uint32_t blocks;       // i_blocks, in sectors
        bool listed;
    };
    // For example, 10000 bytes need three blocks. Claiming 24 sectors with one block mapped drops
    // the file. Claiming 8 sectors with one block mapped keeps it, because i_blocks then agrees
    // with the map and the tail is a hole.
    const Case cases[] = {
        {"fits its one block", 4000, {true, false, false, false}, 8, true},
        {"three blocks claimed, one mapped", 10000, {true, false, false, false}, 24, false},
        // No block mapped at all: the walk keeps the entry, as it always has; only the
        // block-count check of a mapped file can drop it.
        {"three blocks claimed, none mapped", 10000, {false, false, false, false}, 24, true},
        {"first block a hole", 2 * kBlock, {false, true, false, false}, 8, true},
        {"hole in the middle", 3 * kBlock, {true, false, true, false}, 16, true},
        {"hole in the middle, i_blocks counting the hole",
         3 * kBlock,
         {true, false, true, false},
         24,
         false},
        {"data past the size", 3 * kBlock, {true, false, false, true}, 16, false},
        // A file truncated upwards: its tail is a hole and i_blocks agrees with the map.
        {"one block, tail a hole", 10000, {true, false, false, false}, 8, true},
    };
    for (const Case& c : cases) {
        Ext2Options options;
        options.blockSize = kBlock;
        Ext2Image image(options);
        InodeFields f;
        f.i_mode = 0x81A4;
        f.i_size = c.size;
        f.i_blocks = c.blocks;
        for (std::size_t k = 0; k < c.mapped.size(); ++k)
            f.i_block[k] = c.mapped[k] ? image.AllocateBlock() : 0;
        image.AddInode(2, "f", f);
        // "after" shows that leaving one entry out does not end the listing.
        image.AddFile(2, "after", kText);
        Walk walk(image);
        walk.Run();
        const CatalogNode* node = walk.Find("f");
        EXPECT_EQ(node != nullptr, c.listed) << c.name;
        if (node != nullptr) {
            EXPECT_EQ(node->size, c.size) << c.name;
        }
        EXPECT_NE(walk.Find("after"), nullptr) << c.name;
        // Only listed files are counted, and only their sizes reach bytes.
        EXPECT_EQ(walk.Counters().files, c.listed ? 2u : 1u) << c.name;
        EXPECT_EQ(walk.Counters().bytes, kText.size() + (c.listed ? c.size : 0)) << c.name;
    }
}

TEST(TreeBuilder, AFastSymlinkKeepsItsAttributesAndCountsAsAFile) {
    Ext2Image image;
    const std::string target = "../some/where/else.txt";
    // Mode 0777 on a symlink gives 0xA1FF: the symlink type bits 0xA000 plus 0x1FF.
    image.AddSymlink(2, "link", target, {0777, 501, 20, 1600000001, 1600000002, 1600000003});
    image.AddFile(2, "plain", kText);
    Walk walk(image);
    walk.Run();
    const CatalogNode* link = walk.Find("link");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->type, kTypeSymlink);
    EXPECT_EQ(link->mode, 0xA1FF);
    // The size is the target's length, 22 bytes here.
    EXPECT_EQ(link->size, target.size());
    EXPECT_EQ(link->uid, 501);
    EXPECT_EQ(link->gid, 20);
    EXPECT_EQ(link->ctime, 1600000002u);
    EXPECT_EQ(link->mtime, 1600000003u);
    // A symlink counts as a file, and its size is added to bytes.
    EXPECT_EQ(walk.Counters().files, 2u);
    EXPECT_EQ(walk.Counters().folders, 0u);
    EXPECT_EQ(walk.Counters().bytes, target.size() + kText.size());
}

TEST(TreeBuilder, WithoutEntryTypesFoldersAreKnownByTheirMode) {
    Ext2Options options;
    // Without the filetype feature every record's type byte is 0, so the builder must read each
    // inode's mode.
    options.filetype = false;
    Ext2Image image(options);
    const InodeNo sub = image.AddDirectory(2, "sub");
    image.AddFile(sub, "x", kText);
    image.AddSymlink(sub, "l", "x");
    // The root's first folder block, read straight from the image.
    const MutableBytes rootBlock = image.Block(image.ReadInode(2).i_block[0]);
    // "." and ".." take 12 bytes each, so sub's record starts at offset 24.
    ASSERT_EQ(rootBlock[24 + ext2::file_type], 0) << "the entry of sub carries no type";
    Walk walk(image);
    walk.Run();
    const CatalogNode* node = walk.Find("sub");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->type, kTypeFolder);
    const NodeId subId = walk.IdOf("sub");
    // x and l are listed in the order they were added, under sub's header.
    ASSERT_EQ(walk.Children(subId), (std::vector<std::string>{"#D:\\$TW\\sub", "x", "l"}));
    EXPECT_EQ(walk.Find("x", subId)->type, kTypeFile);
    EXPECT_EQ(walk.Find("l", subId)->type, kTypeSymlink);
    EXPECT_EQ(walk.Counters().folders, 1u);
}

TEST(TreeBuilder, AFolderInodeIsWalkedOnceAndLaterEntriesNamingItAreOnlyListed) {
    Ext2Image image;
    const InodeNo sub = image.AddDirectory(2, "sub");
    const InodeNo inner = image.AddDirectory(sub, "inner");
    // These three records name the root, sub and inner itself, so following any of them would
    // loop.
    image.Link(inner, "root", 2, fixtures::kFileTypeDirectory);
    image.Link(inner, "back", sub, fixtures::kFileTypeDirectory);
    image.Link(inner, "self", inner, fixtures::kFileTypeDirectory);
    image.AddFile(inner, "y", kText);
    // Made after the rest, so the root's record for sub comes before alias.
    image.Link(2, "alias", sub, fixtures::kFileTypeDirectory); // a second name, not a loop
    Walk walk(image);
    walk.Run();
    ASSERT_EQ(walk.events.done, WorkerResult::kCompleted);
    const NodeId innerId = walk.IdOf("inner", walk.IdOf("sub"));
    EXPECT_EQ(walk.Children(innerId),
              (std::vector<std::string>{"#D:\\$TW\\sub\\inner", "root", "back", "self", "y"}));
    // Each loop record is listed, but none gets a child list of its own.
    for (const char* loop : {"root", "back", "self"}) {
        ASSERT_NE(walk.Find(loop, innerId), nullptr) << loop;
        EXPECT_EQ(walk.Find(loop, innerId)->first_child, kNoNode) << loop;
    }
    // The second name of sub is listed, not walked again: sub's folders were walked once.
    ASSERT_NE(walk.Find("alias"), nullptr);
    EXPECT_EQ(walk.Find("alias")->first_child, kNoNode);
    // sub, alias, inner, and inner's 4 entries.
    EXPECT_EQ(walk.Counters().entriesFound, 2u + 5);
    // One row says so, naming the first entry met again.
    EXPECT_EQ(walk.events.rows,
              std::vector<std::string>{"Tree Creation: 4 folder entries name a folder listed "
                                       "already and were not walked again; the first: "
                                       "/sub/inner/root"});
}

TEST(TreeBuilder, FoldersEnteredTwicePerLevelMakeNodesLinearInDepth) {
    // top/x/x/.../x, where every level's y names the same folder as its x.
    for (const int depth : {3, 14}) {
        Ext2Image image;
        InodeNo level = image.AddDirectory(2, "top");
        for (int k = 0; k < depth; ++k) {
            const InodeNo next = image.AddDirectory(level, "x");
            // y names the same folder as x. Walking both would double the nodes at every level,
            // 2^depth in all; each folder is walked only once.
            image.Link(level, "y", next, fixtures::kFileTypeDirectory);
            level = next;
        }
        Walk walk(image);
        walk.Run();
        ASSERT_EQ(walk.events.done, WorkerResult::kCompleted);
        // The anchor, the root's header and top, then a header, x and y per level.
        EXPECT_EQ(walk.Catalogue().NodeCount(), 3u + 3u * depth) << depth;
        // Both names of each level count as folders: top plus two per level.
        EXPECT_EQ(walk.Counters().folders, 1u + 2u * depth) << depth;
        EXPECT_EQ(walk.events.RowsWith("not walked again"), 1u) << depth;
        // Every level's y is one repeat, so the row counts depth entries.
        EXPECT_EQ(walk.events.RowsWith(std::to_string(depth) + " folder entries"), 1u) << depth;
    }
}

TEST(TreeBuilder, HeadersOfADeepChainStoreNoPathsButNameThemWhenAsked) {
    constexpr int kDepth = 120;
    // 200-byte names over 120 levels. Storing each header's path would cost about 24 KB for the
    // deepest header alone and grow with the square of the depth.
    const std::string name(200, 'n');
    Ext2Options options;
    // Room for 120 folders and their blocks.
    options.blocksPerGroup = 1024;
    options.inodesPerGroup = 256;
    Ext2Image image(options);
    InodeNo level = 2;
    std::string path = "D:\\$TW";
    for (int k = 0; k < kDepth; ++k) {
        level = image.AddDirectory(level, name);
        path += "\\" + name;
    }
    image.AddFile(level, "leaf", kText);
    Walk walk(image);
    walk.Run();
    ASSERT_EQ(walk.Counters().entriesFound, kDepth + 1u);
    // Only the entries' own names are stored: linear in name bytes, not in depth squared.
    EXPECT_EQ(walk.Catalogue().NameBytes(), kDepth * name.size() + 4);
    NodeId folder = kRootAnchor;
    for (int k = 0; k < kDepth; ++k)
        folder = walk.IdOf(name, folder);
    // Asked for, the deepest header names its full 120-level path.
    EXPECT_EQ(walk.Children(folder), (std::vector<std::string>{"#" + path, "leaf"}));
}

TEST(TreeBuilder, AScanInformationFileStoresEveryHeadersPathAndReadsBackToTheSameBytes) {
    Ext2Image image;
    const InodeNo b = image.AddDirectory(2, "b");
    // A folder name holding a backslash, so its path reads like one more level.
    const InodeNo d = image.AddDirectory(b, "d\\e");
    image.AddFile(d, "x", kText);
    image.AddFile(2, "c", kText);
    Walk walk(image);
    walk.Run();
    fixtures::TempDir dir;
    const std::string first = dir.File("first.ds1");
    ASSERT_TRUE(WriteScanInfoFile(walk.Session(), first, {}).Ok());
    const std::vector<std::uint8_t> bytes = fixtures::ReadFileBytes(first);
    // The tree section holds each node as its 41-byte record, a 16-bit name length and the
    // name; headers are named by their folders' full paths.
    std::vector<std::string> headers;
    // The tree section starts after the file's fixed sections; their sizes sum to 4608 bytes.
    const std::size_t tree = 512 + 1536 + 512 + 512 + 1024 + 512;
    // A node needs its 41-byte record and 2-byte name length before its name can be read.
    for (std::size_t at = tree; at + 43 <= bytes.size();) {
        const std::size_t length = Le16(bytes, at + 41);
        const std::string name(bytes.begin() + static_cast<std::ptrdiff_t>(at + 43),
                               bytes.begin() + static_cast<std::ptrdiff_t>(at + 43 + length));
        // A nonzero byte 32 of the record marks a header here.
        if (bytes[at + 32] != 0)
            headers.push_back(name);
        at += 43 + length;
    }
    // Three headers: the root, b and the folder whose name is "d\e". Files and the folder entries
    // themselves are not headers.
    EXPECT_EQ(headers, (std::vector<std::string>{"D:\\$TW", "D:\\$TW\\b", "D:\\$TW\\b\\d\\e"}));

    LoadedScanInfo loaded;
    ASSERT_EQ(ParseScanInfo(bytes, loaded), ScanInfoReadResult::kOk);
    // Loading keeps the same stored name bytes, so the headers' paths in the file are not stored
    // in the catalogue on load either.
    EXPECT_EQ(loaded.catalog.NameBytes(), walk.Catalogue().NameBytes());
    walk.Session().Catalogue() = std::move(loaded.catalog);
    const std::string second = dir.File("second.ds1");
    ASSERT_TRUE(WriteScanInfoFile(walk.Session(), second, {}).Ok());
    // Writing the loaded catalogue again gives identical bytes.
    EXPECT_EQ(fixtures::ReadFileBytes(second), bytes);

    // A header whose stored name is not its folder's path keeps that name through a load.
    std::vector<std::uint8_t> odd = bytes;
    const std::string folderB = "D:\\$TW\\b";
    // std::search finds the first place the path occurs in the bytes. Changing its last byte
    // leaves a header whose name no longer matches its folder's path.
    const auto at = std::search(odd.begin(), odd.end(), folderB.begin(), folderB.end());
    ASSERT_NE(at, odd.end());
    at[folderB.size() - 1] = 'B';
    LoadedScanInfo oddLoaded;
    ASSERT_EQ(ParseScanInfo(odd, oddLoaded), ScanInfoReadResult::kOk);
    walk.Session().Catalogue() = std::move(oddLoaded.catalog);
    const std::string third = dir.File("third.ds1");
    ASSERT_TRUE(WriteScanInfoFile(walk.Session(), third, {}).Ok());
    // The odd name survives the load and is written back unchanged.
    EXPECT_EQ(fixtures::ReadFileBytes(third), odd);
}

// A folder never holds a block twice: a map naming its blocks again (one named 268 times made
// a save write thousands of files) has each block listed once, by the tree walk and by Turbo
// Scan's lost folders alike, and the process log names the folder once.
TEST(TreeBuilder, AFolderMapNamingABlockAgainListsEachBlockOnceAndSaysSo) {
    using Blocks = std::vector<fixtures::BlockNumber>;
    struct Case {
        const char* name;
        std::function<Blocks(const Blocks& own)> map; // given the folder's own three blocks
        // Only in the lost case is the folder cut off from the root, so that only Turbo Scan can
        // find it.
        bool lost;                                    // the folder is found by Turbo Scan
    };
    const Case cases[] = {
        {"direct pointers naming blocks again, out of order",
         [](const Blocks& b) { return Blocks{b[0], b[1], b[0], b[2], b[1], b[0]}; }, false},
        {"the first block named 268 times, the others in the double indirect block",
         [](const Blocks& b) {
             // 268 slots fill the direct pointers and the 256 of the single indirect block for
             // 1024-byte blocks, so b[1] and b[2] fall into the double indirect block.
             Blocks map(268, b[0]);
             map.insert(map.end(), {b[1], b[2]});
             return map;
         },
         false},
        {"the last block named on through the indirect block",
         [](const Blocks& b) {
             Blocks map = b;
             // 100 slots, the last block repeated 97 times through the indirect block.
             map.resize(100, b[2]);
             return map;
         },
         false},
        {"a lost folder naming its first block again",
         [](const Blocks& b) {
             return Blocks{b[0], b[0], b[1], b[0], b[2]};
         },
         true},
    };
    for (const Case& c : cases) {
        Ext2Options options;
        options.inodesPerGroup = 128;
        options.blocksPerGroup = 1024; // room for the largest map's size
        Ext2Image image(options);
        const InodeNo many = image.AddDirectory(2, "many");
        std::vector<std::string> names;
        for (int i = 0; i < 60; ++i) {
            names.push_back("a-name-long-enough-to-fill-blocks-" + std::to_string(i));
            image.AddFile(many, names.back(), kText);
        }
        InodeFields fields = image.ReadInode(many);
        const Blocks own(fields.i_block.begin(), fields.i_block.begin() + 3);
        // A zero fourth pointer shows the folder holds exactly three blocks.
        ASSERT_EQ(fields.i_block[3], 0u) << c.name; // three blocks
        const Blocks map = c.map(own);
        // Cleared so MapBlocks writes a fresh map, with its indirect blocks where the map is long.
        fields.i_block = {};
        image.MapBlocks(fields, map);
        // i_size follows the map's length, so the size agrees with the map and only the repeats
        // are in question.
        fields.i_size = static_cast<std::uint32_t>(map.size() * image.BlockSize());
        image.WriteInode(many, fields);
        if (c.lost)
            image.WriteDirectory(2, {{2, ".", 2, {}, {}}, {2, "..", 2, {}, {}}});
        Walk walk(image);
        walk.Run();
        NodeId folder = walk.IdOf("many");
        std::string stored = "D:\\$TW\\many"; // the header's name
        std::string shown = "/many";          // the folder as the log names it
        if (c.lost) {
            ASSERT_TRUE(walk.RunTurbo()) << c.name;
            const std::string lost = "Lost Folder" + std::to_string(many);
            // Turbo Scan names a lost folder "Lost Folder" plus its inode, inside "Lost Folders1".
            folder = walk.IdOf(lost, walk.IdOf("Lost Folders1"));
            stored = "D:\\$TW\\Lost Folders1\\" + lost;
            shown = "/Lost Folders1/" + lost;
        }
        std::vector<std::string> expected = {"#" + stored};
        expected.insert(expected.end(), names.begin(), names.end());
        EXPECT_EQ(walk.Children(folder), expected) << c.name;
        // The repeats are the map's slots less the three own blocks: 6 − 3 = 3, 270 − 3 = 267, 100
        // − 3 = 97 and 5 − 3 = 2.
        const std::string row = "The map of " + shown + " names blocks more than once; " +
                                std::to_string(map.size() - 3) + " repeats passed over";
        // One row per folder, however many repeats there are.
        EXPECT_EQ(walk.events.RowsWith("names blocks more than once"), 1u) << c.name;
        EXPECT_EQ(walk.events.RowsWith(row), 1u) << c.name;
    }
}

TEST(TreeBuilder, ADamagedRecordEndsItsBlockOnlyAndTheLogNamesTheFolder) {
    struct Case {
        const char* name;
        int block;  // the damaged record: its block of the folder,
        int record; // and its place in that block
        // Given a span that starts at the damaged record and runs to the block's end.
        std::function<void(MutableBytes rest)> damage; // given the rest of the block
    };
    // Zeroing leaves a record with inode 0 and rec_len 0, so nothing more of that block can be
    // read.
    const auto zeros = [](MutableBytes r) { std::fill(r.begin(), r.end(), std::uint8_t{0}); };
    const Case cases[] = {
        {"rec_len too small for the name", 1, 2, [](MutableBytes r) { PutLe16(r, 4, 9); }},
        {"rec_len 0", 1, 2, [](MutableBytes r) { PutLe16(r, 4, 0); }},
        {"rec_len past the block", 1, 2, [](MutableBytes r) { PutLe16(r, 4, 1020); }},
        {"inode past s_inodes_count", 1, 2, [](MutableBytes r) { PutLe32(r, 0, 9999); }},
        {"inode 1", 1, 2, [](MutableBytes r) { PutLe32(r, 0, 1); }},
        {"an unreadable middle block, read as zeros", 1, 0, zeros},
        {"an unreadable first block, read as zeros", 0, 0, zeros},
    };
    for (const Case& c : cases) {
        Ext2Options options;
        options.inodesPerGroup = 128;
        Ext2Image image(options);
        const InodeNo many = image.AddDirectory(2, "many");
        for (int i = 0; i < 60; ++i)
            image.AddFile(many, "a-name-long-enough-to-fill-blocks-" + std::to_string(i), kText);
        // The names block by block, and the damage: the damaged record and the rest of its
        // block are lost, every other block is listed.
        std::vector<std::string> expected = {"#D:\\$TW\\many"};
        // The folder's block numbers, read from the image so the expected names follow its real
        // layout.
        const auto blocks = image.ReadInode(many).i_block;
        for (int b = 0; b < 3; ++b) {
            const MutableBytes block = image.Block(blocks[static_cast<std::size_t>(b)]);
            int index = 0;
            // Steps through the records by their rec_len while counting them. At the case's record
            // it damages that record and stops, so neither it nor the rest of its block is
            // expected.
            for (std::size_t at = 0; at < block.size(); at += Le16(block, at + 4), ++index) {
                // name_len is byte 6 of a record and the name starts at byte 8.
                const std::string name(reinterpret_cast<const char*>(&block[at + 8]),
                                       block[at + 6]);
                if (b == c.block && index == c.record) {
                    c.damage(block.subspan(at));
                    break;
                }
                // Only block 0 holds "." and "..", which never appear in a list.
                if (name != "." && name != "..")
                    expected.push_back(name);
            }
        }
        // More than 30 names must survive, at least two whole blocks.
        ASSERT_GT(expected.size(), 30u) << c.name; // two whole blocks at least
        Walk walk(image);
        walk.Run();
        EXPECT_EQ(walk.Children(walk.IdOf("many")), expected) << c.name;
        // Each kind of damage gives the same single row, naming the folder by its path /many.
        EXPECT_EQ(walk.events.rows, std::vector<std::string>{"Tree Creation: Damaged folder "
                                                             "records passed over in "
                                                             "/many"})
            << c.name;
    }
}

TEST(TreeBuilder, AFileLeftOutForDamageIsCountedAndNamedInTheLog) {
    Ext2Options options;
    options.largeFile = true;
    Ext2Image image(options);
    const InodeNo sub = image.AddDirectory(2, "sub");
    // On a large-file volume i_dir_acl is the high word of the size: 0x10000 makes the size 2^48 +
    // 5, far past the volume.
    InodeFields huge; // a corrupt i_size_high: the size is far past the volume
    huge.i_mode = 0x81A4;
    huge.i_size = 5;
    huge.i_dir_acl = 0x10000;
    huge.i_block[0] = image.AllocateBlock();
    huge.i_blocks = 2;
    // The name holds a newline: the log shows it as the two characters "\n", while LeftOutFiles
    // keeps the raw byte.
    image.AddInode(sub, "huge\nname", huge);
    InodeFields cut; // three blocks claimed, one mapped, i_blocks counting three
    cut.i_mode = 0x81A4;
    cut.i_size = 3000;
    cut.i_block[0] = image.AllocateBlock();
    cut.i_blocks = 6;
    image.AddInode(sub, "cut", cut);
    image.AddFile(sub, "kept", kText);
    Walk walk(image);
    walk.Run();
    // Only "kept" is listed; the two damaged files are left out of the list.
    EXPECT_EQ(walk.Children(walk.IdOf("sub")), (std::vector<std::string>{"#D:\\$TW\\sub", "kept"}));
    EXPECT_EQ(walk.events.rows,
              (std::vector<std::string>{
                  "Tree Creation: File left out, its size is larger than the volume: "
                  "/sub/huge\\nname",
                  "Tree Creation: File left out, its size is larger than its blocks hold: "
                  "/sub/cut",
                  "Tree Creation: 2 files left out for damage"}));
    EXPECT_EQ(walk.events.done, WorkerResult::kCompleted);
    // The catalogue keeps them for a save of their folder to name.
    const auto& leftOut = walk.Catalogue().LeftOutFiles();
    ASSERT_EQ(leftOut.size(), 2u);
    EXPECT_EQ(leftOut[0].folder, walk.IdOf("sub"));
    EXPECT_EQ(leftOut[0].name, "huge\nname");
    EXPECT_EQ(leftOut[1].why, "its size is larger than its blocks hold");
}

TEST(TreeBuilder, AFullCatalogueEndsTheWorkKeepingWhatWasBuilt) {
    Ext2Image image;
    image.AddFile(2, "a", kText);
    const InodeNo sub = image.AddDirectory(2, "sub");
    for (const char* name : {"f0", "f1", "f2"})
        image.AddFile(sub, name, kText);
    {
        // The anchor and the root's list (header, a, sub), then sub's header and f0.
        Walk walk(image);
        // 6 nodes: the anchor, the root's header, a and sub make four, then sub's header and f0
        // make six. f1 no longer fits.
        walk.Session().Catalogue().SetNodeLimit(6);
        walk.Run();
        EXPECT_EQ(walk.events.messages,
                  std::vector<std::string>{"Tree Creation Ended Early: the catalogue is full; "
                                           "the tree built so far is kept"});
        // A full catalogue ends the work as aborted, with its own message.
        EXPECT_EQ(walk.events.done, WorkerResult::kAborted);
        EXPECT_EQ(walk.Children(), (std::vector<std::string>{"#D:\\$TW", "a", "sub"}));
        EXPECT_EQ(walk.Children(walk.IdOf("sub")),
                  (std::vector<std::string>{"#D:\\$TW\\sub", "f0"}));
        // a, sub and f0 were counted before the limit stopped the walk.
        EXPECT_EQ(walk.Counters().entriesFound, 3u);
    }
    {
        // Turbo Scan: its first container fits, the second does not; the first, left empty,
        // is not listed.
        Walk walk(image);
        walk.Run();
        ASSERT_EQ(walk.events.done, WorkerResult::kCompleted);
        // Room for only two more nodes.
        walk.Session().Catalogue().SetNodeLimit(walk.Catalogue().NodeCount() + 2);
        walk.events.messages.clear();
        // RunTurbo reports false when the scan ended early.
        EXPECT_FALSE(walk.RunTurbo());
        EXPECT_EQ(walk.events.messages,
                  std::vector<std::string>{"Turbo Scan Ended Early: the catalogue is full; "
                                           "what was found so far is kept"});
        EXPECT_EQ(walk.Children(), (std::vector<std::string>{"#D:\\$TW", "a", "sub"}));
        // sub's list is untouched: its header, f0, f1 and f2.
        EXPECT_EQ(walk.Children(walk.IdOf("sub")).size(), 4u);
    }
    {
        // A scan information file whose tree does not fit is refused as a whole.
        Walk walk(image);
        walk.Run();
        fixtures::TempDir dir;
        const std::string path = dir.File("tree.ds1");
        ASSERT_TRUE(WriteScanInfoFile(walk.Session(), path, {}).Ok());
        LoadedScanInfo loaded;
        // The limit of 5 is below the 8 nodes written: anchor, root header, a, sub, sub header and
        // three files.
        loaded.catalog.SetNodeLimit(5);
        // A tree that does not fit makes the whole file count as damaged, with a reason text.
        EXPECT_EQ(ReadScanInfoFile(path, loaded), ScanInfoReadResult::kDamaged);
        EXPECT_EQ(loaded.damage, "its file tree cannot be held: the catalogue is full");
    }
}

TEST(TreeBuilder, LargeFileVolumesTakeTheHighSizeWordOfRegularFiles) {
    for (const bool largeFile : {true, false}) {
        Ext2Options options;
        options.largeFile = largeFile;
        Ext2Image image(options);
        InodeFields f;
        f.i_mode = 0x81A4;
        f.i_size = 5;
        f.i_dir_acl = 1; // i_size_high
        f.i_block[0] = image.AllocateBlock();
        f.i_blocks = 2;
        image.AddInode(2, "huge", f);
        // A volume this large keeps a size of 4 GiB + 5 bytes inside it, so the size check does
        // not drop the file.
        Walk walk(image, SectorCount{16} << 21); // a 16 GiB volume
        walk.Run();
        const CatalogNode* node = walk.Find("huge");
        ASSERT_NE(node, nullptr) << largeFile;
        // With large files on, the high word 1 adds 2^32 to the size; without them the high word
        // is ignored and the size is 5.
        const std::uint64_t expected = largeFile ? (std::uint64_t{1} << 32) + 5 : 5;
        EXPECT_EQ(node->size, expected);
        EXPECT_EQ(walk.Counters().bytes, expected);
    }
}

TEST(TreeBuilder, PercentIsOfTheInodesInUseOrOfAllAfterABackup) {
    struct Case {
        const char* name;
        std::uint32_t freeInodes; // s_free_inodes_count of the superblock taken
        bool fromBackup;          // the primary is damaged; group 1's copy opens the volume
        std::vector<int> percents;
    };
    // The percent is floored. With 8 in use: 1/8, 2/8, 3/8 and 4/8 give 12, 25, 37 and 50. With 2
    // in use it caps at 100, and with none it stays 0. From a backup it is of all 64: 1, 3, 4 and
    // 6.
    const Case cases[] = {
        {"8 in use", 64 - 8, false, {12, 25, 37, 50}},
        {"2 in use", 64 - 2, false, {50, 100, 100, 100}},
        {"none in use", 64, false, {0, 0, 0, 0}},
        {"backup: of all 64", 64 - 8, true, {1, 3, 4, 6}},
    };
    for (const Case& c : cases) {
        Ext2Options options;
        options.groups = 2;
        Ext2Image image(options);
        for (const char* name : {"a", "b", "c", "d"})
            image.AddFile(2, name, kText);
        // Written before WriteBackup, so group 1's copy holds the same free count.
        PutLe32(image.Superblock(), ext2::s_free_inodes_count, c.freeInodes);
        image.WriteBackup(1);
        if (c.fromBackup)
            PutLe32(image.Superblock(), ext2::s_magic, 0);
        Walk walk(image);
        walk.Run();
        EXPECT_EQ(walk.events.percents, c.percents) << c.name;
        EXPECT_EQ(walk.Children().size(), 5u) << c.name;
        EXPECT_EQ(walk.events.done, WorkerResult::kCompleted) << c.name;
    }
}

// The status texts after a walk, from the counters alone: units switch at 2^20 and 2^30 bytes.
TEST(TreeBuilder, TheStatusTextsSwitchUnitsAtOneMebibyteAndOneGibibyte) {
    // Counters are entries, files, folders and bytes. 1048575 bytes is 1023.999 KB. 1073741823
    // bytes is 1023.99999905 MB, shown as 1024.000, so the value is rounded, and only 2^30 itself
    // switches to GB.
    const std::pair<TreeCounters, const char*> cases[] = {
        {{1, 1, 0, 1048576}, "  1.000 MB in 1 Files in 0 Folders"},
        {{1, 1, 0, 1048575}, "1023.999 KB in 1 Files in 0 Folders"},
        {{0, 0, 0, 0}, "  0.000 KB in 0 Files in 0 Folders"},
        {{9, 4, 5, 1073741823}, "1024.000 MB in 4 Files in 5 Folders"},
        {{9, 4, 5, 1073741824}, "  1.000 GB in 4 Files in 5 Folders"},
    };
    for (const auto& [counters, text] : cases)
        EXPECT_EQ(SizeLineText(counters), text) << counters.bytes;
    // The entries line takes only the first counter.
    EXPECT_EQ(EntriesFoundText({9, 4, 5, 0}), "9 Entries Found");
}

// A folder whose entries name their inodes in descending order, as a hash-ordered folder
// can: the inodes are read in ascending order, no table sector twice, and the listing keeps
// the folder's own order.
TEST(TreeBuilder, AFolderListedOutOfInodeOrderReadsItsInodesInAscendingOrder) {
    Ext2Options options;
    options.blockSize = 4096;
    options.blocksPerGroup = 1024;
    options.inodesPerGroup = 256;
    // 256-byte inodes, 16 to a 4096-byte block.
    options.inodeSize = 256;
    Ext2Image image(options);
    const InodeNo folder = image.AddDirectory(2, "many");
    // "." names the folder itself and ".." the root.
    std::vector<RawDirEntry> entries{{folder, ".", 2, {}, {}}, {2, "..", 2, {}, {}}};
    std::vector<std::string> expected{"#D:\\$TW\\many"};
    for (int i = 0; i < 150; ++i) {
        const std::string name = "f" + std::to_string(i);
        const InodeNo n = image.AddFile(folder, name, kText);
        // Each new file's record goes in right after "..", so the records end up in descending
        // inode order.
        entries.insert(entries.begin() + 2, RawDirEntry{n, name, 1, {}, {}});
        // Expected in the same reversed order: the list keeps the records' order, not the inodes'
        // order.
        expected.insert(expected.begin() + 1, name);
    }
    image.WriteDirectory(folder, entries);
    Walk walk(image);
    // The log is cleared after the open, so only the walk's reads are checked.
    walk.Medium().readOffsets.clear();
    walk.Medium().readLengths.clear();
    walk.Run();
    EXPECT_EQ(walk.Children(walk.IdOf("many")), expected);

    // Group 0's inode table spans 256 inodes of 256 bytes from its first block, counted from the
    // medium's start.
    const ByteOffset tableStart = SectorOffset(kStart) + image.InodeTableBlock(0) * 4096;
    const ByteOffset tableEnd = tableStart + 256 * 256;
    ByteOffset readUpTo = 0;
    std::size_t tableReads = 0;
    for (std::size_t i = 0; i < walk.Medium().readOffsets.size(); ++i) {
        const ByteOffset at = walk.Medium().readOffsets[i];
        if (at < tableStart || at >= tableEnd)
            continue;
        ++tableReads;
        // Each table read must start at or after the end of the previous one, so no table sector
        // is read twice.
        EXPECT_GE(at, readUpTo) << "table read " << tableReads << " goes back";
        readUpTo = at + walk.Medium().readLengths[i];
    }
    // The table reads are also gathered into at most three.
    EXPECT_LE(tableReads, 3u);
}

// Turbo Scan after the tree walk: table sectors whose inodes the walk listed whole and
// without a deletion time are not read again; a sector that also holds a deleted inode is,
// and the deleted file is found as before.
TEST(TreeBuilder, TurboScanReadsAgainOnlyTheSectorsTheWalkLeftSomethingIn) {
    Ext2Options options;
    options.blocksPerGroup = 1024;
    options.inodesPerGroup = 128; // 128-byte inodes: four a sector
    Ext2Image image(options);
    std::vector<InodeNo> files;
    for (int i = 0; i < 100; ++i) // inodes 12 to 111
        files.push_back(image.AddFile(2, "f" + std::to_string(i), kText));
    InodeFields deleted;
    deleted.i_mode = 0x81A4;
    deleted.i_size = 30;
    // A deletion time marks the inode as deleted.
    deleted.i_dtime = fixtures::kBuildTime;
    deleted.i_blocks = 2;
    deleted.i_block[0] = image.AllocateBlock();
    // The next inode after the files, 112. Like 111 it falls in sector (n − 1) / 4 = 27 of the
    // table.
    const InodeNo gone = image.AllocateInode();
    image.WriteInode(gone, deleted);
    const auto sectorOf = [&](InodeNo n) {
        // 1024-byte blocks are two sectors each, and four 128-byte inodes fit in a sector.
        return SectorOffset(kStart) / kSectorSize + image.InodeTableBlock(0) * 2 + (n - 1) / 4;
    };
    ASSERT_EQ(sectorOf(gone), sectorOf(files.back())); // shares a sector with listed files
    Walk walk(image);
    walk.Run();
    // The log is cleared after the walk, so only Turbo Scan's reads are counted.
    walk.Medium().readOffsets.clear();
    walk.Medium().readLengths.clear();
    ASSERT_TRUE(walk.RunTurbo());
    EXPECT_EQ(
        walk.Children(walk.IdOf("Deleted Files1")),
        (std::vector<std::string>{"#D:\\$TW\\Deleted Files1", "Inode" + std::to_string(gone)}));
    std::set<std::uint64_t> read;
    for (std::size_t i = 0; i < walk.Medium().readOffsets.size(); ++i)
        for (std::uint64_t at = 0; at < walk.Medium().readLengths[i]; at += kSectorSize)
            read.insert((walk.Medium().readOffsets[i] + at) / kSectorSize);
    EXPECT_EQ(read.count(sectorOf(gone)), 1u);
    // Four listed files, amid more than a short gap of such sectors: nothing to find there.
    EXPECT_EQ(read.count(sectorOf(files[60])), 0u);
}

TEST(TreeBuilder, AStopFromTheEventsEndsTheWalkAndKeepsWhatWasListed) {
    Ext2Image image;
    image.AddFile(2, "a", kText);
    const InodeNo b = image.AddDirectory(2, "b");
    image.AddFile(b, "inside", kText);
    image.AddFile(2, "c", kText);
    image.AddFile(2, "d", kText);
    Walk walk(image);
    // The stop is asked when entriesFound reaches 2, that is once b is listed, before c is listed
    // or b is walked.
    walk.events.stopAfter = 2;
    walk.Run();
    EXPECT_EQ(walk.Children(), (std::vector<std::string>{"#D:\\$TW", "a", "b"}));
    // b gets no list: the walk ended before entering it.
    EXPECT_TRUE(walk.Children(walk.IdOf("b")).empty());
    EXPECT_EQ(walk.Counters().entriesFound, 2u);
    // A requested stop reports "Tree Creation Aborted", unlike the message for a full catalogue.
    EXPECT_EQ(walk.events.messages, std::vector<std::string>{"Tree Creation Aborted"});
    EXPECT_EQ(walk.events.done, WorkerResult::kAborted);
}

// One folder block through the record parser: live and deleted records with what each leaves
// after its name, and the ways a damaged record ends the block (and only the block: the
// parser is never asked past it), or the visitor ends the reading.
TEST(DirectoryRecords, ABlockIsReadRecordByRecordUntilItEndsOrIsDamaged) {
    // offset 0: inode 12 "a" (12 bytes); 12: deleted "gone" (20, 8 left over); 32: inode 13
    // "bb" (16, 6 left over); 48: the last record, 16 bytes to the block's end.
    const auto put = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t inode,
                        std::uint16_t recLen, std::string_view name, std::uint8_t type) {
        PutLe32(b, at, inode);
        PutLe16(b, at + 4, recLen);
        // The name length goes in byte 6, the type in byte 7 and the name from byte 8.
        b[at + 6] = static_cast<std::uint8_t>(name.size());
        b[at + 7] = type;
        std::copy(name.begin(), name.end(), b.begin() + static_cast<std::ptrdiff_t>(at + 8));
    };
    struct Case {
        const char* name;
        std::function<void(std::vector<std::uint8_t>&)> last; // writes the record at 48
        // The offset the parser starts reading from.
        std::size_t from;
        // True makes the visitor end the reading at the second record.
        bool endAtSecond;
        std::vector<std::string> expected; // "offset inode recLen nameLen type name slack"
        RecordsEnd end;
    };
    // Slack is rec_len less the 8-byte header and the name: 12 − 8 − 1 = 3, 20 − 8 − 4 = 8 and 16
    // − 8 − 2 = 6. The parser reports the inode-0 record too.
    const std::vector<std::string> firstThree{"0 12 12 1 1 a 3", "12 0 20 4 1 gone 8",
                                              "32 13 16 2 2 bb 6"};
    auto withLast = firstThree;
    withLast.push_back("48 14 16 1 7 z 7");
    // A record at 48 with length 20 ends at 68, past the 64-byte block. From 60 only 4 bytes
    // remain, fewer than a header needs.
    const Case cases[] = {
        {"a sound block", [&](auto& b) { put(b, 48, 14, 16, "z", 7); }, 0, false, withLast,
         RecordsEnd::kBlockEnd},
        {"a record leaving the block", [&](auto& b) { put(b, 48, 14, 20, "z", 7); }, 0, false,
         firstThree, RecordsEnd::kDamage},
        {"a length too short for the name",
         [&](auto& b) {
             put(b, 48, 14, 16, "z", 7);
             // Byte 54 is the record's name length: 8 + 9 = 17 bytes do not fit in 16.
             b[54] = 9; /* 8 + 9 bytes do not fit in 16 */
         },
         0, false, firstThree, RecordsEnd::kDamage},
        {"a zero length", [&](auto& b) { put(b, 48, 14, 0, "", 7); }, 0, false, firstThree,
         RecordsEnd::kDamage},
        {"an inode past the range", [&](auto& b) { put(b, 48, 101, 16, "z", 7); }, 0, false,
         firstThree, RecordsEnd::kDamage},
        {"an inode below the range", [&](auto& b) { put(b, 48, 1, 16, "z", 7); }, 0, false,
         firstThree, RecordsEnd::kDamage},
        {"a header that does not fit",
         [&](auto& b) { put(b, 48, 14, 16, "z", 7); },
         60,
         false,
         {},
         RecordsEnd::kDamage},
        {"read from the third record",
         [&](auto& b) { put(b, 48, 14, 16, "z", 7); },
         32,
         false,
         {withLast[2], withLast[3]},
         RecordsEnd::kBlockEnd},
        {"ended by the visitor",
         [&](auto& b) { put(b, 48, 14, 16, "z", 7); },
         0,
         true,
         {firstThree[0], firstThree[1]},
         RecordsEnd::kVisitor},
    };
    for (const Case& c : cases) {
        // Filled with 0xEE, so any byte the records leave unwritten is nonzero and would show if
        // it were read as part of a name.
        std::vector<std::uint8_t> block(64, 0xEE);
        put(block, 0, 12, 12, "a", 1);
        put(block, 12, 0, 20, "gone", 1);
        put(block, 32, 13, 16, "bb", 2);
        c.last(block);
        std::vector<std::string> seen;
        const RecordsEnd end = ForEachDirectoryRecord(
            block, c.from, InodeRange{2, 100}, [&](const DirectoryRecord& r) {
                seen.push_back(std::to_string(r.offset) + " " + std::to_string(r.inode) + " " +
                               std::to_string(r.recLen) + " " + std::to_string(r.nameLen) + " " +
                               std::to_string(r.fileType) + " " + std::string(r.NameText()) + " " +
                               std::to_string(r.slack));
                // Returning kEnd at the second record stops the parser, which then reports
                // kVisitor as the end.
                return c.endAtSecond && seen.size() == 2 ? WalkOn::kEnd : WalkOn::kGoOn;
            });
        EXPECT_EQ(seen, c.expected) << c.name;
        EXPECT_EQ(end, c.end) << c.name;
    }
}

} // namespace
} // namespace twl
