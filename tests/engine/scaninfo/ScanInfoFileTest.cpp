/*
 * Tests the scan information file, which saves a session's source description, volume list block,
 * selected volume, superblock copy, descriptor table and catalogue, and reads them back. Small
 * in-memory sessions check the byte layout, the owners block, the fingerprint search and the
 * refusal of cut or damaged files. A real disk image, built and Turbo-Scanned in the SavedRealDisk
 * fixture, checks that a saved file reloads into an equal session, that a prepared open changes
 * nothing until adopted, that a stop gives up both directions, and that a moved or altered image
 * is refused. Flatten and RecordingEvents turn catalogues and reported events into values the
 * tests can compare.
 */
#include "ext2/TurboScan.h"
#include "fixtures/Ext2ImageBuilder.h"
#include "fixtures/MemoryBlockReader.h"
#include "fixtures/TempDir.h"
#include "scaninfo/ScanInfoCommands.h"
#include "scaninfo/ScanInfoReader.h"
#include "scaninfo/ScanInfoWriter.h"
#include "session/SourceOpening.h"
#include "session/TreeOperations.h"
#include "volumes/PartitionTableWalk.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

namespace twl {
namespace {

using fixtures::TempDir;

// Keeps, in order, everything a save or open reports so tests can compare it: each log row, each
// message text and each progress percent.
class RecordingEvents : public EngineEvents {
public:
    void LogRow(const ProcessLogEntry& entry, LogIcon icon) override {
        // The icon is appended as its integer, so a row reads like "Retrieving Scan
        // Information|File Opened <path>|0", and the tests compare those numbers directly (0
        // opened, 7 closed, 1 failed).
        rows.push_back(entry.processName + "|" + entry.description + "|" +
                       std::to_string(static_cast<int>(icon)));
    }
    void Message(MessageIcon, const std::string& text) override { messages.push_back(text); }
    void Progress(int percent) override { progress.push_back(percent); }
    std::vector<std::string> rows;
    std::vector<std::string> messages;
    std::vector<int> progress;
};

// Every node below the root in catalogue order, as one comparable line: its depth, name,
// fields and whether it has children.
std::vector<std::string> Flatten(const Catalog& catalog) {
    std::vector<std::string> lines;
    // ForEachBelow gives the catalogue order, so two catalogues flatten equal only if their nodes
    // come in the same order with the same fields.
    catalog.ForEachBelow(kRootAnchor, [&](NodeId id) {
        const CatalogNode& n = catalog.Node(id);
        // Depth counts the parents between a node and the root anchor, so a child of the root has
        // depth 0; in SmallSession "a" is 0 and "b" is 1.
        std::size_t depth = 0;
        for (NodeId p = n.parent; p != kRootAnchor; p = catalog.Node(p).parent)
            ++depth;
        // The last field only records whether a first child exists, not which one; the children's
        // own lines carry the rest.
        lines.push_back(std::to_string(depth) + " " + StoredName(catalog, id) + " " +
                        std::to_string(n.type) + " " + std::to_string(n.mode) + " " +
                        std::to_string(n.uid) + " " + std::to_string(n.gid) + " " +
                        std::to_string(n.ctime) + " " + std::to_string(n.mtime) + " " +
                        std::to_string(n.size) + " " + std::to_string(n.inode) + " " +
                        std::to_string(n.marked) + " " + std::to_string(n.is_header) + " " +
                        std::to_string(n.flags) + " " + (n.first_child != kNoNode ? "+" : "-"));
    });
    return lines;
}

// A session over an in-memory image of `sectors` sectors whose volume at sector 63 takes its
// superblock and descriptor table from a small built volume (514 sectors), and the catalogue
// a -> b.
struct SmallSession {
    // The medium is shared with the session's factory, so bytes a test writes into it after
    // construction are what the session reads.
    std::shared_ptr<fixtures::MemoryMedium> medium = std::make_shared<fixtures::MemoryMedium>();
    RecoverySession session{{}, fixtures::MemoryFactory{"/test/medium.img", medium}};

    explicit SmallSession(std::size_t sectors) {
        // Every sector starts zeroed; tests place nonzero bytes to choose where the fingerprint
        // search stops.
        medium->bytes.resize(sectors * 512);
        session.Source().SelectImageFile("/test/medium.img");
        fixtures::Ext2Image image;
        auto volume = std::make_unique<Ext2Volume>();
        RawSuperblock raw{};
        // Only raw.size() bytes of the built image's superblock are copied into the volume.
        std::copy_n(image.Superblock().begin(), raw.size(), raw.begin());
        volume->SetSuperblock(raw);
        const ConstBytes table = image.DescriptorTable();
        // Only the first 512 bytes of the descriptor table are kept, which is the one descriptor
        // sector the file layout below counts.
        volume->descriptorTable.assign(table.begin(), table.begin() + 512);
        // Bytes 2 to 5 of the selected volume record hold its start sector (63) and bytes 6 to 9
        // its sector count; the load checks read those same offsets.
        PutLe32(volume->selectedVolumeRecord, 2, 63);
        PutLe32(volume->selectedVolumeRecord, 6, image.Sectors());
        session.SetVolume(std::move(volume));
        Catalog& catalog = session.Catalogue();
        // "a" is a folder attached under the root, and "b" becomes the head of a's child list.
        const NodeId a = catalog.AddNode("a");
        catalog.Node(a).type = kTypeFolder;
        catalog.AttachChildList(kRootAnchor, a);
        catalog.AttachChildList(a, catalog.AddNode("b"));
    }
};

TEST(ScanInfoFile, TwoNodesAreStoredAsTheirRunsAfterTheBlocks) {
    // Eight sectors is far smaller than the volume at sector 63, yet the save still goes through;
    // only layout is checked here.
    SmallSession small(8);
    // The search starts at sector 1, so this byte makes sector 1 the fingerprint and its contents
    // land at offset 0x400 of the source section.
    small.medium->bytes[512 + 7] = 0x77; // sector 1 holds something: the fingerprint
    TempDir dir;
    const std::string path = dir.File("small.ds1");
    ASSERT_TRUE(WriteScanInfoFile(small.session, path, {}).Ok());
    const std::vector<std::uint8_t> file = fixtures::ReadFileBytes(path);
    // The source section follows the 512-byte head and is 1536 bytes long.
    const ConstBytes source = ConstBytes(file).subspan(512, 1536);
    EXPECT_EQ(Le32(source, 0x000), 0u);
    // The source size is the whole medium: 8 sectors of 512 bytes.
    EXPECT_EQ(Le32(source, 0x004), 8u * 512);
    // The fingerprint sector number, 1 here because of the byte set above.
    EXPECT_EQ(Le32(source, 0x00C), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&source[0x010])), "/test");
    // The image's folder and file name are stored apart: the name field at 0x114 follows the
    // folder field at 0x010.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&source[0x114])), "medium.img");
    // The fingerprint sector's 512 bytes are stored whole, so byte 7 of sector 1 is at 0x400 + 7.
    EXPECT_EQ(source[0x400 + 7], 0x77);
    // head, source, empty list block, selected volume, superblock, one descriptor sector
    const std::size_t tree = 512 + 1536 + 512 + 512 + 1024 + 512;
    EXPECT_EQ(Le32(file, 2048), 1u);      // the empty volume list block: one sector,
    EXPECT_EQ(Le32(file, 2052), 0u);      // no records,
    EXPECT_EQ(Le32(file, 2560 + 2), 63u); // then the selected volume's start
    // Each node takes 41 fixed bytes, a 2-byte name length and its name, so one-letter names give
    // 44 bytes each, after a tree start of 4608.
    ASSERT_EQ(file.size(), tree + 2 * (41 + 2 + 1));
    // Entries are laid out in catalogue order: a first, then its child b.
    const ConstBytes a = ConstBytes(file).subspan(tree, 44);
    const ConstBytes b = ConstBytes(file).subspan(tree + 44, 44);
    // The word at 33 is nonzero only in a, the node with a child; the word at 37 is zero in both
    // entries.
    EXPECT_NE(Le32(a, 33), 0u);
    EXPECT_EQ(Le32(a, 37), 0u);
    // The name length of 1 is followed by the single name byte at 43.
    EXPECT_EQ(Le16(a, 41), 1u);
    EXPECT_EQ(a[43], 'a');
    EXPECT_EQ(Le32(b, 33), 0u);
    EXPECT_EQ(Le32(b, 37), 0u);
    EXPECT_EQ(b[43], 'b');
}

// Owners past 16 bits travel in a block after the tree, which readers before it never reach:
// the records hold 65534 for them, the block the whole owners. Without the block (a file of an
// earlier version, or this one as an earlier reader takes it) the records' 16-bit owners are
// read. A damaged owners block is refused; a block of another tag, or stray bytes too few to
// head a block, are passed over.
TEST(ScanInfoFile, OwnersPast16BitsTravelInABlockAfterTheTree) {
    // 63 + 514 sectors hold the whole selected volume, so the load's source bounds checks pass and
    // only the owners matter.
    SmallSession small(63 + 514);
    Catalog& catalog = small.session.Catalogue();
    const NodeId a = catalog.Node(kRootAnchor).first_child;
    const NodeId b = catalog.Node(a).first_child;
    // Both of a's owners exceed 65535; for b only the uid does, while its gid 5 fits in 16 bits.
    catalog.Node(a).uid = 100000;
    catalog.Node(a).gid = 200000;
    catalog.Node(b).uid = 70000;
    catalog.Node(b).gid = 5;
    TempDir dir;
    const std::string path = dir.File("owners.ds1");
    ASSERT_TRUE(WriteScanInfoFile(small.session, path, {}).Ok());
    const std::vector<std::uint8_t> file = fixtures::ReadFileBytes(path);
    // The same layout as above with one descriptor sector: the tree begins at 4608.
    constexpr std::size_t kTree = 4608;
    constexpr std::size_t kBlock = kTree + 2 * 44; // after a's and b's entries
    // The block has a 12-byte head (8-byte tag, 4-byte length) and one 12-byte entry per node with
    // a wide owner; both a and b have one, so 24 bytes.
    ASSERT_EQ(file.size(), kBlock + 12 + 2 * 12);
    // Where an owner does not fit in 16 bits the record holds 65534 at offsets 7 (uid) and 9
    // (gid).
    EXPECT_EQ(Le16(file, kTree + 7), 65534);
    EXPECT_EQ(Le16(file, kTree + 9), 65534);
    EXPECT_EQ(Le16(file, kTree + 44 + 7), 65534);
    // b's gid of 5 fits and is stored as it is.
    EXPECT_EQ(Le16(file, kTree + 44 + 9), 5);
    EXPECT_EQ(std::string(file.begin() + kBlock, file.begin() + kBlock + 8), "TWOWNERS");
    // The length counts the entries only, not the head: 2 × 12 = 24.
    EXPECT_EQ(Le32(file, kBlock + 8), 24u);
    // Each entry is the node's place in tree order, then the whole uid and gid: a is place 0, b
    // place 1.
    const std::vector<std::uint32_t> entries = {0, 100000, 200000, 1, 70000, 5};
    for (std::size_t k = 0; k < entries.size(); ++k)
        EXPECT_EQ(Le32(file, kBlock + 12 + 4 * k), entries[k]) << k;

    LoadedScanInfo loaded;
    ASSERT_EQ(ReadScanInfoFile(path, loaded), ScanInfoReadResult::kOk) << loaded.damage;
    // A full load replaces the 65534 placeholders with the block's owners, so the catalogue
    // flattens equal to the saved one.
    EXPECT_EQ(Flatten(loaded.catalog), Flatten(catalog));

    // Builds a variant of the saved file: its first size bytes, then tail, then an optional edit
    // in place.
    const auto with = [&](std::size_t size, const std::vector<std::uint8_t>& tail,
                          const std::function<void(std::vector<std::uint8_t>&)>& change) {
        std::vector<std::uint8_t> bytes(file.begin(),
                                        file.begin() + static_cast<std::ptrdiff_t>(size));
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        if (change)
            change(bytes);
        return bytes;
    };
    // A block under an unknown tag whose length 3 is followed by exactly three bytes; the reader
    // passes over it.
    const std::vector<std::uint8_t> future = {'T', 'W', 'F', 'U', 'T', 'U', 'R', 'E',
                                              3,   0,   0,   0,   'x', 'y', 'z'};
    // An unknown tag claiming 100 bytes with nothing after it; this too is passed over, not
    // refused.
    const std::vector<std::uint8_t> futureCut = {'T', 'W', 'F', 'U', 'T', 'U',
                                                 'R', 'E', 100, 0,   0,   0};
    // Each case names a variant, the result expected and, when it loads, a's and b's owners.
    // Cutting at kBlock leaves the records' 65534 values; five stray bytes are too few for a
    // 12-byte head. Offset kBlock + 24 is b's place: 2 lies past the two nodes, and 0 repeats a's
    // place. A length of 25 is no whole number of 12-byte entries; the extra byte appended keeps
    // that length inside the file.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        ScanInfoReadResult result;
        std::string owners; // a's and b's, when the file loads
    } cases[] = {
        {"without the block", with(kBlock, {}, {}), ScanInfoReadResult::kOk, "65534:65534 65534:5"},
        {"without the block, stray bytes", with(kBlock, {1, 2, 3, 4, 5}, {}),
         ScanInfoReadResult::kOk, "65534:65534 65534:5"},
        {"a block of another tag", with(file.size(), future, {}), ScanInfoReadResult::kOk,
         "100000:200000 70000:5"},
        {"another tag's block cut short", with(file.size(), futureCut, {}), ScanInfoReadResult::kOk,
         "100000:200000 70000:5"},
        {"cut inside the entries", with(file.size() - 1, {}, {}), ScanInfoReadResult::kDamaged, ""},
        {"only the head", with(kBlock + 12, {}, {}), ScanInfoReadResult::kDamaged, ""},
        {"a place past the nodes",
         with(file.size(), {}, [&](auto& bytes) { PutLe32(bytes, kBlock + 24, 2); }),
         ScanInfoReadResult::kDamaged, ""},
        {"places out of order",
         with(file.size(), {}, [&](auto& bytes) { PutLe32(bytes, kBlock + 24, 0); }),
         ScanInfoReadResult::kDamaged, ""},
        {"a length of no whole entries",
         with(file.size(), {0}, [&](auto& bytes) { PutLe32(bytes, kBlock + 8, 25); }),
         ScanInfoReadResult::kDamaged, ""},
    };
    // ParseScanInfo works on bytes in memory, so each variant is checked without writing a file.
    for (const auto& c : cases) {
        LoadedScanInfo read;
        ASSERT_EQ(ParseScanInfo(c.bytes, read), c.result) << c.name << ": " << read.damage;
        // Every refused variant gives the same damage text for the owners block.
        if (c.result != ScanInfoReadResult::kOk) {
            EXPECT_EQ(read.damage, "its block of owners past 16 bits is cut short or damaged")
                << c.name;
            continue;
        }
        // a is the root's first child and b is a's first child, as in SmallSession.
        const CatalogNode& ra = read.catalog.Node(read.catalog.Node(kRootAnchor).first_child);
        const CatalogNode& rb = read.catalog.Node(ra.first_child);
        EXPECT_EQ(std::to_string(ra.uid) + ":" + std::to_string(ra.gid) + " " +
                      std::to_string(rb.uid) + ":" + std::to_string(rb.gid),
                  c.owners)
            << c.name;
    }
}

TEST(ScanInfoFile, FingerprintIsTheFirstNonZeroSectorFromOne) {
    SmallSession blank(8);
    // With no nonzero sector from 1 on, the result is the sector count, 8, one past the last
    // sector.
    EXPECT_EQ(FindFingerprint(blank.session.Source()).sector, 8u);
    SmallSession tiny(1);
    // A one-sector medium has no sector 1 to read, and the result is again its sector count, 1.
    EXPECT_EQ(FindFingerprint(tiny.session.Source()).sector, 1u);
    SmallSession later(5000);
    // The search goes past many zero sectors and stops at the first nonzero one, 4321, returning
    // its contents too.
    later.medium->bytes[4321 * 512 + 100] = 1;
    const Fingerprint found = FindFingerprint(later.session.Source());
    EXPECT_EQ(found.sector, 4321u);
    EXPECT_EQ(found.contents[100], 1);
}

TEST(ScanInfoFile, EveryTruncationIsRefusedAndLeavesTheSessionAsItWas) {
    SmallSession small(63 + 514);
    TempDir dir;
    const std::string path = dir.File("small.ds1");
    ASSERT_TRUE(WriteScanInfoFile(small.session, path, {}).Ok());
    const std::vector<std::uint8_t> file = fixtures::ReadFileBytes(path);
    // The session's catalogue before any failed open, to check that nothing of it changes.
    const std::vector<std::string> before = Flatten(small.session.Catalogue());
    // 4608 is where the tree begins: a file ending there holds an empty catalogue.
    for (const std::size_t cut : {0, 511, 512, 2047, 2048, 2559, 2560, 3071, 3072, 4095, 4096, 4607,
                                  4609, 4650, 4651, 4652, 4694, 4695}) {
        // Each cut lies at or around a section boundary (512, 2048, 2560, 3072, 4096) or inside
        // a's 44-byte entry (4608 to 4651), at its end (4652, where a lacks its child) or inside
        // b's (4652 to 4695).
        ASSERT_LT(cut, file.size());
        const std::string cutPath = dir.File("cut" + std::to_string(cut) + ".ds1");
        std::ofstream(cutPath, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(cut));
        LoadedScanInfo loaded;
        const ScanInfoReadResult result = ReadScanInfoFile(cutPath, loaded);
        // A file shorter than the 512-byte head is not taken for scan information at all; a cut
        // anywhere after the head is damage.
        EXPECT_EQ(result,
                  cut < 512 ? ScanInfoReadResult::kNotScanInfo : ScanInfoReadResult::kDamaged)
            << "cut at " << cut;
        RecordingEvents events;
        // The open is refused, and the following checks show the session keeps its catalogue,
        // image name and not-loaded state.
        EXPECT_FALSE(OpenScanInformation(small.session, cutPath, events));
        EXPECT_EQ(Flatten(small.session.Catalogue()), before);
        EXPECT_EQ(small.session.Source().ImageFileName(), "medium.img");
        EXPECT_FALSE(small.session.ScanInfoLoaded());
    }
    // Ending exactly where the tree begins is not damage: it loads as a catalogue with nothing
    // under the root.
    LoadedScanInfo empty;
    EXPECT_EQ(ParseScanInfo(ConstBytes(file).first(4608), empty), ScanInfoReadResult::kOk)
        << empty.damage;
    EXPECT_EQ(empty.catalog.Node(kRootAnchor).first_child, kNoNode);
    // A block length beyond the end of the file is damage too.
    std::vector<std::uint8_t> longer = file;
    // The list block's first word gives its length in sectors (1 here); 1000 sectors runs past the
    // end of the file.
    PutLe32(longer, 2048, 1000);
    LoadedScanInfo loaded;
    EXPECT_EQ(ParseScanInfo(longer, loaded), ScanInfoReadResult::kDamaged);
}

// A file of several megabytes is read in pieces: entries and names that straddle a piece
// come back whole, and a file cut inside the tree is still refused.
TEST(ScanInfoFile, ALargeCatalogueLoadsWholeThroughPiecewiseReading) {
    // A long sibling chain follows b, so the tree spans several megabytes.
    SmallSession small(63 + 514);
    Catalog& catalog = small.session.Catalogue();
    const NodeId a = catalog.Node(kRootAnchor).first_child;
    NodeId tail = catalog.Node(a).first_child;
    // 30000 siblings, each linked after the previous tail.
    for (std::uint32_t i = 0; i < 30000; ++i) {
        // Names of 1 to 251 bytes, every byte value among them.
        std::string name(1 + i % 251, static_cast<char>('a' + i % 26));
        // The first byte runs through i % 256, so zero and every other byte value appear at the
        // start of some name.
        name[0] = static_cast<char>(i % 256);
        const NodeId id = catalog.AddNode(name);
        catalog.Node(id).inode = i;
        // Shifting by 20 gives sizes past 32 bits once i reaches 4096, so wide sizes must come
        // back whole.
        catalog.Node(id).size = std::uint64_t{i} << 20;
        // Modification times with the top bit set, which come back unchanged only if read as
        // unsigned 32-bit values.
        catalog.Node(id).mtime = 0x80000000u + i;
        catalog.LinkSibling(tail, id);
        tail = id;
        // Every thousandth sibling becomes a folder with one child, so the chain also holds
        // children between siblings.
        if (i % 1000 == 0) {
            catalog.Node(id).type = kTypeFolder;
            catalog.AttachChildList(id, catalog.AddNode("inside" + std::to_string(i)));
        }
    }
    TempDir dir;
    const std::string path = dir.File("large.ds1");
    ASSERT_TRUE(WriteScanInfoFile(small.session, path, {}).Ok());
    const std::vector<std::uint8_t> file = fixtures::ReadFileBytes(path);
    // The file must be over 3 MiB, large enough to need reading in pieces.
    ASSERT_GT(file.size(), std::size_t{3} << 20);

    LoadedScanInfo loaded;
    ASSERT_EQ(ReadScanInfoFile(path, loaded), ScanInfoReadResult::kOk) << loaded.damage;
    EXPECT_EQ(Flatten(loaded.catalog), Flatten(catalog));

    const std::string cutPath = dir.File("cut.ds1");
    std::ofstream(cutPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size() - 100));
    LoadedScanInfo cut;
    // Dropping the last 100 bytes cuts the final entries, which must be refused with the tree's
    // damage text.
    EXPECT_EQ(ReadScanInfoFile(cutPath, cut), ScanInfoReadResult::kDamaged);
    EXPECT_EQ(cut.damage, "it ends inside the file tree");
}

// Where the sections of a file with a one-sector volume list block begin.
constexpr std::size_t kSelectedVolume = 2560;
// The 1024-byte superblock copy follows the 512-byte selected volume record.
constexpr std::size_t kSuperblockCopy = 3072;
constexpr std::size_t kDescriptorBlock = 4096;
// The descriptor table begins 16 bytes into its block; the word at offset 4 of that block gives
// the table's length in bytes, 32 per group, so 64 means 2 groups.
constexpr std::size_t kDescriptorTable = kDescriptorBlock + 16;

TEST(ScanInfoFile, ALoadedSuperblockAndTableMeetTheDiskRulesAndTheSourceBounds) {
    // The sound file: 257 blocks in one group with 32 inodes per group, on a source of 577 × 512 =
    // 295424 bytes.
    SmallSession small(63 + 514);
    TempDir dir;
    ASSERT_TRUE(WriteScanInfoFile(small.session, dir.File("sound.ds1"), {}).Ok());
    const std::vector<std::uint8_t> sound = fixtures::ReadFileBytes(dir.File("sound.ds1"));
    {
        LoadedScanInfo loaded;
        ASSERT_EQ(ParseScanInfo(sound, loaded), ScanInfoReadResult::kOk) << loaded.damage;
        ASSERT_EQ(loaded.volume->groupCount, 1u);
        ASSERT_EQ(loaded.volume->sb.s_blocks_count, 257u);
        ASSERT_EQ(loaded.source.sourceSize, 577u * 512);
        ASSERT_EQ(loaded.volume->sb.s_inodes_per_group, 32u);
    }
    using Bytes = std::vector<std::uint8_t>;
    // Each builds an edit that writes one superblock field at its ext2 offset inside the stored
    // copy.
    const auto sb32 = [](std::size_t field, std::uint32_t value) {
        return [=](Bytes& f) { PutLe32(f, kSuperblockCopy + field, value); };
    };
    const auto sb16 = [](std::size_t field, std::uint16_t value) {
        return [=](Bytes& f) { PutLe16(f, kSuperblockCopy + field, value); };
    };
    struct Case {
        const char* what;
        std::function<void(Bytes&)> change;
        std::string reason;
    };
    // Offsets follow the ext2 superblock: 0x00 inodes count, 0x04 blocks count, 0x18 block size
    // code, 0x28 inodes per group, 0x38 magic, 0x58 inode size, 0x5A group number of the copy,
    // 0x60 incompatible features; each case must be refused with the text given.
    const std::vector<Case> cases = {
        {"inode size 127", sb16(0x58, 127), "inode size of 127 bytes where a power of two"},
        {"inode size 1536", sb16(0x58, 1536), "inode size of 1536 bytes"},
        {"inodes count 0xFFFFFFFE", sb32(0x00, 0xFFFFFFFE), "counts of its superblock copy"},
        {"inodes per group 0xFFFFFFFE", sb32(0x28, 0xFFFFFFFE), "counts of its superblock copy"},
        {"4096 groups of inodes on one group of blocks", sb32(0x00, 32 * 4096),
         "lays out groups its blocks and bitmaps cannot hold"},
        {"no magic", sb16(0x38, 0), "no ext2/ext3 magic number"},
        {"compression", sb32(0x60, 0x03), "features this program cannot read (compression)"},
        {"block size code 3", sb32(0x18, 3), "block size code 3"},
        {"group count against the descriptor block",
         [](Bytes& f) { PutLe32(f, kDescriptorBlock + 4, 64); },
         "descriptor block holds 2 groups where its superblock copy gives 1"},
        {"copy of a group that does not exist", sb16(0x5A, 3), "copy of group 3 of 1"},
        {"inode tables larger than the volume",
         [](Bytes& f) {
             // Raising the inodes count and the inodes per group together keeps one group of
             // inodes, so only the tables' size is out of bounds.
             PutLe32(f, kSuperblockCopy + 0x00, 4096);
             PutLe32(f, kSuperblockCopy + 0x28, 4096);
         },
         "(4096 inodes) are larger than its 257 blocks"},
        {"inode tables larger than the source",
         [](Bytes& f) {
             // With 100000 blocks the volume bound holds, leaving only the source bound: 4096
             // inodes take 524288 bytes against the 295424-byte source.
             PutLe32(f, kSuperblockCopy + 0x04, 100000);
             PutLe32(f, kSuperblockCopy + 0x00, 4096);
             PutLe32(f, kSuperblockCopy + 0x28, 4096);
         },
         "(524288 bytes) are larger than the source (295424 bytes)"},
        {"selected volume past the end of the source",
         [](Bytes& f) { PutLe32(f, kSelectedVolume + 2, 0x7FFFFFFF); },
         "selected volume (start 2147483647, 514 sectors) lies beyond the end"},
    };
    // Each case edits a fresh copy of the sound file, so only one change is in force at a time.
    for (const Case& c : cases) {
        Bytes file = sound;
        c.change(file);
        LoadedScanInfo loaded;
        EXPECT_EQ(ParseScanInfo(file, loaded), ScanInfoReadResult::kDamaged) << c.what;
        EXPECT_NE(loaded.damage.find(c.reason), std::string::npos)
            << c.what << ": " << loaded.damage;
    }
    // What a volume open accepts loads again: a volume or file system reaching past the end of
    // a cut-short image, and descriptors the open took from a scan with their backup's help.
    const std::vector<std::pair<const char*, std::function<void(Bytes&)>>> accepted = {
        {"file system past the end of a cut-short image", sb32(0x04, 100000)},
        {"selected volume past the end of a cut-short image",
         [](Bytes& f) { PutLe32(f, kSelectedVolume + 6, 100000); }},
        {"inode table beyond the last block",
         [](Bytes& f) { PutLe32(f, kDescriptorTable + 8, 254); }},
        {"block bitmap at block 0", [](Bytes& f) { PutLe32(f, kDescriptorTable + 0, 0); }},
        {"reserved descriptor word", [](Bytes& f) { PutLe32(f, kDescriptorTable + 0x14, 1); }},
    };
    // These edits match what a volume open accepts, so loading must accept them too: sizes past a
    // cut-short image and descriptor fields the open tolerates.
    for (const auto& [what, change] : accepted) {
        Bytes file = sound;
        change(file);
        LoadedScanInfo loaded;
        EXPECT_EQ(ParseScanInfo(file, loaded), ScanInfoReadResult::kOk)
            << what << ": " << loaded.damage;
    }
}

TEST(ScanInfoFile, SavingRefusesTheSourceAndReportsWhatCouldNotBeCreated) {
    TempDir dir;
    SmallSession small(8);
    RecordingEvents events;
    // The folder does not exist, so the file cannot be created: one message, and one failed row
    // with icon 1 instead of a row saying a file was written.
    EXPECT_FALSE(SaveScanInformation(small.session, dir.File("no/such/folder/x.ds1"), events));
    ASSERT_EQ(events.messages.size(), 1u);
    EXPECT_EQ(events.messages[0].rfind("Scan information was not saved: cannot create", 0), 0u)
        << events.messages[0];
    // Nothing was created, so no row says a file was.
    EXPECT_EQ(events.rows,
              std::vector<std::string>{"Saving Scan Information Failed|File Not Saved " +
                                       dir.File("no/such/folder/x.ds1") + "|1"});

    // A 4096-byte image whose every byte is 0x5A, so any write onto it would show.
    const std::string image = dir.File("disk.img");
    std::vector<std::uint8_t> bytes(4096, 0x5A);
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), 4096);
    RecoverySession session;
    ASSERT_TRUE(session.Source().SelectImageFile(image).Ok());
    session.SetVolume(std::make_unique<Ext2Volume>());
    // The scan information path equals the source image, so the write is refused with kIsTheSource
    // and the image stays byte for byte as it was.
    EXPECT_EQ(WriteScanInfoFile(session, image, {}).code, ErrorCode::kIsTheSource);
    EXPECT_EQ(fixtures::ReadFileBytes(image), bytes);

    // An image whose folder does not fit the file's 259-character field is refused, not cut.
    std::string deep = dir.Path();
    // Each step adds a 61-character component until the folder passes 300 characters, beyond the
    // file's 259-character field.
    while (deep.size() < 300)
        deep += "/" + std::string(60, 'd');
    std::filesystem::create_directories(deep);
    std::ofstream(deep + "/disk.img", std::ios::binary) << std::string(4096, 'z');
    RecoverySession far;
    ASSERT_TRUE(far.Source().SelectImageFile(deep + "/disk.img").Ok());
    far.SetVolume(std::make_unique<Ext2Volume>());
    // The long folder is refused with kNameTooLong rather than cut, and no file is left behind.
    EXPECT_EQ(WriteScanInfoFile(far, dir.File("far.ds1"), {}).code, ErrorCode::kNameTooLong);
    EXPECT_FALSE(std::filesystem::exists(dir.File("far.ds1")));
}

// A volume the open takes but a loaded file would be refused for (an image cut short before
// the end of its inode tables) is not saved: the file could never be loaded again.
TEST(ScanInfoFile, AVolumeItsFileCouldNotBeLoadedForIsNotSaved) {
    TempDir dir;
    const std::string image = dir.File("cut.img");
    // A 1 MiB ext4 volume with 128 inodes of 256 bytes is cut to 28 KiB, so its inode tables
    // (32768 bytes) run past the 28672-byte source.
    ASSERT_EQ(fixtures::RunShell("mke2fs -q -F -t ext4 -N 128 -b 1024 -I 256 " + image +
                                 " 1M >/dev/null 2>&1 && truncate -s 28K " + image),
              0);
    RecoverySession session;
    ASSERT_TRUE(session.Source().SelectImageFile(image).Ok());
    // One listed partition at sector 0 covering the 56 sectors of the cut image.
    session.Lists().partitions.entries.push_back(
        PartitionEntry{0, kLinuxPartitionType, 0, static_cast<SectorCount>(56)});
    // The open accepts the cut-short volume, which is what makes the refusal at save time needed.
    ASSERT_EQ(OpenListedVolume(session, 0, [] { return true; }), OpenOutcome::kOpened);
    const Status saved = WriteScanInfoFile(session, dir.File("cut.ds1"), {});
    // The save checks the volume as a load would and refuses with kNotLoadable, giving the load's
    // reason, without creating the file.
    EXPECT_EQ(saved.code, ErrorCode::kNotLoadable);
    EXPECT_EQ(Describe(saved), "the file could not be loaded again, as the inode tables of its "
                               "superblock copy (32768 bytes) are larger than the source (28672 "
                               "bytes)");
    EXPECT_FALSE(std::filesystem::exists(dir.File("cut.ds1")));
}

// A real disk image with a Turbo-Scanned catalogue, saved and loaded again.
class SavedRealDisk : public ::testing::Test {
protected:
    // Builds a folder tree whose files the image will hold; gone.txt is deleted from the image
    // afterwards.
    void SetUp() override {
        const std::string folder = m_dir.File("src");
        std::filesystem::create_directories(folder + "/docs/old");
        std::ofstream(folder + "/docs/old/letter.txt") << "dear\n";
        std::ofstream(folder + "/docs/plan.txt") << "plan\n";
        std::ofstream(folder + "/gone.txt") << "gone\n";
        m_image = m_dir.File("disk.img");
        // The layout puts one Linux partition at sector 63; debugfs reaches it at byte offset 63 ×
        // 512 = 32256 to remove gone.txt.
        const std::string command = "printf 'label: dos\\nstart=63, size=8000, type=83\\n' >" +
                                    m_dir.File("layout") + " && " + TWL_MAKE_DISK_IMAGE + " " +
                                    m_image + " 5 " + m_dir.File("layout") + " 1:ext2:" + folder +
                                    ":saved >/dev/null && debugfs -w -R 'rm /gone.txt' '" +
                                    m_image + "?offset=32256' >/dev/null 2>&1";
        ASSERT_EQ(fixtures::RunShell(command), 0);
        RecordingEvents events;
        // The volume is found through the partition table (kTable mode); a load later reports
        // kAuto.
        ASSERT_EQ(OpenSourceVolume(m_session, {kImageDriveId, m_image},
                                   VolumeSearch(ProcessingMode::kTable), 0, {}, events)
                      .outcome,
                  OpenOutcome::kOpened);
        // The tree is built before the scan, and RunTurboScan adds what it finds, the deleted file
        // among it.
        CreateTree(m_session, events);
        ASSERT_TRUE(RunTurboScan(m_session, events));
        // Node 3 is marked so the comparison also covers marks.
        m_session.Catalogue().Node(3).marked = 1; // marks travel with the file
        m_saved = m_dir.File("saved.ds1");
        RecordingEvents saveEvents;
        ASSERT_TRUE(SaveScanInformation(m_session, m_saved, saveEvents));
        // Progress reaches 100 during the save and returns to 0 at the end.
        EXPECT_EQ(saveEvents.progress.back(), 0);
        EXPECT_NE(std::find(saveEvents.progress.begin(), saveEvents.progress.end(), 100),
                  saveEvents.progress.end());
        EXPECT_EQ(saveEvents.messages,
                  std::vector<std::string>{"Saving scan information completed"});
    }

    TempDir m_dir;
    std::string m_image;
    std::string m_saved;
    RecoverySession m_session;
};

TEST_F(SavedRealDisk, LoadsIntoAnIdenticalCatalogueAndSession) {
    RecoverySession loaded;
    RecordingEvents events;
    // On failure the first message is printed to show why.
    ASSERT_TRUE(OpenScanInformation(loaded, m_saved, events)) << events.messages.at(0);
    EXPECT_EQ(events.rows, (std::vector<std::string>{
                               "Retrieving Scan Information|File Opened " + m_saved + "|0",
                               "Scan Information Retrieved.|File Closed " + m_saved + "|7"}));
    EXPECT_EQ(Flatten(loaded.Catalogue()), Flatten(m_session.Catalogue()));
    // Progress rises with the part of the file read, to the whole, and goes back to 0.
    ASSERT_GE(events.progress.size(), 2u);
    // Every value but the last rises or stays, the one before last is 100, and the last goes back
    // to 0.
    EXPECT_TRUE(std::is_sorted(events.progress.begin(), events.progress.end() - 1));
    EXPECT_EQ(events.progress.end()[-2], 100);
    EXPECT_EQ(events.progress.back(), 0);
    const std::vector<std::string> lines = Flatten(loaded.Catalogue());
    // gone.txt appears at depth 0 with kNodeDeleted as its flags and no children.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        // The deleted file, back at its place under its name, and marked deleted.
        return line.rfind("0 gone.txt ", 0) == 0 &&
               line.ends_with(" " + std::to_string(kNodeDeleted) + " -");
    }));
    const SectorSource& a = loaded.Source();
    const SectorSource& b = m_session.Source();
    EXPECT_EQ(a.ImagePath(), b.ImagePath());
    EXPECT_EQ(a.SourceSize(), b.SourceSize());
    EXPECT_TRUE(loaded.ScanInfoLoaded());
    // A loaded session is in kAuto mode, whatever mode the saved one was opened in.
    EXPECT_EQ(loaded.Mode(), ProcessingMode::kAuto);
    EXPECT_EQ(loaded.Lists().partitions.entries, m_session.Lists().partitions.entries);
    EXPECT_EQ(loaded.Volume()->superblock, m_session.Volume()->superblock);
    EXPECT_EQ(loaded.Volume()->descriptorTable, m_session.Volume()->descriptorTable);
    EXPECT_EQ(loaded.Volume()->groupCount, m_session.Volume()->groupCount);
    EXPECT_EQ(loaded.Volume()->selectedVolumeRecord, m_session.Volume()->selectedVolumeRecord);
    // The selected volume starts at sector 63, where the layout placed the partition.
    EXPECT_EQ(loaded.Volume()->start, 63u);
    EXPECT_EQ(loaded.Volume()->sectorsPerBlock, m_session.Volume()->sectorsPerBlock);
}

// The half of the open that may run beside a session in use reads the file and finds its
// source again, and leaves the session as it was until it is adopted.
TEST_F(SavedRealDisk, AnOpenPreparedChangesNothingUntilItIsAdopted) {
    RecoverySession loaded;
    RecordingEvents events;
    // Preparing reads the file and checks the source but leaves the session untouched, as the
    // checks below show.
    PreparedScanInfo prepared = PrepareScanInformation(loaded, m_saved, events);
    ASSERT_TRUE(prepared.ready);
    EXPECT_EQ(loaded.Volume(), nullptr);
    EXPECT_EQ(loaded.Catalogue().Node(kRootAnchor).first_child, kNoNode);
    EXPECT_FALSE(loaded.ScanInfoLoaded());
    EXPECT_EQ(loaded.Source().ImagePath(), "");
    // Only the "Retrieving Scan Information" row is logged until the prepared result is adopted.
    EXPECT_EQ(events.rows.size(), 1u);
    // Adoption moves the catalogue, source and volume into the session and logs the closing row.
    AdoptPreparedScanInfo(loaded, prepared, events);
    EXPECT_EQ(Flatten(loaded.Catalogue()), Flatten(m_session.Catalogue()));
    EXPECT_EQ(loaded.Source().ImagePath(), m_image);
    EXPECT_TRUE(loaded.ScanInfoLoaded());
    EXPECT_EQ(events.rows.back(), "Scan Information Retrieved.|File Closed " + m_saved + "|7");
}

// Once a stop is asked for, a save gives its file up (nothing is left where it was to go, nor
// beside it) and says it was not saved; an open is given up without a word.
TEST_F(SavedRealDisk, AStopGivesUpASaveWithoutAFileAndAnOpenWithoutChange) {
    StopControl stop;
    // The stop is requested before the save starts, so the save is given up at once.
    stop.RequestStop();
    // Counting the folder's entries before and after shows that no file, nor any file beside it,
    // is left.
    const auto before = std::distance(std::filesystem::directory_iterator(m_dir.Path()), {});
    const std::string again = m_dir.File("again.ds1");
    RecordingEvents saving;
    EXPECT_FALSE(SaveScanInformation(m_session, again, saving, &stop));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.Path()), {}), before);
    EXPECT_EQ(
        saving.messages,
        std::vector<std::string>{"Scan information was not saved: stopped while writing " + again});
    EXPECT_EQ(saving.rows.back(), "Saving Scan Information Failed|File Not Saved " + again + "|1");

    RecoverySession loaded;
    RecordingEvents opening;
    // The open is given up without a message; only its first row is logged and no volume is set.
    const PreparedScanInfo prepared = PrepareScanInformation(loaded, m_saved, opening, &stop);
    EXPECT_FALSE(prepared.ready);
    EXPECT_TRUE(opening.messages.empty());
    EXPECT_EQ(opening.rows.size(), 1u); // "Retrieving Scan Information" only
    EXPECT_EQ(loaded.Volume(), nullptr);
}

TEST_F(SavedRealDisk, AMovedImageIsRefusedAndAChangedOneIsNotOpened) {
    // With the image moved, the saved path no longer names a file, so the open fails with
    // kImageMoved.
    std::filesystem::rename(m_image, m_image + ".moved");
    RecoverySession loaded;
    RecordingEvents events;
    EXPECT_FALSE(OpenScanInformation(loaded, m_saved, events));
    EXPECT_EQ(events.messages, std::vector<std::string>{kImageMoved});
    EXPECT_FALSE(loaded.ScanInfoLoaded());
    EXPECT_EQ(loaded.Volume(), nullptr);

    // Back at its place the image opens again, and its listed volume opens.
    std::filesystem::rename(m_image + ".moved", m_image);
    ASSERT_TRUE(OpenScanInformation(loaded, m_saved, events));
    ASSERT_EQ(OpenListedVolume(loaded, 0, {}), OpenOutcome::kOpened);

    // One byte of the fingerprint sector is changed after the open, so the next volume open sees
    // another sector and reports kFingerprintMismatch.
    const SectorNo fingerprint = loaded.Source().FingerprintSector();
    std::fstream image(m_image, std::ios::binary | std::ios::in | std::ios::out);
    image.seekp(static_cast<std::streamoff>(fingerprint) * 512 + 3);
    image.put('\x42');
    image.close();
    EXPECT_EQ(OpenListedVolume(loaded, 0, {}), OpenOutcome::kFingerprintMismatch);
}

TEST_F(SavedRealDisk, AReplacedSourceIsRefusedWithTheReasonAndLeavesTheSessionAsItWas) {
    const std::vector<std::uint8_t> original = fixtures::ReadFileBytes(m_image);
    LoadedScanInfo stored;
    ASSERT_EQ(ReadScanInfoFile(m_saved, stored), ScanInfoReadResult::kOk);
    const SectorNo fingerprint = stored.source.fingerprintSector;
    // The fingerprint sector lies inside the image, so byte offset + 3 below is in range.
    ASSERT_LT(SectorOffset(fingerprint), original.size());
    struct Case {
        const char* what;
        std::vector<std::uint8_t> image;
        std::string reason;
    };
    std::vector<std::uint8_t> changed = original;
    // XOR with 0x42 always changes the byte, whatever it held.
    changed[SectorOffset(fingerprint) + 3] ^= 0x42;
    std::vector<std::uint8_t> longer = original;
    // One extra zero sector changes only the size, leaving the fingerprint sector as it was.
    longer.resize(original.size() + 512, 0);
    const std::vector<Case> cases = {
        {"fingerprint sector changed", changed,
         "its sector " + std::to_string(fingerprint) +
             " no longer holds what it held when the scan information was saved"},
        {"image grown by a sector", longer,
         "it now holds " + std::to_string(longer.size()) +
             " bytes, where the scan information was saved from " +
             std::to_string(original.size())},
    };
    // Each case rewrites the image in place, and a fresh session must be refused with the case's
    // reason and stay empty.
    for (const Case& c : cases) {
        std::ofstream(m_image, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(c.image.data()),
                   static_cast<std::streamsize>(c.image.size()));
        RecoverySession loaded;
        RecordingEvents events;
        EXPECT_FALSE(OpenScanInformation(loaded, m_saved, events)) << c.what;
        ASSERT_EQ(events.messages.size(), 1u) << c.what;
        EXPECT_EQ(events.messages[0],
                  "The disk/image to which this scan info belongs is not at its original "
                  "location: " +
                      c.reason)
            << c.what;
        EXPECT_FALSE(loaded.ScanInfoLoaded()) << c.what;
        EXPECT_EQ(loaded.Volume(), nullptr) << c.what;
        EXPECT_EQ(loaded.Catalogue().Node(kRootAnchor).first_child, kNoNode) << c.what;
    }
    // Restoring the original bytes lets the open succeed, showing the refusals came from the
    // changes alone.
    std::ofstream(m_image, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(original.data()),
               static_cast<std::streamsize>(original.size()));
    RecoverySession loaded;
    RecordingEvents events;
    EXPECT_TRUE(OpenScanInformation(loaded, m_saved, events));
}

} // namespace
} // namespace twl
