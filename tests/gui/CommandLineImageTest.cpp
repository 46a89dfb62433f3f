// `tarnwell-linux IMAGE`: bare file-system images and partitioned disks open as twl opens
// them, several volumes are offered for choosing, and bad arguments are named and explained.

#include "app/CommandLineImage.h"

#include "FrameFixtures.h"
#include "app/DiskAccessOffer.h"
#include "app/ProgramSettings.h"
#include "fixtures/LoopDevice.h"

#include <QtTest>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>

using namespace twl;
using namespace twl::gui;
using namespace twl::gui::testing;

namespace {

// A frame over an empty session, as the program starts, answering every box itself.
struct EmptyFrame {
    // Declared before the frame, so it is constructed first and is already there when `frame` is
    // built over it.
    RecoverySession session;
    MainFrame frame{session};
    // Unattended, the frame answers its own boxes: a volume choice with nothing queued comes back
    // cancelled (see the several-volumes test), and every text shown is kept in Shown() for the
    // checks.
    EmptyFrame() { frame.Prompts().SetUnattended(true); }
    // The outcome tells apart a failure, a cancelled choice or question, and a scan that was
    // started and still runs on after the call returns.
    ImageOpening Open(const std::string& path) {
        return OpenCommandLineImage(frame, session, QString::fromStdString(path));
    }
};

} // namespace

class CommandLineImageTest : public QObject {
    Q_OBJECT
private slots:
    // Qt's test mode sends QStandardPaths to test locations, so settings this test writes, such as
    // the startup wizard flag, never reach the user's own.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void ArgumentsAreReadAndBadOnesNamedWithTheirReason();
    void ABadImageIsToldAndTheEmptyWindowStays();
    void ABareFileSystemImageOpensThroughTheQuickScan();
    void OfSeveralVolumesTheChosenOneOpens();
    void ADamagedPrimarySuperblockAsksBeforeTheBackupSearch();
    void ADiskTheUserCannotReadIsOfferedOrToldHowToGetAccess();
};

void CommandLineImageTest::ArgumentsAreReadAndBadOnesNamedWithTheirReason() {
    using Kind = CommandLine::Kind;
    // Help wins even after an image; two images or an unknown option are mistakes; `--man` counts
    // only when it stands alone.
    const std::pair<QStringList, Kind> lines[] = {
        {{"tarnwell-linux"}, Kind::kNone},
        {{"tarnwell-linux", "disk.img"}, Kind::kImage},
        {{"tarnwell-linux", "--help"}, Kind::kHelp},
        {{"tarnwell-linux", "disk.img", "-h"}, Kind::kHelp},
        {{"tarnwell-linux", "a.img", "b.img"}, Kind::kMistake},
        {{"tarnwell-linux", "--verbose"}, Kind::kMistake},
        {{"tarnwell-linux", "--man"}, Kind::kManPage},
        {{"tarnwell-linux", "disk.img", "--man"}, Kind::kMistake},
    };
    for (const auto& [arguments, kind] : lines)
        QCOMPARE(ParseCommandLine(arguments).kind, kind);
    // The manual page says what the usage text says, in troff.
    const QString page = QString::fromStdString(ManPage("9.9"));
    // troff escapes each hyphen as `\-`, and the version passed in appears in the page header.
    QVERIFY(page.startsWith(".TH TARNWELL\\-LINUX 1 \"\" \"tarnwell\\-linux 9.9\""));
    QVERIFY(page.contains("IMAGE is a raw disk image or a block device"));
    QVERIFY(page.contains(".B \\-\\-help"));

    // Every image below is made inside this folder and goes when `dir` leaves scope.
    fixtures::TempDir dir;
    std::ofstream(dir.File("empty.img")).flush();
    std::ofstream(dir.File("text.img")) << std::string(1 << 20, 'x'); // no volume anywhere
    // An ext4 volume with dirdata (0x1000, beside flex_bg's 0x0200 in the same byte), which
    // changes what folder records hold.
    fixtures::RunShell("mke2fs -q -F -t ext4 -O 64bit,^metadata_csum " + dir.File("ext4.img") +
                       " 8192 >/dev/null 2>&1 && printf '\\022' | dd of=" + dir.File("ext4.img") +
                       " bs=1 seek=$((1024 + 0x61)) conv=notrunc 2>/dev/null");
    // Each path with a part of its message: the message must begin with the path itself, and for
    // the ext4 image the reason follows the path directly after a colon.
    const std::pair<std::string, QString> bad[] = {
        {dir.File("missing.img"), "No such file or directory"},
        {dir.Path(), "is a folder, not a disk image"},
        {dir.File("empty.img"), "is empty"},
        {"/dev/null", "is neither a disk image file nor a block device"},
        {dir.File("text.img"), "holds no Linux volume"},
        {dir.File("ext4.img"), ": The file system uses features this program cannot read "
                               "(dirdata), cannot process"},
    };
    for (const auto& [path, reason] : bad) {
        // A new frame for each path, so Shown().back() is that path's own message and no earlier
        // one.
        EmptyFrame empty;
        QCOMPARE(empty.Open(path), ImageOpening::kFailed);
        const QString shown = empty.frame.Prompts().Shown().back();
        QVERIFY2(shown.startsWith(QString::fromStdString(path)) && shown.contains(reason),
                 qPrintable(shown));
        // A failed open leaves the session and the window title just as they were at start.
        QVERIFY(empty.session.Volume() == nullptr);
        QCOMPARE(empty.frame.windowTitle(), QString(kFrameTitle));
    }
}

// The program does not end over a bad image: its empty window stays, with the wizard when
// "Run wizard on startup" is set.
void CommandLineImageTest::ABadImageIsToldAndTheEmptyWindowStays() {
    fixtures::TempDir dir;
    const QString missing = QString::fromStdString(dir.File("missing.img"));
    for (const bool wizard : {false, true}) {
        // The setting is stored, not passed in, so it is set before each start and put back to
        // false at the end, or later tests would start with the wizard.
        SetRunWizardOnStartup(wizard);
        StartedFrame started;
        started.Start({CommandLine::Kind::kImage, missing, {}});
        QVERIFY2(started.failure.startsWith(missing) && started.failure.contains("No such file"),
                 qPrintable(started.failure));
        // Nothing but the failure is shown: no further question comes up in either case.
        QCOMPARE(started.frame.Prompts().Shown(), QStringList{started.failure});
        // With the wizard on, the wizard dialog still opens after the failure; with it off, no
        // dialog opens.
        QCOMPARE(started.dialogs,
                 wizard ? QStringList{"twl::gui::WizardContainer"} : QStringList{});
        QVERIFY(started.frame.isVisible());
        QVERIFY(started.EmptyHint()->isVisible());
        QVERIFY(started.session.Volume() == nullptr);
    }
    SetRunWizardOnStartup(false);
}

void CommandLineImageTest::ABareFileSystemImageOpensThroughTheQuickScan() {
    fixtures::TempDir dir;
    std::filesystem::create_directories(dir.File("src/docs"));
    std::ofstream(dir.File("src/docs/a.txt")) << "bare\n";
    const std::string image = dir.File("bare.img");
    // `-d` fills the new ext2 volume from the src folder, so the root holds "docs"; the label
    // "bare" shows up in the title and the log.
    fixtures::RunShell("mke2fs -q -F -t ext2 -L bare -d " + dir.File("src") + " " + image +
                       " 2048 >/dev/null 2>&1");
    EmptyFrame empty;
    QCOMPARE(empty.Open(image), ImageOpening::kStarted);
    // A started open scans in the background, and QTRY_VERIFY polls until the frame stops running.
    QTRY_VERIFY(!empty.frame.Running());
    // A bare image has its one volume at sector 0.
    QCOMPARE(empty.frame.windowTitle(),
             QString(kFrameTitle) + " - bare.img, volume 1 of 1 at sector 0 (bare)");
    const ProcessLogEntry opened = empty.frame.Log().Rows().at(0);
    QCOMPARE(opened.processName, "Image File Selected: " + image);
    QCOMPARE(opened.description, std::string("Volume 1 of 1 at sector 0 (bare) Selected"));
    QVERIFY(Column(empty.frame.Tree(), 0, empty.frame.Tree().RootIndex()).contains("docs"));
}

void CommandLineImageTest::OfSeveralVolumesTheChosenOneOpens() {
    fixtures::TempDir dir;
    for (const std::string name : {"one", "two", "three"})
        std::filesystem::create_directories(dir.File(name + "/only-in-" + name));
    // Three partitions of 4096 sectors at sectors 2048, 6144 and 10240, labelled one, two and
    // three, each holding its own only-in folder.
    std::ofstream(dir.File("layout")) << "label: dos\nstart=2048, size=4096, type=83\n"
                                         "start=6144, size=4096, type=83\n"
                                         "start=10240, size=4096, type=83\n";
    const std::string image = dir.File("three.img");
    QCOMPARE(fixtures::RunShell(std::string(TWL_MAKE_DISK_IMAGE) + " " + image + " 8 " +
                                dir.File("layout") + " 1:ext2:" + dir.File("one") +
                                ":one 2:ext2:" + dir.File("two") +
                                ":two 3:ext2:" + dir.File("three") + ":three >/dev/null"),
             0);
    {
        // Nothing is queued, so the unattended choice is cancelled, and no volume is taken.
        EmptyFrame cancelled; // unattended: the choice is cancelled
        QCOMPARE(cancelled.Open(image), ImageOpening::kCancelled);
        QVERIFY(cancelled.session.Volume() == nullptr);
    }
    EmptyFrame empty;
    // The choice is counted from zero: 1 picks the second volume, the one at sector 6144 labelled
    // "two".
    empty.frame.Prompts().QueueChoice(1);
    QCOMPARE(empty.Open(image), ImageOpening::kStarted);
    QCOMPARE(empty.frame.Prompts().Shown().at(0),
             QString("three.img holds several Linux volumes: which one?"));
    QTRY_VERIFY(!empty.frame.Running());
    // Both the volume number and the start sector in the title come from the chosen partition.
    QVERIFY(empty.frame.windowTitle().endsWith("three.img, volume 2 of 3 at sector 6144 (two)"));
    QVERIFY(Column(empty.frame.Tree(), 0, empty.frame.Tree().RootIndex()).contains("only-in-two"));
}

// A partition whose primary superblock is zeroed: the program asks whether to search for a
// backup, Yes opens the volume through it and the log names it, No opens nothing and says
// nothing more.
void CommandLineImageTest::ADamagedPrimarySuperblockAsksBeforeTheBackupSearch() {
    fixtures::TempDir dir;
    std::filesystem::create_directories(dir.File("src/kept"));
    std::ofstream(dir.File("layout")) << "label: dos\nstart=2048, size=8192, type=83\n";
    const std::string image = dir.File("hurt.img");
    // `-b 1024 -g 1024` makes 1 KiB blocks in groups of 1024; with 1 KiB blocks the first data
    // block is 1, so group 1 starts at block 1 + 1024 = 1025, the backup named in the log below.
    QCOMPARE(fixtures::RunShell(std::string(TWL_MAKE_DISK_IMAGE) + " " + image + " 6 " +
                                dir.File("layout") + " 1:ext2:" + dir.File("src") +
                                ":hurt:-b\\ 1024\\ -g\\ 1024 >/dev/null"),
             0);
    // The primary superblock: byte 1024 of the partition at sector 2048.
    QCOMPARE(fixtures::RunShell("dd if=/dev/zero of=" + image +
                                " bs=512 seek=2050 count=2 conv=notrunc status=none"),
             0);
    const QString question = "The primary superblock is damaged. Search for a backup?";
    // Yes and No in turn, each in a fresh frame with its answer queued before the open.
    for (const bool search : {true, false}) {
        EmptyFrame empty;
        empty.frame.Prompts().QueueAnswer(search ? QMessageBox::Yes : QMessageBox::No);
        QCOMPARE(empty.Open(image), search ? ImageOpening::kStarted : ImageOpening::kCancelled);
        // In both cases that one question is the only thing shown: No adds no message after it.
        QCOMPARE(empty.frame.Prompts().Shown(), QStringList{question});
        // A volume is set only when the backup search was allowed.
        QCOMPARE(empty.session.Volume() != nullptr, search);
        if (!search)
            continue;
        QTRY_VERIFY(!empty.frame.Running());
        QVERIFY(Column(empty.frame.Tree(), 0, empty.frame.Tree().RootIndex()).contains("kept"));
        const std::vector<ProcessLogEntry> rows = empty.frame.Log().Rows();
        // The backup's block and group must be written in the log's Tree Creation rows.
        QVERIFY(std::any_of(rows.begin(), rows.end(), [](const ProcessLogEntry& row) {
            return row.processName == "Tree Creation" &&
                   row.description == "Using the backup superblock at block 1025 (group 1)";
        }));
    }
}

// Expands to a main() that runs each private slot in the order it is declared.
QTEST_MAIN(CommandLineImageTest)
// A disk given on the command line that the user may not open goes to the source like any
// other: with the disk helper it is offered and opened; without, the message says how to get
// access.
void CommandLineImageTest::ADiskTheUserCannotReadIsOfferedOrToldHowToGetAccess() {
    const DemoDisk disk;
    // Attaching the image to a loop device gives a real block device path; where one cannot be
    // made, the test is skipped rather than failed.
    const fixtures::LoopDevice loop(disk.image);
    if (!loop.Ready())
        QSKIP("no loop device can be made here (it needs root and the loop driver)");
    for (const bool helper : {false, true}) {
        // Every direct open is refused with EACCES, as for a user outside the disk group, so any
        // read must go through the disk helper.
        RecoverySession session({}, [](const std::string& path) {
            OpenedReader refused;
            refused.status = Status::Failure(ErrorCode::kCannotOpen, path, EACCES);
            return refused;
        });
        MainFrame frame(session);
        frame.Prompts().SetUnattended(true);
        if (helper) {
            // The offer asks first, and the queued Yes accepts it.
            session.SetDiskAccess(DiskAccessOffer(frame.Prompts(), {TWL_DISK_HELPER_PATH}));
            frame.Prompts().QueueAnswer(QMessageBox::Yes);
        }
        const ImageOpening opening =
            OpenCommandLineImage(frame, session, QString::fromStdString(loop.Path()));
        if (!helper) {
            QCOMPARE(opening, ImageOpening::kFailed);
            // With no helper, the refusal is shown with advice on how to get access.
            QCOMPARE(frame.Prompts().Shown().back(),
                     QString::fromStdString("cannot open " + loop.Path() +
                                            ": Permission denied (run as root or join the "
                                            "disk group)"));
            continue;
        }
        QCOMPARE(opening, ImageOpening::kStarted);
        // Through the helper the disk opens and is scanned like any other, and its docs folder
        // shows up in the tree.
        QTRY_VERIFY(!frame.Running());
        QVERIFY(Column(frame.Tree(), 0, frame.Tree().RootIndex()).contains("docs"));
    }
}

#include "CommandLineImageTest.moc"
