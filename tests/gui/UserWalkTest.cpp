// A new user's whole path through the desktop program, as one walk: the first start opens
// the wizard; a ".img" file is seen in the image picker without a change of filter; the
// volume is listed and its tree shown in natural order; Turbo Scan gives back what was
// deleted, and on a volume with nothing deleted says so without empty folders; Find shows
// its first match; Save Checked shows its progress window and leaves a clear status line;
// the scan information saved and reloaded keeps the finds and the marks. Every step saves
// a screenshot (walk-*.png in the build folder) for people to look at.

#include "FrameFixtures.h"
#include "app/FindDialog.h"
#include "app/ListPane.h"
#include "app/ProgramSettings.h"
#include "dialogs/AfterSaveDialog.h"
#include "dialogs/ImageFileDialog.h"
#include "dialogs/SaveDialog.h"
#include "dialogs/SaveProgressDialog.h"
#include "ext2/TurboScan.h"
#include "wizard/ImageFilePage.h"
#include "wizard/TaskPage.h"
#include "wizard/VolumePage.h"
#include "wizard/WizardContainer.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTableView>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>
#include <fstream>

using namespace twl;
using namespace twl::gui;
using namespace twl::gui::testing;
namespace fs = std::filesystem;

namespace {

// Into the build folder, or where TWL_SCREENSHOTS says (a user who cannot write there).
void Shoot(QWidget& widget, const QString& name) {
    const QString folder = qEnvironmentVariable("TWL_SCREENSHOTS", TWL_SCREENSHOT_DIR);
    QVERIFY(widget.grab().save(folder + "/walk-" + name + ".png"));
}

// A bare ext2 image in `dir` named `name`, holding a user's files; with `deleted`, the
// letter is deleted (its map and name stay, as an older kernel left them) and the folder
// "gone" is unlinked with its content (a lost folder).
std::string UserImage(const fixtures::TempDir& dir, const std::string& name, bool deleted) {
    const std::string src = dir.File(name + ".src");
    for (const char* folder : {"/docs", "/photos", "/gone", "/old"})
        fs::create_directories(src + folder);
    for (const char* file :
         {"/docs/report2.txt", "/docs/report10.txt", "/docs/Report1.txt", "/gone/plan.txt"})
        std::ofstream(src + file) << file << '\n';
    std::string photo(300000, '\0');
    for (std::size_t i = 0; i < photo.size(); ++i)
        photo[i] = static_cast<char>((i * 7) % 253);
    std::ofstream(src + "/photos/holiday.jpg", std::ios::binary) << photo;
    std::ofstream(src + "/old/letter.txt") << "Dear reader, this letter was deleted.\n";
    const std::string image = dir.File(name);
    fixtures::RunShell("E2FSPROGS_FAKE_TIME=1700000000 mke2fs -q -F -t ext2 -b 1024 -d '" + src +
                       "' " + image + " 2048 >/dev/null 2>&1");
    if (deleted)
        fixtures::RunShell("debugfs -w -R 'rm /old/letter.txt' " + image +
                           " >/dev/null 2>&1 && debugfs -w -R 'unlink /gone' " + image +
                           " >/dev/null 2>&1");
    return image;
}

// The names the picker's file list shows, once it has read its folder.
QStringList PickerNames(ImageFileDialog& picker) {
    auto* list = picker.findChild<QListView*>("listView");
    if (list == nullptr || list->model() == nullptr)
        return {};
    QStringList names;
    const QModelIndex root = list->rootIndex();
    for (int row = 0; row < list->model()->rowCount(root); ++row)
        names << list->model()->index(row, 0, root).data().toString();
    return names;
}

// The root's folders, in any order.
QSet<QString> RootNames(MainFrame& frame) {
    const QStringList names = Column(frame.Tree(), 0, frame.Tree().RootIndex());
    return QSet<QString>(names.begin(), names.end());
}

// The root's folder named `name`.
QModelIndex TopFolder(MainFrame& frame, const QString& name) {
    const QModelIndex root = frame.Tree().RootIndex();
    return frame.Tree().index(Column(frame.Tree(), 0, root).indexOf(name), 0, root);
}

} // namespace

class UserWalkTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void FromTheFirstStartToAReloadedRecovery();
    void TurboScanOnAVolumeWithNothingDeletedSaysSo();
};

void UserWalkTest::FromTheFirstStartToAReloadedRecovery() {
    QSettings("Tarnwell Linux", "Tarnwell Linux").clear(); // a user who never ran it
    fixtures::TempDir dir;
    const std::string image = UserImage(dir, "sdb-copy.img", true);
    std::ofstream(dir.File("notes.txt")) << "not an image\n";

    RecoverySession session;
    MainFrame frame(session);
    frame.Prompts().SetUnattended(true);
    frame.ShowWindow();
    QStringList opened;
    frame.Prompts().QueueDialog([&](QDialog& tip) { // the tip of the day
        opened << tip.metaObject()->className();
        return int(QDialog::Rejected);
    });
    QStringList pickerNames;
    QString pickerFilter;
    frame.Prompts().QueueDialog([&](QDialog& dialog) {
        opened << dialog.metaObject()->className();
        auto& wizard = dynamic_cast<WizardContainer&>(dialog);
        wizard.show();
        Shoot(wizard, "1-task-page");
        qobject_cast<TaskPage*>(wizard.currentPage())
            ->TaskButton(WizardTask::kRecoverImage)
            ->click();
        wizard.next();
        auto* page = qobject_cast<ImageFilePage*>(wizard.currentPage());
        if (page == nullptr)
            return int(QDialog::Rejected);
        // The picker as it opens the first time: pointed at the folder, nothing changed.
        frame.Prompts().QueueDialog([&](QDialog& asked) {
            auto& picker = dynamic_cast<ImageFileDialog&>(asked);
            picker.setDirectory(QString::fromStdString(dir.File("")));
            picker.show();
            const bool listed = QTest::qWaitFor([&] { return !PickerNames(picker).isEmpty(); });
            Q_UNUSED(listed); // what it listed is checked below
            pickerNames = PickerNames(picker);
            pickerFilter = picker.selectedNameFilter();
            Shoot(picker, "2-image-picker");
            // The image chosen as a user does: its name in the name field, then Open.
            picker.findChild<QLineEdit*>("fileNameEdit")->setText("sdb-copy.img");
            static_cast<QDialog&>(picker).accept();
            return picker.result();
        });
        page->ChooseImage();
        page->ModeButton(ProcessingMode::kAuto)->click();
        Shoot(wizard, "3-image-page");
        wizard.next();
        if (auto* volumes = qobject_cast<VolumePage*>(wizard.currentPage())) {
            volumes->List().setCurrentItem(volumes->List().topLevelItem(0));
            Shoot(wizard, "4-volume-page");
            wizard.button(QWizard::FinishButton)->click();
        }
        return wizard.isVisible() ? int(QDialog::Rejected) : wizard.result();
    });
    QVERIFY(StartUp(frame, session, {}).isEmpty());
    // First start: the tip, then the wizard; the picker shows the image but not the text file.
    QCOMPARE(opened, (QStringList{"twl::gui::TipOfTheDay", "twl::gui::WizardContainer"}));
    QCOMPARE(pickerFilter, ImageFileDialog::ImageFilter());
    QVERIFY2(pickerNames.contains("sdb-copy.img") && !pickerNames.contains("notes.txt"),
             qPrintable(pickerNames.join(", ")));

    // The tree, its root shown as "/", the list by name in the natural order.
    QTRY_VERIFY_WITH_TIMEOUT(!frame.Running(), 20000);
    QCOMPARE(frame.Tree().RootIndex().data().toString(), QString("/"));
    QCOMPARE(RootNames(frame), (QSet<QString>{"lost+found", "docs", "photos", "old"}));
    frame.findChild<QTreeView*>("folderTree")->setCurrentIndex(TopFolder(frame, "docs"));
    QCOMPARE(Column(frame.List(), 0), (QStringList{"Report1.txt", "report2.txt", "report10.txt"}));
    const QHeaderView* header = frame.findChild<QTableView*>("fileList")->horizontalHeader();
    QCOMPARE(header->sortIndicatorSection(), 0);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    QVERIFY(!frame.findChild<QWidget*>("emptyPaneHint")->isVisible());
    Shoot(frame, "5-main-window");

    // Turbo Scan: the letter back at its place, the lost folder in its container, and the
    // containers that would be empty left out; the count of entries includes the finds.
    const QString before = frame.StatusPane(0);
    frame.TurboScan();
    QTRY_VERIFY_WITH_TIMEOUT(!frame.Running(), 20000);
    QVERIFY(frame.Prompts().Shown().contains("Turbo Scan Completed"));
    QCOMPARE(RootNames(frame),
             (QSet<QString>{"lost+found", "docs", "photos", "old", "Lost Folders1"}));
    QVERIFY(frame.StatusPane(0).endsWith(" Entries Found"));
    QVERIFY(frame.StatusPane(0).split(' ').front().toInt() > before.split(' ').front().toInt());
    // The container the program made has no dates to show (not 1970).
    frame.ShowFolder(kRootAnchor);
    const int container = Column(frame.List(), 0).indexOf("Lost Folders1");
    QVERIFY(container >= 0);
    QCOMPARE(frame.List().index(container, 4).data().toString(), QString());
    QCOMPARE(frame.List().index(container, 5).data().toString(), QString());
    const QModelIndex old = TopFolder(frame, "old");
    frame.findChild<QTreeView*>("folderTree")->setCurrentIndex(old);
    QCOMPARE(Column(frame.List(), 0), QStringList{"letter.txt"});
    Shoot(frame, "6-after-turbo-scan");

    // Find: its first match chosen in the list and shown.
    frame.Prompts().QueueDialog([](QDialog& dialog) {
        dynamic_cast<FindDialog&>(dialog).Fill("holiday*", true, false);
        return int(QDialog::Accepted);
    });
    frame.Command(kCmdFind)->trigger();
    QVERIFY(frame.FindPosition() != kNoNode);
    auto* table = frame.findChild<QTableView*>("fileList");
    QCOMPARE(table->currentIndex().data().toString(), QString("holiday.jpg"));
    QVERIFY(table->viewport()->rect().intersects(table->visualRect(table->currentIndex())));
    Shoot(frame, "7-find");

    // Save Checked: photos and the letter marked; the progress window while it saves, then
    // the outcome in the status line and every byte in place.
    frame.Tree().setData(TopFolder(frame, "photos"), Qt::Checked, Qt::CheckStateRole);
    frame.Tree().setData(old, Qt::Checked, Qt::CheckStateRole);
    const std::string out = dir.File("saved");
    frame.Prompts().QueueDialog([&](QDialog& dialog) {
        dynamic_cast<SaveDialog&>(dialog).ChooseFolder(QString::fromStdString(out));
        dialog.accept();
        return dialog.result();
    });
    frame.Prompts().QueueDialog([](QDialog& dialog) {
        dynamic_cast<AfterSaveDialog&>(dialog).Choose(true, true);
        return int(QDialog::Accepted);
    });
    frame.Command(kCmdSaveChecked)->trigger();
    QVERIFY(frame.SaveWindow() != nullptr);
    QVERIFY(frame.SaveWindow()->isVisible());
    Shoot(*frame.SaveWindow(), "8-save-progress");
    QTRY_VERIFY_WITH_TIMEOUT(!frame.Running(), 20000);
    QTRY_VERIFY(frame.SaveWindow() == nullptr);
    QCOMPARE(frame.StatusPane(0), QString("Saving Files Completed"));
    QCOMPARE(fs::file_size(out + "/photos/holiday.jpg"), std::uintmax_t{300000});
    QCOMPARE(fixtures::ReadFileText(out + "/old/letter.txt"),
             std::string("Dear reader, this letter was deleted.\n"));
    QVERIFY(!fs::exists(out + "/docs"));

    // The scan information, saved and opened again: the finds and the marks are there and
    // Turbo Scan is not suggested again.
    const std::string saved = dir.File("walk.ds1");
    frame.Prompts().QueueFile(QString::fromStdString(saved));
    frame.SaveScanInformation();
    QTRY_VERIFY(!frame.Running());
    RecoverySession again;
    MainFrame reopened(again);
    reopened.Prompts().SetUnattended(true);
    reopened.resize(1000, 640);
    reopened.show();
    reopened.Prompts().QueueFile(QString::fromStdString(saved));
    reopened.OpenScanInformation();
    QTRY_VERIFY(!reopened.Running());
    QCOMPARE(RootNames(reopened), RootNames(frame));
    QCOMPARE(reopened.Tree().MarkState(reopened.Tree().NodeOf(TopFolder(reopened, "photos"))), 2);
    for (const QString& told : reopened.Prompts().Shown())
        QVERIFY2(!told.startsWith("Please use Turbo scan"), qPrintable(told));
    Shoot(reopened, "9-reloaded");
}

// Nothing deleted: Turbo Scan says so plainly and adds no empty folders, and the hint to run
// it does not come back.
void UserWalkTest::TurboScanOnAVolumeWithNothingDeletedSaysSo() {
    fixtures::TempDir dir;
    const std::string image = UserImage(dir, "clean.img", false);
    RecoverySession session;
    MainFrame frame(session);
    frame.Prompts().SetUnattended(true);
    SetRunWizardOnStartup(false);
    TakeFirstStart();
    QVERIFY(StartUp(frame, session, {CommandLine::Kind::kImage, QString::fromStdString(image), {}})
                .isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!frame.Running(), 20000);
    const QSet<QString> tree = RootNames(frame);
    frame.TurboScan();
    QTRY_VERIFY_WITH_TIMEOUT(!frame.Running(), 20000);
    QCOMPARE(frame.Prompts().Shown().back(), QString(kTurboScanFoundNothing));
    QCOMPARE(RootNames(frame), tree);
}

QTEST_MAIN(UserWalkTest)
#include "UserWalkTest.moc"
