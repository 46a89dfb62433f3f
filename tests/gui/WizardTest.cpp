// The recovery wizard: the task page's buttons and where they lead, the run-on-startup flag,
// the volume page's rows, and the frame's "Open Found Volume".

#include "FrameFixtures.h"
#include "app/ProgramSettings.h"
#include "fixtures/Ext2ImageBuilder.h"
#include "fixtures/MemoryBlockReader.h"
#include "session/SourceOpening.h"
#include "wizard/TaskPage.h"
#include "wizard/VolumePage.h"
#include "wizard/WizardContainer.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

using namespace twl;
using namespace twl::gui;
using namespace twl::gui::testing;

namespace {

// Joins each top-level row's cells with '|' in column order, so an empty cell leaves two bars side
// by side, as in "boot||63". Child items are not read.
QStringList RowTexts(const QTreeWidget& list) {
    QStringList rows;
    for (int row = 0; row < list.topLevelItemCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < list.columnCount(); ++column)
            cells << list.topLevelItem(row)->text(column);
        rows << cells.join('|');
    }
    return rows;
}

// A hidden button counts as unusable even when it is enabled, so these checks hold whether the
// wizard hides a button or only disables it.
bool Enabled(const QWizard& wizard, QWizard::WizardButton which) {
    const QAbstractButton* button = wizard.button(which);
    return button->isVisible() && button->isEnabled();
}

// Builds a type 0x83 entry. The label is copied until its NUL or until the entry's label array is
// full, whichever comes first, so a longer label is cut off and no terminator is added.
PartitionEntry Linux(SectorNo start, SectorCount size, const char* label) {
    PartitionEntry entry;
    entry.type = 0x83;
    entry.start = start;
    entry.size = size;
    for (std::size_t i = 0; label[i] != '\0' && i < entry.label.size(); ++i)
        entry.label[i] = static_cast<char>(label[i]);
    return entry;
}

// The wizard opened on its volume page for `session`, answering no question.
struct VolumePageWizard {
    // Declared before the wizard so that it is built first and destroyed last, because the wizard
    // is given a reference to it.
    Prompter prompter{nullptr};
    WizardContainer wizard;

    // Opens the wizard directly on kVolumePage. The unattended flag is set before show(), so it is
    // already in force when the page first appears.
    explicit VolumePageWizard(RecoverySession& session)
        : wizard("w", session, prompter, nullptr, kVolumePage) {
        prompter.SetUnattended(true);
        wizard.show();
    }
    // Returns null when the current page is not a VolumePage; every caller checks for that with
    // QVERIFY.
    VolumePage* Page() const { return qobject_cast<VolumePage*>(wizard.currentPage()); }
};

} // namespace

class WizardTest : public QObject {
    Q_OBJECT
private slots:
    // Makes QStandardPaths point at test directories, so the run-on-startup flag written by these
    // tests stays out of the user's own locations.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void TaskButtonsLeadToTheirPagesAndBackKeepsTheChoice();
    void TheRunOnStartupFlagIsSavedAlsoWhenCancelled();
    void TheVolumePageListsLinuxVolumesWithTheirSizes();
    void TheVolumePageSaysWhichVolumesItCannotRead();
    void TheVolumePageSaysWhereAPartitionOfADriveIsMounted();
    void TheVolumePageSaysHowMuchOfAVolumeIsPastTheImagesEnd();
    void OpenFoundLogicalDriveStartsOnTheVolumePageWithoutBack();
};

void WizardTest::TaskButtonsLeadToTheirPagesAndBackKeepsTheChoice() {
    // Pairs each task with the page that Next leads to and the exact first line of the
    // description. The trailing space in "Recover your data " is part of the expected text.
    const std::pair<WizardTask, std::pair<int, QString>> tasks[] = {
        {WizardTask::kRecoverDisk, {kDiskPage, "Recover your data "}},
        {WizardTask::kRecoverImage, {kImageFilePage, "Recover data from disk image"}},
        {WizardTask::kClone, {kClonePage, "Clone Disk"}},
        {WizardTask::kImaging, {kImagingPage, "Create disk Image"}},
    };
    // Each task gets a fresh session, prompter and wizard, so no choice or check state carries
    // over from the previous round.
    for (const auto& [task, expected] : tasks) {
        RecoverySession session;
        Prompter prompter(nullptr);
        prompter.SetUnattended(true);
        WizardContainer wizard("Tarnwell-Linux Wizard ", session, prompter);
        wizard.show();
        auto* page = qobject_cast<TaskPage*>(wizard.currentPage());
        QVERIFY(page != nullptr);
        // No task yet: neither Back nor Next.
        QVERIFY(!Enabled(wizard, QWizard::NextButton));
        QVERIFY(!Enabled(wizard, QWizard::BackButton));
        QCOMPARE(page->Description().front(), QString("Please select a task."));
        page->TaskButton(task)->click();
        QVERIFY(Enabled(wizard, QWizard::NextButton));
        QVERIFY(!Enabled(wizard, QWizard::BackButton));
        QCOMPARE(page->Description().front(), expected.second);
        // The title passed to the constructor is not the one expected in the window.
        QCOMPARE(wizard.windowTitle(), QString("Tarnwell Linux Data Recovery ver 1.1.0"));
        wizard.next();
        QCOMPARE(wizard.currentId(), expected.first);
        QVERIFY(Enabled(wizard, QWizard::BackButton));
        QVERIFY(!Enabled(wizard, QWizard::FinishButton)); // nothing chosen on the page yet
        // After going back, only the chosen task's button stays checked and Next stays enabled, so
        // the choice survives the round trip.
        wizard.back();
        QCOMPARE(wizard.currentId(), int(kTaskPage));
        for (const auto& [other, ignored] : tasks)
            QCOMPARE(page->TaskButton(other)->isChecked(), other == task);
        QVERIFY(Enabled(wizard, QWizard::NextButton));
    }
}

void WizardTest::TheRunOnStartupFlagIsSavedAlsoWhenCancelled() {
    for (const bool on : {true, false}) {
        // The stored flag starts as the opposite of `on`, so the box opens in that state and the
        // single click turns it to `on`.
        SetRunWizardOnStartup(!on);
        RecoverySession session;
        Prompter prompter(nullptr);
        {
            WizardContainer wizard("Tarnwell-Linux Wizard ", session, prompter);
            wizard.show();
            // Takes the first QCheckBox found on the task page.
            auto* box = wizard.currentPage()->findChild<QCheckBox*>();
            QCOMPARE(box->isChecked(), !on);
            box->click();
            wizard.reject();
            QVERIFY(!wizard.State().finished);
        }
        QCOMPARE(RunWizardOnStartup(), on);
    }
}

void WizardTest::TheVolumePageListsLinuxVolumesWithTheirSizes() {
    RecoverySession session;
    // The expected sizes fit 512-byte sectors and decimal units: 1000 sectors give 512,000 bytes,
    // shown as "512.0 kB", and 4,194,304 sectors give 2,147,483,648 bytes, shown as "2.1 GB". Rows
    // are numbered by listed volume, so "home", the fourth entry, becomes #2.
    session.SetMode(ProcessingMode::kTable);
    PartitionEntry swap = Linux(50, 100, "");
    swap.type = 0x82;
    session.Lists().partitions.entries = {Linux(63, 1000, "boot"), swap, Linux(2048, 0, "empty"),
                                          Linux(4096, 4194304, "home")};
    VolumePageWizard shown(session);
    WizardContainer& wizard = shown.wizard;
    VolumePage* page = shown.Page();
    QVERIFY(page != nullptr);
    // A swap entry and an entry of no size are not volumes to open; the rows count the others.
    QCOMPARE(RowTexts(page->List()), (QStringList{"LINUX PARTITION #1|boot||63|512.0 kB",
                                                  "LINUX PARTITION #2|home||4096|2.1 GB"}));
    QVERIFY(!Enabled(wizard, QWizard::FinishButton));
    // Selecting any row is enough to enable Finish.
    page->List().setCurrentItem(page->List().topLevelItem(1));
    QVERIFY(Enabled(wizard, QWizard::FinishButton));

    // With the lists freed, restart() rebuilds the page. It then shows one placeholder row whose
    // other four cells are empty, and disables the list, so Finish cannot be reached.
    session.Lists().FreeBoth();
    wizard.restart();
    QCOMPARE(RowTexts(page->List()), QStringList{"No volume found.||||"});
    QVERIFY(!page->List().isEnabled());
    QVERIFY(!Enabled(wizard, QWizard::FinishButton));
}

// A listed ext4 volume whose superblock names a feature no version reads (dirdata) is shown,
// and the page says what it is under the list and on the row; an ext2 volume gets no note.
void WizardTest::TheVolumePageSaysWhichVolumesItCannotRead() {
    fixtures::Ext2Image ext4;
    const MutableBytes superblock = ext4.Superblock();
    // Keeps the bits already in the little-endian word at 0x60 and adds three more. The expected
    // note below reports this as an ext4 volume with dirdata.
    PutLe32(superblock, 0x60, Le32(superblock, 0x60) | 0x40 | 0x200 | 0x1000);
    const fixtures::Ext2Image ext2;
    auto medium = std::make_shared<fixtures::MemoryMedium>();
    // Sized to end exactly where the ext2 image placed at sector 4096 ends.
    medium->bytes.resize(SectorOffset(4096) + ext2.Sectors() * kSectorSize);
    // Copies only the bytes from `start` onward out of a medium built for that start, so nothing
    // the image lays down before its start is written over the other image.
    const auto place = [&](const fixtures::Ext2Image& image, SectorNo start) {
        const auto bytes = image.ToMedium(start)->bytes;
        std::copy(bytes.begin() + SectorOffset(start), bytes.end(),
                  medium->bytes.begin() + SectorOffset(start));
    };
    place(ext4, 63);
    place(ext2, 4096);
    // The factory serves `medium` under this path, which SelectImageFile then opens.
    RecoverySession session({}, fixtures::MemoryFactory{"/test/disk.img", medium});
    QVERIFY(session.Source().SelectImageFile("/test/disk.img").Ok());
    session.SetMode(ProcessingMode::kTable);
    session.Lists().partitions.entries = {Linux(63, ext4.Sectors(), "four"),
                                          Linux(4096, ext2.Sectors(), "two")};
    VolumePageWizard shown(session);
    WizardContainer& wizard = shown.wizard;
    VolumePage* page = shown.Page();
    QVERIFY(page != nullptr);
    const QString note = "ext4 volume with features this version cannot read (dirdata)";
    // The note appears twice: under the list, prefixed by the row's name, and as the tooltip of
    // column 0 of that row. The ext2 row has an empty tooltip.
    QCOMPARE(page->NotesText(), "LINUX PARTITION #1: " + note);
    QCOMPARE(page->List().topLevelItem(0)->toolTip(0), note);
    QCOMPARE(page->List().topLevelItem(1)->toolTip(0), QString());
    // The test also fails if the screenshot cannot be saved.
    QVERIFY(wizard.grab().save(QString(TWL_SCREENSHOT_DIR) + "/volume-page-ext4.png"));
}

// The label and where the volume is mounted have columns of their own: a drive's partition
// that starts where a listed volume does is mounted there; the same volumes read from an image
// file are mounted nowhere, whatever the drive list says.
void WizardTest::TheVolumePageSaysWhereAPartitionOfADriveIsMounted() {
    const fixtures::Ext2Image ext2;
    auto medium = ext2.ToMedium(63);
    // Extends the medium to 8192 sectors so it covers the second partition, which runs from 4096
    // to 8192; sizeBytes is taken from it.
    medium->bytes.resize(SectorOffset(8192));
    DriveInfo drive;
    drive.devicePath = "/test/disk.img";
    drive.sizeBytes = medium->bytes.size();
    // The first partition has two mount points, and the expected row joins them with ", ".
    // Matching goes by starting sector, even though this partition's size of 2000 differs from the
    // listed 2048.
    drive.partitions = {{"/dev/sdx1", 63, 2000, {"/media/a stick", "/srv/same"}},
                        {"/dev/sdx2", 4096, 4096, {}}};
    struct Case {
        const char* what;
        bool image; // read as an image file rather than as drive 0
        QStringList rows;
    };
    const Case cases[] = {
        {"drive",
         false,
         {"LINUX PARTITION #1|boot|/media/a stick, /srv/same|63|1.0 MB",
          "LINUX PARTITION #2|home||4096|2.1 MB"}},
        {"image",
         true,
         {"LINUX PARTITION #1|boot||63|1.0 MB", "LINUX PARTITION #2|home||4096|2.1 MB"}},
    };
    for (const Case& c : cases) {
        RecoverySession session({drive}, fixtures::MemoryFactory{"/test/disk.img", medium});
        // The image case opens the same path under kImageDriveId; the drive case opens drive 0
        // with an empty path.
        const SourceChoice choice = c.image ? SourceChoice{kImageDriveId, "/test/disk.img"}
                                            : SourceChoice{DriveIdOf(0), {}};
        QVERIFY2(OpenSource(session, choice).Ok(), c.what);
        session.SetMode(ProcessingMode::kTable);
        // 2048 sectors are shown as "1.0 MB" and 4096 as "2.1 MB". The labels come from these
        // entries, not from the drive list.
        session.Lists().partitions.entries = {Linux(63, 2048, "boot"), Linux(4096, 4096, "home")};
        VolumePageWizard shown(session);
        VolumePage* page = shown.Page();
        QVERIFY(page != nullptr);
        QStringList header;
        for (int column = 0; column < page->List().columnCount(); ++column)
            header << page->List().headerItem()->text(column);
        QCOMPARE(header.join('|'), QString("Name|Label|Mounted at|Starting Sector|Size"));
        QCOMPARE(RowTexts(page->List()), c.rows);
        if (!c.image)
            QVERIFY(
                shown.wizard.grab().save(QString(TWL_SCREENSHOT_DIR) + "/volume-page-mounted.png"));
    }
}

// An image cut short in its volume: the volume is listed, and the page says how much of it
// lies past the image's end, under the list and on the row.
void WizardTest::TheVolumePageSaysHowMuchOfAVolumeIsPastTheImagesEnd() {
    const fixtures::Ext2Image ext2;
    auto medium = ext2.ToMedium(63);
    // The division binds before the mask, so half the sectors are kept, rounded down to an even
    // count. For example, 2050 sectors keep 1024 and miss 1026, which is 513 KiB, and hold 49%.
    const SectorCount kept = ext2.Sectors() / 2 & ~1u; // whole KiB missing, fewer than 1024
    // The image is truncated 63 + kept sectors in, inside the volume.
    medium->bytes.resize(SectorOffset(63 + kept));
    RecoverySession session({}, fixtures::MemoryFactory{"/test/disk.img", medium});
    QVERIFY(session.Source().SelectImageFile("/test/disk.img").Ok());
    session.SetMode(ProcessingMode::kTable);
    session.Lists().partitions.entries = {Linux(63, ext2.Sectors(), "cut")};
    VolumePageWizard shown(session);
    VolumePage* page = shown.Page();
    QVERIFY(page != nullptr);
    QCOMPARE(RowTexts(page->List()).size(), 1);
    const QString note = page->List().topLevelItem(0)->toolTip(0);
    // The expected KiB count takes two sectors per KiB, and the percentage is truncated by integer
    // division. startsWith allows more text after it.
    QVERIFY2(note.startsWith(QString("The volume ends %1 KiB past the end of the image, which "
                                     "holds %2% of it")
                                 .arg((ext2.Sectors() - kept) / 2)
                                 .arg(kept * 100 / ext2.Sectors())),
             qPrintable(note));
    QCOMPARE(page->NotesText(), "LINUX PARTITION #1: " + note);
}

void WizardTest::OpenFoundLogicalDriveStartsOnTheVolumePageWithoutBack() {
    BuiltFrame built; // the demo disk's volume found through its partition table, and open
    MainFrame& frame = *built.frame;
    QVERIFY(built.Build());
    // No dialog is queued yet, so the unattended wizard is cancelled and the tree must stay
    // filled.
    frame.Command(kCmdOpenFoundDrive)->trigger(); // unattended: the wizard is cancelled
    QCOMPARE(frame.Tree().rowCount() > 0, true);  // and leaves the tree as it was
    bool sawNoBack = false;
    // The queued handler takes the place of running the wizard as a modal dialog, and its return
    // value stands in for the dialog's result.
    frame.Prompts().QueueDialog([&](QDialog& dialog) {
        auto& wizard = dynamic_cast<WizardContainer&>(dialog);
        wizard.show();
        auto* page = qobject_cast<VolumePage*>(wizard.currentPage());
        // Back must be unavailable both on arrival and after a row is selected, because selecting
        // a row could bring the button back.
        const bool before = !Enabled(wizard, QWizard::BackButton);
        page->List().setCurrentItem(page->List().topLevelItem(0));
        sawNoBack = before && !Enabled(wizard, QWizard::BackButton);
        wizard.button(QWizard::FinishButton)->click();
        return wizard.result();
    });
    QVERIFY(frame.Command(kCmdOpenFoundDrive)->isEnabled());
    frame.Command(kCmdOpenFoundDrive)->trigger();
    QVERIFY(sawNoBack);
    // Polls until the frame stops running, since opening the volume continues after the dialog
    // returns.
    QTRY_VERIFY(!frame.Running());
    const std::vector<ProcessLogEntry> rows = frame.Log().Rows();
    // Looks for the first log row with this process name; its description names the volume that
    // was opened.
    const auto opened = std::find_if(rows.begin(), rows.end(), [](const ProcessLogEntry& row) {
        return row.processName == "Logical drive opened...";
    });
    QVERIFY(opened != rows.end());
    QCOMPARE(opened->description, std::string("Volume gui Selected"));
    QVERIFY(frame.Tree().rowCount() > 0);
}

// Generates main() for the test class. The moc include is needed because a Q_OBJECT class is
// declared in this .cpp file.
QTEST_MAIN(WizardTest)
#include "WizardTest.moc"
