/*
 * Tests SaveCatalogue on small ext2 and ext4 images made with mke2fs, saving them into a
 * destination held in memory or into a local folder. Damage is made in two ways: by listing bad
 * 512-byte sectors on the built volume's medium, or by editing the image with debugfs before the
 * volume is built. MemoryDestination keeps folder paths by index and file contents by full path,
 * under one byte budget that all files share. FullingDestination puts a shared budget in front of
 * LocalDestination, so a write that does not fit is cut short, as on a real disk. RecordingEvents
 * keeps each log row and the last progress report, for the checks.
 */
#include "recover/SaveOperation.h"

#include "ext2/MarkedTotals.h"
#include "fixtures/BuiltVolume.h"
#include "fixtures/TempDir.h"
#include "recover/LocalDestination.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace twl {
namespace {

// The path handed to BuiltVolume with each image; every test here uses this same path.
constexpr char kPath[] = "/test/save.img";

// A destination in memory that runs full after `capacity` bytes of file data.
class MemoryDestination final : public SaveDestination {
public:
    // Writes into the owner's `files` map under its full path, so every file shares the owner's
    // `used` and `capacity`.
    class File final : public SaveFile {
    public:
        File(MemoryDestination& owner, std::string path)
            : m_owner(owner), m_path(std::move(path)) {}
        int WriteAt(ByteOffset offset, ConstBytes bytes) override {
            // A write that does not fit is refused whole, with nothing stored. Example: with
            // capacity 4000 and 3000 bytes already used, a 1024-byte write fails even though 1000
            // bytes would fit.
            if (m_owner.used + bytes.size() > m_owner.capacity)
                return ENOSPC;
            // `used` only grows: Abandon and rewrites of the same bytes give nothing back, so an
            // abandoned file still spends the budget.
            m_owner.used += bytes.size();
            std::string& data = m_owner.files[m_path];
            // Grows the string to cover the write but never shrinks it; bytes skipped over read as
            // '\0', so a gap the save leaves shows as zeros.
            data.resize(std::max<std::size_t>(data.size(), offset + bytes.size()));
            std::copy(bytes.begin(), bytes.end(),
                      data.begin() + static_cast<std::ptrdiff_t>(offset));
            return 0;
        }
        int Finish(ByteCount size, const ItemTimes&) override {
            // Sets the final length, padding with '\0' or cutting, whatever was written before.
            m_owner.files[m_path].resize(size);
            return 0;
        }
        // Removes the file's entry, so a file given up on leaves no trace in `files`.
        void Abandon() override { m_owner.files.erase(m_path); }

    private:
        MemoryDestination& m_owner;
        std::string m_path;
    };

    // Index 0 is the "." entry that `folders` starts with.
    int Root() const override { return 0; }
    // Each new folder gets the next index, and its path is built from the parent's path. Example:
    // parent 0 and "a" give "./a" at index 1.
    MadeItem MakeFolder(int parent, const std::string& name) override {
        folders.push_back(folders[static_cast<std::size_t>(parent)] + "/" + name);
        return {static_cast<int>(folders.size() - 1), name, 0, {}};
    }
    void FinishFolder(int, const ItemTimes&) override {}
    // A link is stored as a file whose text is "-> " plus its target, so checks on `files` can see
    // it.
    MadeItem MakeSymlink(int parent, const std::string& name, const std::string& target,
                         const ItemTimes&) override {
        files[folders[static_cast<std::size_t>(parent)] + "/" + name] = "-> " + target;
        return {0, name, 0, {}};
    }
    std::unique_ptr<SaveFile> MakeFile(int parent, const std::string& name,
                                       MadeItem& made) override {
        made = {0, name, 0, {}};
        return std::make_unique<File>(*this,
                                      folders[static_cast<std::size_t>(parent)] + "/" + name);
    }

    // Index into this vector is the folder handle; the paths give the expected layout in the
    // checks.
    std::vector<std::string> folders{"."};
    std::map<std::string, std::string> files;
    // SIZE_MAX means no limit; a test sets a lower value to make the destination run full.
    std::size_t capacity = SIZE_MAX;
    std::size_t used = 0;
};

// Each row is kept as "process name/icon number", so one string comparison checks both the row and
// its icon.
class RecordingEvents : public EngineEvents {
public:
    void LogRow(const ProcessLogEntry& entry, LogIcon icon) override {
        rows.push_back(entry.processName + "/" + std::to_string(static_cast<int>(icon)));
    }
    // Only the latest progress is kept, so the checks read the totals as they stood at the end.
    void SaveProgress(const SaveProgressInfo& progress) override { last = progress; }
    std::vector<std::string> rows;
    SaveProgressInfo last;
};

// A real volume with a/x.txt, a/b/y.txt and c.txt, its catalogue built.
class SavedVolume : public ::testing::Test {
protected:
    // Image creation and catalogue building happen while members are set up; this stops each test
    // at once if the volume did not open.
    void SetUp() override { ASSERT_TRUE(m_built.opened); }

    // Static because it runs while `m_built` is initialised, before the fixture is usable. It uses
    // EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions that return
    // void.
    static std::string MakeImage(fixtures::TempDir& dir) {
        const std::filesystem::path src = dir.File("src");
        std::filesystem::create_directories(src / "a/b");
        std::ofstream(src / "a/x.txt") << std::string(3000, 'x');
        std::ofstream(src / "a/b/y.txt") << "why\n";
        std::ofstream(src / "c.txt") << std::string(5000, 'c');
        const std::string image = dir.File("fs.img");
        // Makes a 1024-block image with 1024-byte blocks, filled from `src` by `-d`. Block n
        // therefore covers sectors 2n and 2n+1, which the tests below rely on.
        EXPECT_EQ(fixtures::RunShell("mke2fs -q -F -t ext2 -b 1024 -d " + src.string() + " " +
                                     image + " 1024 >/dev/null 2>&1"),
                  0);
        return image;
    }

    // Walks every node below the root anchor. When several nodes share the name, the last one
    // visited wins; kNoNode means no match.
    NodeId Find(const std::string& name) {
        NodeId found = kNoNode;
        m_catalog.ForEachBelow(kRootAnchor, [&](NodeId id) {
            if (m_catalog.Name(id) == name)
                found = id;
        });
        return found;
    }

    // Must be declared before `m_built`, because members are built in declaration order and
    // MakeImage needs this folder to exist.
    fixtures::TempDir m_dir;
    fixtures::BuiltVolume m_built{kPath, MakeImage(m_dir)};
    // These references point into `m_built`, so they are declared after it and stay valid for the
    // whole test.
    VolumeReader& m_reader = m_built.reader;
    Catalog& m_catalog = m_built.catalog;
    StopControl& m_stop = m_built.stop;
};

TEST_F(SavedVolume, SaveCheckedTakesExactlyTheMarkedNodesAndMakesOnlyTheFoldersAbove) {
    // b and everything below it, as marking b's item does; a is marked alone, as the folders
    // on a marked item's path are: a is made, its unmarked x.txt is not saved.
    const NodeId b = Find("b");
    // The descendants walked by ForEachBelow do not include b itself, so b is marked on its own
    // here.
    m_catalog.Node(b).marked = 1;
    m_catalog.ForEachBelow(b, [&](NodeId id) { m_catalog.Node(id).marked = 1; });
    m_catalog.Node(Find("a")).marked = 1;
    MemoryDestination destination;
    RecordingEvents events;
    const SaveSummary summary =
        SaveCatalogue(m_reader, m_catalog, destination, {true, false, false}, m_stop, events);
    EXPECT_EQ(destination.files, (std::map<std::string, std::string>{{"./a/b/y.txt", "why\n"}}));
    EXPECT_EQ(destination.folders, (std::vector<std::string>{".", "./a", "./a/b"}));
    EXPECT_EQ(events.rows,
              (std::vector<std::string>{"Saving Files Started/0", "Saving Files Completed/7"}));
    // What is saved is what the marked totals count.
    const TreeCounters marked = MarkedTotals(m_catalog);
    EXPECT_EQ(summary.files, marked.files);
    EXPECT_EQ(summary.folders, marked.folders);
    EXPECT_EQ(summary.bytes, marked.bytes);
    EXPECT_EQ(events.last.filesTotal, 1u);
    // Only y.txt counts: one file of 4 bytes ("why\n").
    EXPECT_EQ(events.last.bytesTotal, 4u);
}

TEST_F(SavedVolume, AFullDestinationStopsTheSaveAndSaysSo) {
    MemoryDestination destination;
    // x.txt needs 3000 bytes and c.txt 5000; either order uses up the 4000 before both are
    // written, and y.txt's 4 bytes do not change that.
    destination.capacity = 4000; // room for one of the two larger files
    RecordingEvents events;
    const SaveSummary summary =
        SaveCatalogue(m_reader, m_catalog, destination, {false, false, false}, m_stop, events);
    EXPECT_TRUE(summary.destinationFull);
    EXPECT_EQ(summary.failed, 1u);
    // The row ends with the icon number, so this checks both the Aborted text and its icon.
    EXPECT_EQ(events.rows.back(), "Saving Files Aborted/1");
    // The report cannot be written onto the full destination; the front end shows its lines.
    EXPECT_EQ(summary.problems.back(),
              "stopped: the destination is full; what was written before stays");
}

TEST_F(SavedVolume, UnreadableBlocksAreZerosAndMakeTheFilePartial) {
    // i_block(1) is the second data block of c.txt, which holds bytes 1024 to 2047 of the file.
    const BlockNo second =
        InodeView{m_reader.ReadInode(m_catalog.Node(Find("c.txt")).inode).record}.i_block(1);
    // With 1024-byte blocks, block n is sectors 2n and 2n+1, so this makes exactly that one block
    // unreadable.
    m_built.medium->badSectors = {second * 2, second * 2 + 1};
    MemoryDestination destination;
    RecordingEvents events;
    const SaveSummary summary =
        SaveCatalogue(m_reader, m_catalog, destination, {false, false, false}, m_stop, events);
    EXPECT_EQ(summary.partial, 1u);
    const std::string& data = destination.files["./c.txt"];
    ASSERT_EQ(data.size(), 5000u);
    EXPECT_EQ(data.substr(0, 1024), std::string(1024, 'c'));
    // The unreadable block comes out as 1024 zeros. The bytes before and after keep their data,
    // and the full size of 5000 stays.
    EXPECT_EQ(data.substr(1024, 1024), std::string(1024, '\0'));
    EXPECT_EQ(data.substr(2048), std::string(5000 - 2048, 'c'));
    EXPECT_NE(destination.files[std::string("./") + kReportName].find(
                  "partial: ./c.txt (1 unreadable block written as zeros)"),
              std::string::npos)
        << destination.files[std::string("./") + kReportName];
}

// The bytes of the medium where the inode of `node` lies: found by its contents.
std::uint64_t InodeSector(fixtures::BuiltVolume& built, const CatalogNode& node) {
    // Reads the inode record as the reader sees it, so its bytes can be matched against the raw
    // image.
    const InodeRecord inode = built.reader.ReadInode(node.inode).record;
    // Uses the first place in the medium where the record's bytes occur.
    const auto at = std::search(built.medium->bytes.begin(), built.medium->bytes.end(),
                                inode.begin(), inode.end());
    EXPECT_NE(at, built.medium->bytes.end());
    // A byte offset divided by 512 gives the sector that holds the start of the record.
    return static_cast<std::uint64_t>(at - built.medium->bytes.begin()) / 512;
}

TEST_F(SavedVolume, AFileWhoseInodeCannotBeReadFailsAndIsNotMadeEmpty) {
    // Several inodes can share one 512-byte sector, so other items may fail as well; that is why
    // the check below asks for at least one failure.
    m_built.medium->badSectors = {InodeSector(m_built, m_catalog.Node(Find("c.txt")))};
    VolumeReader fresh(m_built.source, m_built.volume); // nothing of the table read before
    MemoryDestination destination;
    RecordingEvents events;
    const SaveSummary summary =
        SaveCatalogue(fresh, m_catalog, destination, {false, false, false}, m_stop, events);
    EXPECT_GE(summary.failed, 1u);
    // No empty or partial file is made in place of the file whose inode could not be read.
    EXPECT_EQ(destination.files.count("./c.txt"), 0u);
    EXPECT_NE(destination.files[std::string("./") + kReportName].find(
                  "failed: ./c.txt (its inode could not be read)"),
              std::string::npos)
        << destination.files[std::string("./") + kReportName];
}

TEST(SaveOperation, AnUnreadableMapBlockMakesTheFilePartial) {
    fixtures::TempDir dir;
    const std::filesystem::path src = dir.File("src");
    std::filesystem::create_directories(src);
    // 20 blocks of 1024 bytes: the first 12 come from direct pointers, and the rest need the
    // single indirect block that i_block(12) names.
    std::ofstream(src / "big.bin") << std::string(20 * 1024, 'b'); // past the 12 direct blocks
    const std::string image = dir.File("fs.img");
    ASSERT_EQ(fixtures::RunShell("mke2fs -q -F -t ext2 -b 1024 -d " + src.string() + " " + image +
                                 " 1024 >/dev/null 2>&1"),
              0);
    fixtures::BuiltVolume built(kPath, image);
    ASSERT_TRUE(built.opened);
    NodeId big = kNoNode;
    built.catalog.ForEachBelow(kRootAnchor, [&](NodeId id) {
        if (built.catalog.Name(id) == "big.bin")
            big = id;
    });
    ASSERT_NE(big, kNoNode);
    const BlockNo map =
        InodeView{built.reader.ReadInode(built.catalog.Node(big).inode).record}.i_block(12);
    // A zero would mean the file has no indirect block, and the test would prove nothing.
    ASSERT_NE(map, 0u);
    built.medium->badSectors = {map * 2, map * 2 + 1};
    MemoryDestination destination;
    RecordingEvents events;
    const SaveSummary summary = SaveCatalogue(built.reader, built.catalog, destination,
                                              {false, false, false}, built.stop, events);
    EXPECT_EQ(summary.partial, 1u);
    // The 12 directly mapped blocks are unaffected by the bad map block, so they still hold their
    // data.
    EXPECT_EQ(destination.files["./big.bin"].substr(0, 12 * 1024), std::string(12 * 1024, 'b'));
    EXPECT_NE(destination.files[std::string("./") + kReportName].find("partial: ./big.bin"),
              std::string::npos);
}

// A file whose extent root is damaged has none of its blocks mapped: every one of them is
// written as zeros and counted, not the one damaged pointer.
TEST(SaveOperation, ADamagedExtentRootCountsEveryBlockItLeavesAsZeros) {
    fixtures::TempDir dir;
    const std::filesystem::path src = dir.File("src");
    std::filesystem::create_directories(src);
    std::ofstream(src / "big.bin") << std::string(300 * 1024, 'b');
    const std::string image = dir.File("fs.img");
    // The debugfs edit writes 0 over the start of the inode's extent root. After that, none of the
    // 300 blocks can be mapped.
    ASSERT_EQ(fixtures::RunShell("mke2fs -q -F -t ext4 -b 1024 -d " + src.string() + " " + image +
                                 " 2048 >/dev/null 2>&1 && debugfs -w -R 'sif /big.bin block[0] "
                                 "0' " +
                                 image + " >/dev/null 2>&1"),
              0);
    fixtures::BuiltVolume built(kPath, image);
    ASSERT_TRUE(built.opened);
    MemoryDestination destination;
    RecordingEvents events;
    const SaveSummary summary = SaveCatalogue(built.reader, built.catalog, destination,
                                              {false, false, false}, built.stop, events);
    EXPECT_EQ(summary.partial, 1u);
    // The whole file comes out as zeros at its full size, and the report counts all 300 blocks,
    // not just one.
    EXPECT_EQ(destination.files["./big.bin"], std::string(300 * 1024, '\0'));
    EXPECT_NE(destination.files[std::string("./") + kReportName].find(
                  "partial: ./big.bin (300 unreadable blocks written as zeros)"),
              std::string::npos)
        << destination.files[std::string("./") + kReportName];
}

// A double indirect pointer naming the single indirect block makes the map loop: the walk ends
// there, and the file is reported partial rather than sound with zeros past the loop.
TEST(SaveOperation, AMapThatLoopsMakesTheFilePartial) {
    fixtures::TempDir dir;
    const std::filesystem::path src = dir.File("src");
    std::filesystem::create_directories(src);
    // 300 blocks go past the 12 direct blocks and the 256 that one 1024-byte indirect block maps,
    // so the double indirect block is in use.
    std::ofstream(src / "big.bin") << std::string(300 * 1024, 'b'); // reaches the double map
    const std::string image = dir.File("fs.img");
    ASSERT_EQ(fixtures::RunShell("mke2fs -q -F -t ext2 -b 1024 -d " + src.string() + " " + image +
                                 " 2048 >/dev/null 2>&1"),
              0);
    BlockNo single = 0;
    {
        fixtures::BuiltVolume built(kPath, image);
        ASSERT_TRUE(built.opened);
        built.catalog.ForEachBelow(kRootAnchor, [&](NodeId id) {
            if (built.catalog.Name(id) == "big.bin") {
                single =
                    InodeView{built.reader.ReadInode(built.catalog.Node(id).inode).record}.i_block(
                        12);
            }
        });
    }
    ASSERT_NE(single, 0u);
    // Points the double indirect pointer at the single indirect block, so the map names that block
    // twice.
    ASSERT_EQ(fixtures::RunShell("debugfs -w -R 'sif /big.bin block[DIND] " +
                                 std::to_string(single) + "' " + image + " >/dev/null 2>&1"),
              0);
    fixtures::BuiltVolume built(kPath, image);
    ASSERT_TRUE(built.opened);
    MemoryDestination destination;
    RecordingEvents events;
    const SaveSummary summary = SaveCatalogue(built.reader, built.catalog, destination,
                                              {false, false, false}, built.stop, events);
    EXPECT_EQ(summary.partial, 1u);
    // A partial file is not counted among the files saved.
    EXPECT_EQ(summary.files, 0u);
    // 12 direct blocks plus the 256 the single indirect block maps make 268 blocks; these are read
    // before the walk meets the loop.
    EXPECT_EQ(destination.files["./big.bin"].substr(0, 268 * 1024), std::string(268 * 1024, 'b'));
    EXPECT_NE(destination.files[std::string("./") + kReportName].find(
                  "partial: ./big.bin (its block map names one of its map blocks twice"),
              std::string::npos);
}

// A local folder that runs full after `room` bytes: a write that does not fit writes what
// fits and fails with ENOSPC, as a full disk does; a size is still given without room.
class FullingDestination final : public SaveDestination {
public:
    FullingDestination(std::unique_ptr<LocalDestination> inner, std::size_t room)
        : m_inner(std::move(inner)), m_room(room) {}

    int Root() const override { return m_inner->Root(); }
    MadeItem MakeFolder(int parent, const std::string& name) override {
        return m_inner->MakeFolder(parent, name);
    }
    void FinishFolder(int folder, const ItemTimes& times) override {
        m_inner->FinishFolder(folder, times);
    }
    MadeItem MakeSymlink(int parent, const std::string& name, const std::string& target,
                         const ItemTimes& times) override {
        return m_inner->MakeSymlink(parent, name, target, times);
    }
    std::unique_ptr<SaveFile> MakeFile(int parent, const std::string& name,
                                       MadeItem& made) override {
        std::unique_ptr<SaveFile> file = m_inner->MakeFile(parent, name, made);
        // A null file from LocalDestination is passed on as null, not wrapped.
        return file ? std::make_unique<File>(std::move(file), m_room) : nullptr;
    }

private:
    class File final : public SaveFile {
    public:
        // Holds a reference to the destination's budget, so all files draw from one count; the
        // destination must outlive every file it hands out.
        File(std::unique_ptr<SaveFile> inner, std::size_t& room)
            : m_inner(std::move(inner)), m_room(room) {}
        int WriteAt(ByteOffset offset, ConstBytes bytes) override {
            // Writes as much as fits and spends it. Example: 4000 left and a 5000-byte write
            // stores 4000 bytes, leaves 0, and returns ENOSPC.
            const std::size_t fits = std::min(bytes.size(), m_room);
            m_room -= fits;
            const int error = m_inner->WriteAt(offset, bytes.first(fits));
            // An error from the local write comes first. Otherwise a short write reports ENOSPC,
            // as a full disk does after a partial write.
            return error != 0 ? error : fits < bytes.size() ? ENOSPC : 0;
        }
        int Finish(ByteCount size, const ItemTimes& times) override {
            return m_inner->Finish(size, times);
        }
        void Abandon() override { m_inner->Abandon(); }

    private:
        std::unique_ptr<SaveFile> m_inner;
        std::size_t& m_room;
    };

    std::unique_ptr<LocalDestination> m_inner;
    std::size_t m_room;
};

TEST_F(SavedVolume, OnAFullDiskNoFileOrReportIsLeftWithATailNeverWritten) {
    // The loop runs one room value; it leaves room to add others with the same checks.
    for (const std::size_t room : {std::size_t{4000}}) { // one larger file fits, not both
        fixtures::TempDir out;
        Status status;
        FullingDestination destination(LocalDestination::Open(out.Path(), status), room);
        RecordingEvents events;
        const SaveSummary summary =
            SaveCatalogue(m_reader, m_catalog, destination, {false, false, false}, m_stop, events);
        EXPECT_TRUE(summary.destinationFull);
        const std::map<std::string, std::string> whole = {{"a/x.txt", std::string(3000, 'x')},
                                                          {"a/b/y.txt", "why\n"},
                                                          {"c.txt", std::string(5000, 'c')}};
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(out.Path())) {
            if (!entry.is_regular_file())
                continue;
            ++files;
            const std::string name = std::filesystem::relative(entry.path(), out.Path()).string();
            const std::string text = fixtures::ReadFileText(entry.path());
            // The report must be whole: it holds no '\0' and ends with a newline.
            if (name == kReportName) { // all of it, or none
                EXPECT_EQ(text.find('\0'), std::string::npos) << room;
                EXPECT_EQ(text.substr(text.size() - 1), "\n") << room;
                continue;
            }
            // Any other regular file must be one of the three source files with all of its bytes;
            // a cut-off file would fail here.
            ASSERT_EQ(whole.count(name), 1u) << name;
            EXPECT_EQ(text, whole.at(name)) << room << " " << name;
        }
        // Counting files on disk checks that nothing was left besides the saved files and, if one
        // was named, the report.
        EXPECT_EQ(files, summary.files + (summary.reportName.empty() ? 0 : 1)) << room;
    }
}

// Every folder opened and held would run out of descriptors long before the bottom.
// Small files are written on a second thread; one that fails there (larger than the process
// may write) is taken back and reported as failed like any other, and the rest keep their
// bytes and times.
TEST_F(SavedVolume, FilesWrittenOnTheSecondThreadThatFailAreTakenBackAndReported) {
    fixtures::TempDir out;
    Status status;
    const auto destination = LocalDestination::Open(out.Path(), status);
    ASSERT_TRUE(destination);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit low = before;
    // Writes past 2048 bytes fail with "File too large".
    low.rlim_cur = 2048; // x.txt (3000 bytes) and c.txt (5000) do not fit, y.txt does
    // The default action for SIGXFSZ ends the process, so it is ignored while the low limit is in
    // force. It is restored with the limit below, so later tests run normally.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
    RecordingEvents events;
    const SaveSummary summary =
        SaveCatalogue(m_reader, m_catalog, *destination, {false, false, false}, m_stop, events);
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    // Only y.txt is saved; the two larger files fail and are removed, not left cut short.
    EXPECT_EQ(summary.files, 1u);
    EXPECT_EQ(summary.failed, 2u);
    EXPECT_FALSE(summary.destinationFull);
    const std::vector<std::string> failed = {"failed: ./a/x.txt (File too large; not kept)",
                                             "failed: ./c.txt (File too large; not kept)"};
    for (const std::string& line : failed)
        EXPECT_NE(std::find(summary.problems.begin(), summary.problems.end(), line),
                  summary.problems.end())
            << line;
    EXPECT_FALSE(std::filesystem::exists(out.File("a/x.txt")));
    EXPECT_FALSE(std::filesystem::exists(out.File("c.txt")));
    EXPECT_EQ(fixtures::ReadFileText(out.File("a/b/y.txt")), "why\n");
    struct stat saved {};
    ASSERT_EQ(::stat(out.File("a/b/y.txt").c_str(), &saved), 0);
    // The saved file's modification time is the one in the catalogue, so the file's times were set
    // after its write.
    EXPECT_EQ(static_cast<std::uint32_t>(saved.st_mtime), m_catalog.Node(Find("y.txt")).mtime);
}

TEST(SaveOperation, FoldersNestedPastTheDescriptorLimitAllSave) {
    constexpr int kDepth = 150;
    fixtures::TempDir dir;
    std::filesystem::path deepest = dir.File("src");
    for (int level = 0; level < kDepth; ++level)
        deepest /= "d";
    std::filesystem::create_directories(deepest);
    std::ofstream(deepest / "bottom.txt") << "found\n";
    const std::string image = dir.File("fs.img");
    // `-N 256` asks for enough inodes for 150 folders, the file, and lost+found.
    ASSERT_EQ(fixtures::RunShell("mke2fs -q -F -t ext2 -b 1024 -N 256 -d " + dir.File("src") + " " +
                                 image + " 1024 >/dev/null 2>&1"),
              0);
    fixtures::BuiltVolume built(kPath, image);
    ASSERT_TRUE(built.opened);
    Status status;
    const auto destination = LocalDestination::Open(dir.File("out"), status);
    ASSERT_TRUE(destination);
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit low = before;
    // 64 descriptors is well below 150 levels, so the save cannot keep one descriptor open for
    // each folder on the path.
    low.rlim_cur = 64;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    RecordingEvents events;
    const SaveSummary summary = SaveCatalogue(built.reader, built.catalog, *destination,
                                              {false, false, false}, built.stop, events);
    ::setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_EQ(summary.failed, 0u);
    // The 150 "d" folders plus lost+found make 151; the top folder is not counted.
    EXPECT_EQ(summary.folders, kDepth + 1u); // lost+found too
    std::string saved = dir.File("out");
    for (int level = 0; level < kDepth; ++level)
        saved += "/d";
    // The file at the bottom holds its bytes, so every level was made and reached.
    EXPECT_EQ(fixtures::ReadFileText(saved + "/bottom.txt"), "found\n");
}

} // namespace
} // namespace twl
