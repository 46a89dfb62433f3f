/*
 * Tests of the copy engine: single-pass copies through CopySectors, multi-pass rescues through
 * RunRescuePasses over a RescueMap, whole jobs through RunCopyWorker, and the mount checks that
 * guard a destination. The sources are MemoryMedium objects, reached through a SectorSource whose
 * image file is selected under kPath; they record every read's offset and length and can hold bad
 * or flaky sectors. The writes go to MemoryTarget, which can refuse chosen sectors or run full, or
 * to real files in a TempDir. RecordingEvents captures progress, pass names, messages and the
 * worker result, and can request a stop after a set number of progress calls, which is how the
 * stop-and-continue tests cut a copy short at chosen points.
 */
#include "clone/CopyEngine.h"

#include "clone/RescueMap.h"
#include "fixtures/FileReaders.h"
#include "fixtures/MemoryBlockReader.h"
#include "fixtures/TempDir.h"
#include "platform/Mounts.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace twl {
namespace {

using fixtures::MemoryFactory;
using fixtures::MemoryMedium;
using fixtures::TempDir;

// Name under which the in-memory medium is registered with MemoryFactory and then selected with
// SelectImageFile; no such file is opened on disk.
constexpr char kPath[] = "/test/source.img";

// A destination in memory that can refuse writes touching chosen sectors, or run full.
class MemoryTarget final : public CopyTarget {
public:
    // Records the write's first sector before any check, so refused writes still show in `writes`;
    // a failing sector is checked before capacity, so a write that touches both returns EIO. For
    // example, a 32-sector write at byte 64 * 512 with failing = {70} returns EIO and stores
    // nothing.
    int WriteAt(ByteOffset offset, ConstBytes bytes) override {
        writes.push_back(offset / 512);
        const std::uint64_t first = offset / 512;
        // Only whole sectors are checked: the loop runs bytes.size() / 512 times from the first
        // sector.
        for (std::uint64_t s = first; s < first + bytes.size() / 512; ++s) {
            if (failing.count(s) != 0)
                return EIO;
        }
        // The whole write is refused when its end passes the capacity; no part of it is stored.
        if (offset + bytes.size() > capacity)
            return ENOSPC;
        // Gaps left by skipped or refused writes are filled with 0xEE, which the tests read as
        // "never written".
        if (data.size() < offset + bytes.size())
            data.resize(offset + bytes.size(), 0xEE);
        std::copy(bytes.begin(), bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(offset));
        return 0;
    }
    int Finish() override { return 0; }

    std::vector<std::uint8_t> data;
    // Sector numbers whose writes fail with EIO.
    std::set<std::uint64_t> failing;
    // Largest end offset a write may reach before ENOSPC; the default allows any size.
    std::uint64_t capacity = UINT64_MAX;
    std::vector<std::uint64_t> writes; // first sector of every write
};

class RecordingEvents : public EngineEvents {
public:
    // With stopAfterWrites set, the stop is requested on exactly that progress call; `stop` must
    // point at the copy's StopControl when stopAfterWrites is not 0.
    void CopyProgress(std::uint64_t sectorsDone, std::uint64_t) override {
        progress.push_back(sectorsDone);
        if (stopAfterWrites != 0 && progress.size() == stopAfterWrites)
            stop->RequestStop();
    }
    // A pass name is added only when it differs from the last one, so many status calls within one
    // pass give one entry.
    void RescueProgress(const RescueStatus& status) override {
        if (passes.empty() || passes.back() != status.pass)
            passes.push_back(status.pass);
    }
    void Message(MessageIcon, const std::string& text) override { messages.push_back(text); }
    // Stays empty when the worker never reports an end.
    void WorkerDone(WorkerResult result) override { workerResult = result; }
    std::vector<std::uint64_t> progress;
    std::vector<std::string> passes; // each pass's name, as it began
    std::vector<std::string> messages;
    std::optional<WorkerResult> workerResult;
    // 0 means the copy is never stopped from here.
    std::size_t stopAfterWrites = 0;
    StopControl* stop = nullptr;
};

// A source whose sector s is filled with the byte s % 251 + 1.
std::shared_ptr<MemoryMedium> Numbered(std::uint32_t sectors) {
    // Byte values run from 1 to 251 and never 0, so a zeroed sector never looks copied; sector 40
    // holds 41, and sector 300 holds 300 % 251 + 1 = 50.
    auto medium = std::make_shared<MemoryMedium>();
    for (std::uint32_t s = 0; s < sectors; ++s)
        medium->bytes.insert(medium->bytes.end(), 512, static_cast<std::uint8_t>(s % 251 + 1));
    return medium;
}

// Runs one CopySectors call in its constructor; the results stay in the members for the test to
// check.
struct Copy {
    std::shared_ptr<MemoryMedium> medium;
    MemoryTarget target;
    RecordingEvents events;
    StopControl stop;
    CopyReport report;

    Copy(std::shared_ptr<MemoryMedium> source, std::uint64_t count,
         const std::function<void(Copy&)>& prepare = {})
        : medium(std::move(source)) {
        // Runs before the copy, so faults set on the target or a stop count set on the events
        // apply to it.
        if (prepare)
            prepare(*this);
        // An empty drive list with only the factory: the selected image file is the source for
        // kImageDriveId.
        SectorSource sectors({}, MemoryFactory{kPath, medium});
        sectors.SelectImageFile(kPath);
        // Set before every copy so stopAfterWrites can reach the StopControl.
        events.stop = &stop;
        report = CopySectors(sectors, kImageDriveId, target, count, stop, events);
    }
    // Needs target.data to reach sector s; it throws otherwise, as std::span::subspan does not
    // check bounds, so callers first check the size.
    ConstBytes Sector(std::uint64_t s) const {
        return ConstBytes(target.data).subspan(s * 512, 512);
    }
    bool Holds(std::uint64_t s, std::uint64_t sourceSector) const {
        // The byte that Numbered put in the source sector, for comparison with every byte of the
        // copied sector.
        const auto value = static_cast<std::uint8_t>(sourceSector % 251 + 1);
        return std::all_of(Sector(s).begin(), Sector(s).end(), [&](auto b) { return b == value; });
    }
};

// Turns sector numbers into byte offsets, the unit MemoryMedium records in readOffsets.
std::vector<ByteOffset> Sectors(std::initializer_list<std::uint64_t> sectors) {
    std::vector<ByteOffset> offsets;
    for (const std::uint64_t s : sectors)
        offsets.push_back(s * 512);
    return offsets;
}

TEST(CopyEngine, ABadSectorBecomesTheFillerInItsOwnPlace) {
    auto medium = Numbered(100);
    medium->badSectors = {40};
    Copy copy(medium, 100);
    EXPECT_TRUE(copy.report.completed);
    ASSERT_EQ(copy.target.data.size(), 100u * 512);
    for (std::uint64_t s = 0; s < 100; ++s) {
        if (s != 40) {
            EXPECT_TRUE(copy.Holds(s, s)) << "sector " << s;
        }
    }
    EXPECT_TRUE(std::equal(FillerSector().begin(), FillerSector().end(), copy.Sector(40).begin()));
    // The filler sector begins with a readable marker followed by zero bytes.
    EXPECT_EQ(std::string(FillerSector().begin(), FillerSector().begin() + 16),
              std::string("**BAD SECTOR**\0\0", 16));
    EXPECT_EQ(copy.report.fillerSectors, 1u);
    EXPECT_EQ(copy.report.firstFillers, std::vector<std::uint64_t>{40});
    EXPECT_EQ(copy.report.sectorsDone, 100u);
    // The one read of all 100 sectors fails; trimming reads 0 to 40 (bad) from the front and
    // 99 down to 41 from the back; the two retries read 40 again.
    std::vector<ByteOffset> expected = Sectors({0});
    // Reads 0 through 40 taken one sector at a time from the front, the last of them failing at
    // the bad sector.
    for (std::uint64_t s = 0; s <= 40; ++s)
        expected.push_back(s * 512);
    // From the back, 99 down to 41 read singly, ending next to the bad sector; with the first read
    // and the two retries that is 1 + 41 + 59 + 2 = 103 reads.
    for (std::uint64_t s = 99; s > 40; --s)
        expected.push_back(s * 512);
    expected.insert(expected.end(), {40 * 512, 40 * 512});
    EXPECT_EQ(medium->readOffsets, expected);
}

TEST(CopyEngine, ASectorThatReadsOnARetryIsCopiedWithItsData) {
    auto medium = Numbered(100);
    medium->flakySectors[70] = 3; // the large read, the trim and the first retry fail
    Copy copy(medium, 100);
    EXPECT_TRUE(copy.Holds(70, 70));
    EXPECT_EQ(copy.report.fillerSectors, 0u);
    // Only reads starting at sector 70 count: the large read began at 0, so the three are the
    // trim, the failed first retry and the retry that succeeds.
    EXPECT_EQ(std::count(medium->readOffsets.begin(), medium->readOffsets.end(), 70u * 512), 3);
}

TEST(CopyEngine, SmallAndEmptyCopies) {
    // 31 sectors are read in a single read starting at 0.
    Copy small(Numbered(31), 31);
    EXPECT_EQ(small.medium->readOffsets, Sectors({0})); // one read of all 31
    EXPECT_TRUE(small.Holds(30, 30));
    // A count of zero reads and writes nothing yet still reports completion.
    Copy none(Numbered(10), 0);
    EXPECT_TRUE(none.report.completed);
    EXPECT_TRUE(none.target.data.empty());
    EXPECT_TRUE(none.medium->readOffsets.empty());
}

TEST(CopyEngine, AFailedWriteLosesOnlyItsChunkAndNothingShifts) {
    // Writes go in 32-sector chunks here, so the failing sector 70 loses chunk 64-95; 200 - 32 =
    // 168 sectors are reported done.
    Copy copy(Numbered(200), 200, [](Copy& c) { c.target.failing = {70}; });
    EXPECT_TRUE(copy.report.completed);
    EXPECT_EQ(copy.report.unwrittenSectors, 32u); // the chunk 64-95
    EXPECT_EQ(copy.report.sectorsDone, 168u);
    EXPECT_TRUE(copy.Holds(63, 63));
    EXPECT_TRUE(copy.Holds(96, 96));
    EXPECT_TRUE(copy.Holds(199, 199));
    // Later writes grew data past sector 70, and the gap was filled with 0xEE.
    EXPECT_EQ(copy.Sector(70)[0], 0xEE); // never written
}

TEST(CopyEngine, AFullDestinationEndsTheCopyAsAFailure) {
    // The target accepts only the first 3000 of the 5000 sectors.
    Copy copy(Numbered(5000), 5000, [](Copy& c) { c.target.capacity = 3000 * 512; });
    EXPECT_FALSE(copy.report.completed);
    EXPECT_TRUE(copy.report.destinationFull);
    EXPECT_GT(copy.report.unwrittenSectors, 0u);
}

TEST(CopyEngine, StopEndsTheCopyWithinOneSpan) {
    // The stop is requested on the first progress call, so only the first span of kSpanSectors
    // reaches the target.
    Copy copy(Numbered(5000), 5000, [](Copy& c) { c.events.stopAfterWrites = 1; });
    EXPECT_FALSE(copy.report.completed);
    EXPECT_EQ(copy.target.data.size(), std::size_t{kSpanSectors} * 512);
    EXPECT_EQ(copy.report.sectorsDone, kSpanSectors);
}

// Passes of a copy over `map` from `medium` onto `target`, stopped after `stopAfterWrites`
// writes when not 0; each map kept at the end of a pass (and at the end) is added to `kept`.
struct Passes {
    RecordingEvents events;
    StopControl stop;
    CopyReport report;

    // Runs every rescue pass in the constructor; a map is saved into `kept` only when `kept` is
    // given, since saveMap is otherwise left unset.
    Passes(const std::shared_ptr<MemoryMedium>& medium, MemoryTarget& target, RescueMap& map,
           std::size_t stopAfterWrites = 0, std::vector<RescueMap>* kept = nullptr) {
        SectorSource sectors({}, MemoryFactory{kPath, medium});
        sectors.SelectImageFile(kPath);
        events.stop = &stop;
        events.stopAfterWrites = stopAfterWrites;
        RescueOptions options;
        if (kept != nullptr)
            options.saveMap = [kept](const RescueMap& state) {
                kept->push_back(state);
                return true;
            };
        report = RunRescuePasses(sectors, kImageDriveId, target, map, options, stop, events);
    }
};

// How many reads of `medium` took in byte `at`.
std::size_t ReadsOf(const MemoryMedium& medium, ByteOffset at) {
    // Counts reads whose byte range covers `at`, so a large read that merely passes over a sector
    // counts too, unlike counting read starts.
    std::size_t reads = 0;
    for (std::size_t i = 0; i < medium.readOffsets.size(); ++i)
        reads += medium.readOffsets[i] <= at && at < medium.readOffsets[i] + medium.readLengths[i];
    return reads;
}

// Compares only the filler's length from the start of `sector`, which must be at least that long.
bool IsFiller(ConstBytes sector) {
    return std::equal(FillerSector().begin(), FillerSector().end(), sector.begin());
}

// Four damaged places: four bad sectors and one more close behind them, 41 in a row, and one
// alone, on a source of 20000 sectors.
std::shared_ptr<MemoryMedium> Damaged() {
    // 4 + 1 + 41 + 1 = 47 bad sectors in total.
    auto medium = Numbered(20000);
    medium->badSectors = {3000, 3001, 3002, 3003, 3100, 15000};
    for (std::uint64_t s = 9000; s <= 9040; ++s)
        medium->badSectors.insert(s);
    return medium;
}

TEST(RescuePasses, GoodAreasComeFirstAndBadSectorsAreReadABoundedNumberOfTimes) {
    const auto medium = Damaged();
    MemoryTarget target;
    RescueMap map(20000);
    std::vector<RescueMap> kept;
    const Passes run(medium, target, map, 0, &kept);
    EXPECT_TRUE(run.report.completed);
    // Seven passes in this order, each named once as it begins.
    EXPECT_EQ(run.events.passes,
              (std::vector<std::string>{"copying", "copying skipped areas", "trimming", "scraping",
                                        "retrying 1 of 2", "retrying 2 of 2", "finished"}));
    // One kept map per pass, the last at the end.
    ASSERT_EQ(kept.size(), 7u);
    // After both copy passes every sector outside the few failed clusters is copied.
    EXPECT_EQ(kept[1].Count(SectorState::kUntried), 0u);
    // A bound on what the copy passes leave for trimming: at most two clusters around each of the
    // four damaged places.
    EXPECT_LE(kept[1].Count(SectorState::kUntrimmed), 4u * 2 * kClusterSectors);
    EXPECT_EQ(kept[1].Count(SectorState::kFinished) + kept[1].Count(SectorState::kUntrimmed),
              20000u);
    // Trimming finds the first and last bad sector of each failed area (3000 and 3100 of the
    // first, 9000 and 9040, 15000); what lies between waits for scraping.
    EXPECT_EQ(kept[2].Count(SectorState::kUntrimmed), 0u);
    // The five edge sectors found bad by trimming: 3000, 3100, 9000, 9040 and 15000.
    EXPECT_EQ(kept[2].Count(SectorState::kBad), 5u);
    // 3001 to 3099 is 99 sectors and 9001 to 9039 is 39, left for scraping.
    EXPECT_EQ(kept[2].Count(SectorState::kUnscraped), 99u + 39u);
    EXPECT_EQ(kept[3].Count(SectorState::kUnscraped), 0u);
    // After scraping every one of the 47 bad sectors is marked bad.
    EXPECT_EQ(kept[3].Count(SectorState::kBad), medium->badSectors.size());
    EXPECT_EQ(kept[6].phase, RescuePhase::kFinished);
    // A bad sector is read in at most two large reads, once alone, and once per retry.
    for (const std::uint64_t s : medium->badSectors)
        EXPECT_LE(ReadsOf(*medium, s * 512), 2u + 1u + 2u) << "sector " << s;
    EXPECT_EQ(run.report.fillerSectors, medium->badSectors.size());
    for (std::uint64_t s = 0; s < 20000; ++s) {
        const ConstBytes sector = ConstBytes(target.data).subspan(s * 512, 512);
        const bool bad = medium->badSectors.count(s) != 0;
        // Bad sectors must hold the filler; every other sector's first byte must match the source.
        EXPECT_TRUE(bad ? IsFiller(sector) : sector[0] == s % 251 + 1) << "sector " << s;
    }
}

// A copy stopped anywhere and continued from its map, through the map file's text, ends
// with the same image as a copy never stopped, and never reads a finished sector again.
TEST(RescuePasses, AStoppedCopyContinuedFromItsMapEndsWithTheSameImage) {
    // The reference copy never stopped, whose image and map each stopped run must match.
    MemoryTarget whole;
    RescueMap wholeMap(20000);
    const Passes never(Damaged(), whole, wholeMap);
    // Stops early and late, so the continued run starts from different passes.
    for (const std::size_t stopAfter : {1, 4, 12, 30, 100, 300}) {
        SCOPED_TRACE("stopped after " + std::to_string(stopAfter) + " writes");
        const auto medium = Damaged();
        MemoryTarget target;
        RescueMap map(20000);
        const Passes stopped(medium, target, map, stopAfter);
        ASSERT_FALSE(stopped.report.completed);
        // What was found damaged but not yet read alone holds the filler meanwhile.
        for (const SectorState state : {SectorState::kUntrimmed, SectorState::kUnscraped}) {
            // Only the first run in each of these states is checked.
            if (const std::optional<MapRun> run = map.NextRun(0, state)) {
                EXPECT_TRUE(IsFiller(ConstBytes(target.data).subspan(run->first * 512, 512)));
            }
        }
        // The map goes through its text form and back, as a continued job would read it from a
        // file.
        const ParsedMap parsed = ParseMapText(MapText(map, {}), 20000);
        ASSERT_TRUE(parsed.map) << parsed.error;
        RescueMap continued = *parsed.map;
        // Cleared so only the continued run's reads are checked below.
        medium->readOffsets.clear();
        medium->readLengths.clear();
        const Passes rest(medium, target, continued);
        EXPECT_TRUE(rest.report.completed);
        for (const ByteOffset offset : medium->readOffsets)
            EXPECT_NE(map.RunAt(offset / 512).state, SectorState::kFinished) << offset / 512;
        EXPECT_TRUE(target.data == whole.data);
        EXPECT_EQ(continued.Runs(), wholeMap.Runs());
    }
}

// The map is kept whenever its time comes (here before every read), each time whole, and
// what it holds as copied only grows.
TEST(RescuePasses, TheMapIsKeptWheneverItIsDueAndOnlyGrows) {
    const auto medium = Damaged();
    SectorSource sectors({}, MemoryFactory{kPath, medium});
    sectors.SelectImageFile(kPath);
    MemoryTarget target;
    RescueMap map(20000);
    std::vector<RescueMap> kept;
    RescueOptions options;
    // A zero interval makes a save due before every read.
    options.saveEvery = std::chrono::steady_clock::duration::zero();
    options.saveMap = [&](const RescueMap& state) {
        kept.push_back(state);
        // The third save reports failure; the copy must go on and say so once.
        return kept.size() != 3; // one failure is told once, and the copy goes on
    };
    StopControl stop;
    RecordingEvents events;
    EXPECT_TRUE(
        RunRescuePasses(sectors, kImageDriveId, target, map, options, stop, events).completed);
    // More saves than reads, as one is due before each read.
    EXPECT_GT(kept.size(), medium->readOffsets.size());
    for (std::size_t i = 1; i < kept.size(); ++i) {
        std::uint64_t all = 0;
        for (const MapRun& run : kept[i].Runs())
            all += run.count;
        // Every kept map covers all 20000 sectors, never a partial one.
        EXPECT_EQ(all, 20000u);
        EXPECT_GE(kept[i].Count(SectorState::kFinished), kept[i - 1].Count(SectorState::kFinished));
    }
    // Exactly one message although only the third save failed and later saves succeeded.
    EXPECT_EQ(events.messages,
              std::vector<std::string>{"The map file could not be written: the copy goes on, but "
                                       "a stop cannot be continued from where it was"});
}

// A map GNU ddrescue left (the first half copied, a bad sector, two to scrape) is continued:
// nothing it holds as copied is read, and the rest is copied.
TEST(RescuePasses, AMapFromDdrescueIsContinued) {
    // 256 sectors is 0x20000 bytes. In the map, 0x10000 bytes are sectors 0-127 finished (+),
    // 0x200 is sector 128 bad (-), 0x400 is sectors 129-130 unscraped (/), and 0xFA00 is the last
    // 125 sectors untried (?), 256 in all.
    const auto medium = Numbered(256);
    const ParsedMap parsed = ParseMapText("0x00010000     *               1\n"
                                          "0x00000000  0x00010000  +\n"
                                          "0x00010000  0x00000200  -\n"
                                          "0x00010200  0x00000400  /\n"
                                          "0x00010600  0x0000FA00  ?\n",
                                          256);
    ASSERT_TRUE(parsed.map) << parsed.error;
    RescueMap map = *parsed.map;
    MemoryTarget target;
    const Passes run(medium, target, map);
    EXPECT_TRUE(run.report.completed);
    for (const ByteOffset offset : medium->readOffsets)
        EXPECT_GE(offset, 128u * 512);
    EXPECT_EQ(ReadsOf(*medium, 128 * 512), 1u); // the bad sector, in the first retry: it reads now
    ASSERT_EQ(target.data.size(), 256u * 512);
    // Sector 127 is finished in the map, so it is never read or written and keeps 0xEE.
    EXPECT_EQ(target.data[127 * 512], 0xEE); // never written
    for (std::uint64_t s = 128; s < 256; ++s)
        EXPECT_EQ(target.data[s * 512], s % 251 + 1) << s;
    // The whole map ends as a single finished run.
    EXPECT_EQ(map.Runs(), (std::vector<MapRun>{{0, 256, SectorState::kFinished}}));
}

class CopyDrives : public ::testing::Test {
protected:
    // Writes a file of `sectors` sectors all holding `fill` and adds it to the inventory; the
    // tests address the first file made as drive 0x80 and the second as 0x81.
    std::string Make(const std::string& name, std::size_t sectors, std::uint8_t fill) {
        const std::string path = m_dir.File(name);
        const std::vector<std::uint8_t> bytes(sectors * 512, fill);
        EXPECT_TRUE(fixtures::WriteFileBytes(path, bytes));
        DriveInfo drive;
        drive.devicePath = path;
        m_inventory.push_back(drive);
        return path;
    }
    TempDir m_dir;
    std::vector<DriveInfo> m_inventory;
};

// A copy that ran to its end with filler in it is not told as completed: its last message
// says what it lacks.
TEST(CopyEngine, ACopyWithFillerEndsIncompleteNotCompleted) {
    // One and two bad sectors, to check both the singular and the plural wording.
    for (const std::set<std::uint64_t>& bad :
         {std::set<std::uint64_t>{40}, std::set<std::uint64_t>{40, 77}}) {
        auto medium = Numbered(100);
        medium->badSectors = bad;
        SectorSource sectors({}, MemoryFactory{kPath, medium});
        ASSERT_TRUE(sectors.SelectImageFile(kPath).Ok());
        TempDir dir;
        StopControl stop;
        RecordingEvents events;
        events.stop = &stop;
        RunCopyWorker(sectors, {CopyKind::kImage, kImageDriveId, 0, dir.File("copy.tw1"), 100},
                      stop, events);
        ASSERT_FALSE(events.messages.empty());
        EXPECT_EQ(events.messages.back(),
                  bad.size() == 1
                      ? "Imaging Incomplete: 1 unreadable sector was written as filler"
                      : "Imaging Incomplete: 2 unreadable sectors were written as filler");
        // The worker still reports completion, because every pass ran; only the message says what
        // is lacking.
        EXPECT_EQ(events.workerResult, WorkerResult::kCompleted); // every pass ran
    }
}

TEST_F(CopyDrives, CloneOntoALargerDriveLeavesTheRestAlone) {
    const std::string from = Make("small.img", 100, 0x11);
    const std::string to = Make("large.img", 200, 0xEE);
    SectorSource source(m_inventory);
    // CloneSectorCount gives 100 here, the size of the smaller source.
    CopyJob job{CopyKind::kClone, 0x80, 0x81, {}, CloneSectorCount(source, 0x80, 0x81)};
    EXPECT_EQ(job.count, 100u);
    StopControl stop;
    RecordingEvents events;
    RunCopyWorker(source, job, stop, events);
    EXPECT_EQ(events.messages, std::vector<std::string>{"Cloning Completed"});
    EXPECT_EQ(events.workerResult, WorkerResult::kCompleted);
    const std::vector<std::uint8_t> cloned = fixtures::ReadFileBytes(to);
    ASSERT_EQ(cloned.size(), 200u * 512);
    EXPECT_EQ(std::count(cloned.begin(), cloned.begin() + 100 * 512, 0x11), 100 * 512);
    // The destination's last 100 sectors past the copy keep their 0xEE.
    EXPECT_EQ(std::count(cloned.begin() + 100 * 512, cloned.end(), 0xEE), 100 * 512);
}

TEST_F(CopyDrives, ImagingMakesAnExactFileAndRefusesItsOwnSource) {
    const std::string from = Make("disk.img", 77, 0x42);
    SectorSource source(m_inventory);
    StopControl stop;
    RecordingEvents events;
    const std::string image = m_dir.File("copy.tw1");
    RunCopyWorker(source, {CopyKind::kImage, 0x80, 0, image, 77}, stop, events);
    EXPECT_EQ(events.messages, std::vector<std::string>{"Imaging Completed"});
    EXPECT_EQ(fixtures::ReadFileBytes(image), fixtures::ReadFileBytes(from));

    RecordingEvents refused;
    // The image path is the source drive's own file, so the job is refused and the file keeps its
    // 77 sectors.
    RunCopyWorker(source, {CopyKind::kImage, 0x80, 0, from, 77}, stop, refused);
    EXPECT_EQ(refused.messages.back(), "Imaging Aborted");
    EXPECT_EQ(refused.workerResult, WorkerResult::kAborted);
    EXPECT_EQ(fixtures::ReadFileBytes(from).size(), 77u * 512); // not emptied
    RecordingEvents onItself;
    // A clone whose source and destination are both 0x80 is refused with a message at its start.
    RunCopyWorker(source, {CopyKind::kClone, 0x80, 0x80, {}, 77}, stop, onItself);
    EXPECT_EQ(onItself.messages.front().rfind("will not clone a disk onto itself", 0), 0u);
}

// An image replaces a longer file of the same name whole, but never writes through a link
// planted at its name, and a FIFO there is refused at once rather than waited on.
TEST_F(CopyDrives, AnImageIsWrittenOnlyIntoARegularFile) {
    Make("disk.img", 20, 0x42);
    SectorSource source(m_inventory);
    StopControl stop;
    const std::string longer = m_dir.File("longer.tw1");
    // A 50-sector file already at the image's name; afterwards it must hold exactly the 20 copied
    // sectors.
    ASSERT_TRUE(fixtures::WriteFileBytes(longer, std::vector<std::uint8_t>(50 * 512, 0xEE)));
    RecordingEvents replaced;
    RunCopyWorker(source, {CopyKind::kImage, 0x80, 0, longer, 20}, stop, replaced);
    EXPECT_EQ(fixtures::ReadFileBytes(longer), std::vector<std::uint8_t>(20 * 512, 0x42));

    const std::string victim = Make("victim.img", 3, 0x77);
    const std::string link = m_dir.File("link.tw1");
    // A link planted at the image name, pointing at another drive's file.
    ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
    const std::string fifo = m_dir.File("fifo.tw1");
    // A FIFO at the image name, which an open for writing could block on.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const auto& [path, kind] : {std::pair{link, "a symbolic link"}, {fifo, "a FIFO"}}) {
        RecordingEvents refused;
        RunCopyWorker(source, {CopyKind::kImage, 0x80, 0, path, 20}, stop, refused);
        EXPECT_EQ(refused.workerResult, WorkerResult::kAborted) << path;
        ASSERT_FALSE(refused.messages.empty());
        EXPECT_NE(refused.messages.front().find(path + " (" + kind + ")"), std::string::npos)
            << refused.messages.front();
    }
    // The link's target keeps its 3 sectors of 0x77.
    EXPECT_EQ(fixtures::ReadFileBytes(victim), std::vector<std::uint8_t>(3 * 512, 0x77));
}

// With a map file a stopped image is continued by the same job to the bytes of a copy never
// stopped; a map that cannot be continued is refused before anything is written.
TEST_F(CopyDrives, AMapFileContinuesAStoppedImageAndOneThatCannotBeIsRefused) {
    const std::string from = Make("disk.img", 3000, 0x42);
    Make("other.img", 3000, 0x43);
    fixtures::FileFaults faults;
    // Reads of `from` through FaultyFiles fail at these three sectors.
    faults.badSectors = {700, 701, 2500};
    SectorSource source(m_inventory, fixtures::FaultyFiles({{from, faults}}));
    const std::string image = m_dir.File("copy.tw1");
    const std::string mapFile = m_dir.File("copy.map");
    CopyJob job{CopyKind::kImage, 0x80, 0, image, 3000, mapFile};
    StopControl stop;
    RecordingEvents stopped;
    stopped.stop = &stop;
    // The stop is requested on the second progress call.
    stopped.stopAfterWrites = 2;
    RunCopyWorker(source, job, stop, stopped);
    EXPECT_EQ(stopped.workerResult, WorkerResult::kAborted);
    EXPECT_NE(std::find(stopped.messages.begin(), stopped.messages.end(),
                        "The map file " + mapFile +
                            " holds where the copy stopped: the same copy with the same map file "
                            "goes on from there"),
              stopped.messages.end());
    // The image already has the full length, though the copy was stopped.
    EXPECT_EQ(std::filesystem::file_size(image), 3000u * 512);

    // Resets the stop request left by the first run before the same job runs again.
    stop.Clear();
    RecordingEvents rest;
    RunCopyWorker(source, job, stop, rest);
    EXPECT_EQ(rest.workerResult, WorkerResult::kCompleted);
    std::vector<std::uint8_t> expected(3000 * 512, 0x42);
    // The expected image: all 0x42 with the filler at each bad sector.
    for (const std::uint64_t s : faults.badSectors)
        std::copy(FillerSector().begin(), FillerSector().end(), expected.begin() + s * 512);
    EXPECT_TRUE(fixtures::ReadFileBytes(image) == expected);
    const std::string finished = fixtures::ReadFileText(mapFile);
    const ParsedMap parsed = ParseMapText(finished, 3000);
    ASSERT_TRUE(parsed.map) << parsed.error;
    EXPECT_EQ(parsed.map->phase, RescuePhase::kFinished);
    EXPECT_EQ(parsed.map->Count(SectorState::kBad), 3u);
    // The finished map names the source file it was made from.
    EXPECT_EQ(parsed.source.name, from);

    const std::string damaged = m_dir.File("damaged.map");
    std::ofstream(damaged) << "garbage\n";
    const std::string bare = m_dir.File("bare.map"); // ddrescue's: no source, no destination
    // 0x00177000 bytes is 3000 * 512, the whole disk marked finished.
    std::ofstream(bare) << "0x00000000  +  1\n0x00000000  0x00177000  +\n";
    const std::string fresh = m_dir.File("fresh.tw1");
    const struct {
        const char* name;
        CopyJob job;
        const char* refusal;
    } refused[] = {
        {"a damaged map",
         {CopyKind::kImage, 0x80, 0, fresh, 3000, damaged},
         "cannot be continued: line 1: not a status line"},
        {"a map of another disk",
         {CopyKind::kImage, 0x81, 0, image, 3000, mapFile},
         "cannot be continued: it was made for "},
        {"a map of another image",
         {CopyKind::kImage, 0x80, 0, fresh, 3000, mapFile},
         "cannot be continued: it was made for a copy onto "},
        {"a map whose image is gone",
         {CopyKind::kImage, 0x80, 0, fresh, 3000, bare},
         "cannot be continued: the image "},
        {"a map of another size",
         {CopyKind::kImage, 0x80, 0, image, 2999, mapFile},
         "a run past the end of the source (2999 sectors)"},
        {"a map that cannot be written",
         {CopyKind::kImage, 0x80, 0, fresh, 3000, m_dir.File("no such folder/copy.map")},
         "the map file cannot be written: "},
    };
    // For each refusal nothing is created at `fresh`, and the finished image and map file stay as
    // they were.
    for (const auto& c : refused) {
        RecordingEvents events;
        RunCopyWorker(source, c.job, stop, events);
        EXPECT_EQ(events.workerResult, WorkerResult::kAborted) << c.name;
        ASSERT_FALSE(events.messages.empty()) << c.name;
        EXPECT_NE(events.messages.front().find(c.refusal), std::string::npos)
            << c.name << ": " << events.messages.front();
        EXPECT_FALSE(std::filesystem::exists(fresh)) << c.name;
        EXPECT_TRUE(fixtures::ReadFileBytes(image) == expected) << c.name;
        EXPECT_EQ(fixtures::ReadFileText(mapFile), finished) << c.name;
    }
}

TEST(Mounts, ADiskWithAMountedPartitionIsInUse) {
    TempDir dir;
    // Device nodes for a disk (254:0) and its partition (254:1), and a sysfs that says so.
    const std::string disk = dir.File("disk");
    const std::string part = dir.File("disk1");
    // Block nodes need privileges, so the test is skipped where mknod fails.
    if (::mknod(disk.c_str(), S_IFBLK | 0600, makedev(254, 0)) != 0 ||
        ::mknod(part.c_str(), S_IFBLK | 0600, makedev(254, 1)) != 0)
        GTEST_SKIP() << "cannot make device nodes here";
    const std::string sys = dir.File("sys");
    std::filesystem::create_directories(sys + "/devices/disk/disk1");
    std::ofstream(sys + "/devices/disk/dev") << "254:0\n";
    std::ofstream(sys + "/devices/disk/disk1/partition") << "1\n";
    std::filesystem::create_directories(sys + "/block");
    // Links under block named major:minor point into the device tree, as a sysfs holds them.
    std::filesystem::create_directory_symlink(sys + "/devices/disk", sys + "/block/254:0");
    std::filesystem::create_directory_symlink(sys + "/devices/disk/disk1", sys + "/block/254:1");
    const std::string table = dir.File("mounts");
    std::ofstream(table) << "proc /proc proc rw 0 0\n"
                         << part << " /media/my\\040stick ext2 rw 0 0\n";
    EXPECT_EQ(MountedPartOf(disk, table, sys + "/block"), part + " on /media/my stick");
    // Opening the stream truncates the file, so the table now holds only the proc line.
    std::ofstream(table) << "proc /proc proc rw 0 0\n";
    EXPECT_EQ(MountedPartOf(disk, table, sys + "/block"), std::nullopt);
    // The whole disk mounted, not a partition, also counts as in use.
    std::ofstream(table) << disk << " /data ext4 rw 0 0\n";
    EXPECT_EQ(MountedPartOf(disk, table, sys + "/block"), disk + " on /data");
}

TEST(Mounts, AFolderOnTheSourceDiskIsRecognised) {
    TempDir dir;
    struct stat folder {};
    ASSERT_EQ(::stat(dir.Path().c_str(), &folder), 0);
    // Device nodes standing for the disk this folder lies on, and for another one.
    const std::string same = dir.File("same");
    const std::string other = dir.File("other");
    // A device number with a different major, standing for a disk the folder is not on.
    if (::mknod(same.c_str(), S_IFBLK | 0600, folder.st_dev) != 0 ||
        ::mknod(other.c_str(), S_IFBLK | 0600, makedev(major(folder.st_dev) + 1, 0)) != 0)
        GTEST_SKIP() << "cannot make device nodes here";
    // A folder not yet made below the TempDir is judged to lie on the same disk as the TempDir.
    EXPECT_TRUE(FolderIsOnDisk(dir.File("not/made/yet"), same));
    EXPECT_FALSE(FolderIsOnDisk(dir.Path(), other));
    // An image of that disk written into the folder is refused before anything is written.
    for (const auto& [device, refused] : {std::pair{same, true}, std::pair{other, false}}) {
        std::vector<DriveInfo> drives(1);
        drives[0].devicePath = device;
        const SectorSource source(drives);
        // An image of drive 0 written into the folder; the refusal is expected only for the node
        // sharing the folder's device.
        const CopyJob job{CopyKind::kImage, DriveIdOf(0), kImageDriveId, dir.File("disk.tw1"), 8};
        EXPECT_EQ(RefuseDestination(source, job)
                          .rfind("will not write the image onto the disk it is made from: ", 0) ==
                      0,
                  refused)
            << device;
    }
}

} // namespace
} // namespace twl
