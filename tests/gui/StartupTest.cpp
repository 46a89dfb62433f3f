// Starting the program: one copy per user (a crashed copy does not block the next), the tip of
// the day shipped with the program and its setting kept in the settings store, the wizard on
// the first start and when asked for, the empty panes' hint, and the About box.

#include "FrameFixtures.h"
#include "app/AboutBox.h"
#include "app/ListPane.h"
#include "app/ProgramSettings.h"
#include "app/SingleInstance.h"
#include "app/TipOfTheDay.h"
#include "fixtures/TempDir.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QTableView>
#include <QtTest>
#include <sys/wait.h>
#include <unistd.h>

using namespace twl;
using namespace twl::gui;
using namespace twl::gui::testing;

class StartupTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void OnlyOneCopyRunsAndACrashedOneDoesNotBlock();
    void TipsShipWithTheProgramAndTheirSettingIsStored();
    void TheWizardOpensOnTheFirstStartAndLaterWhenAsked();
    void TheEmptyPanesSayHowToBeginUntilATreeIsShown();
    void TheAboutBoxShowsItsWholeTextAndClosesOnAClick();
    void TheWindowFitsTheScreenAtFirstAndComesBackAsItWasLeft();
};

void StartupTest::OnlyOneCopyRunsAndACrashedOneDoesNotBlock() {
    fixtures::TempDir dir;
    const QString path = QString::fromStdString(dir.File("instance.lock"));
    {
        SingleInstance first(path);
        QCOMPARE(first.Take(), SingleInstance::Outcome::kTaken);
        SingleInstance second(path);
        QCOMPARE(second.Take(), SingleInstance::Outcome::kHeldElsewhere);
    }
    SingleInstance afterwards(path);
    QCOMPARE(afterwards.Take(), SingleInstance::Outcome::kTaken);

    // A copy that ends without letting go (as a crash does) leaves its lock file behind.
    const QString crashed = QString::fromStdString(dir.File("crashed.lock"));
    const pid_t child = ::fork();
    if (child == 0) {
        SingleInstance dying(crashed);
        ::_exit(dying.Take() == SingleInstance::Outcome::kTaken ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QVERIFY(QFile::exists(crashed));
    SingleInstance next(crashed);
    QCOMPARE(next.Take(), SingleInstance::Outcome::kTaken);

    // A folder where the lock should go is a failure, not "already running".
    SingleInstance nowhere(QString::fromStdString(dir.File("missing/folder/x.lock")));
    QCOMPARE(nowhere.Take(), SingleInstance::Outcome::kFailed);
}

void StartupTest::TipsShipWithTheProgramAndTheirSettingIsStored() {
    const QStringList tips = LoadTips();
    QVERIFY(tips.size() >= 10);
    SetShowTipsAtStartup(true);
    TipOfTheDay dialog;
    const QString first = dialog.Tip();
    QVERIFY(tips.contains(first));
    QSet<QString> seen;
    for (int i = 0; i < tips.size(); ++i) {
        seen.insert(dialog.Tip());
        dialog.NextTip();
    }
    QCOMPARE(seen.size(), tips.size()); // every tip once, then round again
    QCOMPARE(dialog.Tip(), first);
    QVERIFY(dialog.ShowAtStartup().isChecked());
    dialog.ShowAtStartup().click();
    QVERIFY(!ShowTipsAtStartup());
    dialog.ShowAtStartup().click();
    QVERIFY(ShowTipsAtStartup());
    // Nothing is written beside the program.
    QVERIFY(!QFile::exists(QCoreApplication::applicationDirPath() + "/tips.txt"));
}

void StartupTest::TheWizardOpensOnTheFirstStartAndLaterWhenAsked() {
    const QStringList tipAndWizard{"twl::gui::TipOfTheDay", "twl::gui::WizardContainer"};
    QSettings("Tarnwell Linux", "Tarnwell Linux").clear(); // nothing saved yet
    {
        StartedFrame first;
        first.Start({});
        QCOMPARE(first.dialogs, tipAndWizard);
    }
    {
        StartedFrame later; // the wizard was closed with "Run wizard on startup" off
        later.Start({});
        QCOMPARE(later.dialogs, QStringList{"twl::gui::TipOfTheDay"});
    }
    SetRunWizardOnStartup(true);
    {
        StartedFrame asked;
        asked.Start({});
        QCOMPARE(asked.dialogs, tipAndWizard);
        QVERIFY(asked.failure.isEmpty());
    }
    SetRunWizardOnStartup(false);
}

void StartupTest::TheEmptyPanesSayHowToBeginUntilATreeIsShown() {
    SetRunWizardOnStartup(true); // an image that opens leaves the wizard out
    StartedFrame started;
    QCOMPARE(started.frame.Command(kCmdWizard)->shortcut(), QKeySequence("Ctrl+W"));
    const auto* hint = qobject_cast<QLabel*>(started.EmptyHint());
    QVERIFY(hint != nullptr);
    QCOMPARE(hint->text(), QString("Start the recovery wizard (Ctrl+W) or open a disk image"));
    QVERIFY(hint->isVisible());
    const DemoDisk disk;
    started.Start({CommandLine::Kind::kImage, QString::fromStdString(disk.image), {}});
    QTRY_VERIFY(!started.frame.Running());
    QVERIFY(started.frame.Tree().rowCount() > 0);
    QVERIFY(!hint->isVisible());
    QVERIFY(started.frame.findChild<ListPane*>()->isVisible());
    QVERIFY(started.dialogs.isEmpty());
    SetRunWizardOnStartup(false);
}

void StartupTest::TheAboutBoxShowsItsWholeTextAndClosesOnAClick() {
    AboutBox about;
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    // The text wraps inside the box and is given the height its wrapped lines need.
    const QLabel* text = nullptr;
    for (const QLabel* label : about.findChildren<QLabel*>())
        if (label->text() == kAboutText)
            text = label;
    QVERIFY(text != nullptr);
    QVERIFY(QString(kAboutText).contains("ext2, ext3 and ext4"));
    QVERIFY(text->wordWrap());
    QVERIFY(text->mapTo(&about, QPoint(text->width(), 0)).x() <= about.width());
    QVERIFY(text->height() >= text->heightForWidth(text->width()));
    QTest::mouseClick(&about, Qt::RightButton);
    QVERIFY(about.isVisible());
    QTest::mouseClick(&about, Qt::LeftButton, {}, QPoint(20, 20));
    QVERIFY(!about.isVisible());
    QCOMPARE(about.result(), int(QDialog::Accepted));
}

// With nothing kept the window opens maximised, and un-maximised it fits its screen (not
// Qt's small default). What the user made of it (size, place, the split between tree and
// list, the list's column widths and its order) comes back on the next start.
void StartupTest::TheWindowFitsTheScreenAtFirstAndComesBackAsItWasLeft() {
    QSettings("Tarnwell Linux", "Tarnwell Linux").clear();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect left(screen.topLeft() + QPoint(40, 30), QSize(900, 600));
    {
        RecoverySession session;
        MainFrame frame(session);
        frame.Prompts().SetUnattended(true);
        frame.ShowWindow();
        QTRY_VERIFY(frame.isMaximized());
        QVERIFY(frame.normalGeometry().width() >= screen.width() * 3 / 4);
        QVERIFY(frame.normalGeometry().height() >= screen.height() * 3 / 4);
        QVERIFY(screen.contains(frame.normalGeometry()));
        frame.showNormal();
        frame.setGeometry(left);
        frame.findChild<QSplitter*>("panes")->setSizes({321, 579});
        auto* table = frame.findChild<QTableView*>("fileList");
        table->setColumnWidth(2, 133);
        frame.List().SortByClick(1);                   // size, ascending
        frame.List().SortByClick(1);                   // and descending
        frame.Prompts().QueueAnswer(QMessageBox::Yes); // "Do you want to exit?"
        QVERIFY(frame.close());
    }
    RecoverySession session;
    MainFrame frame(session);
    frame.ShowWindow();
    QVERIFY(!frame.isMaximized());
    QTRY_COMPARE(frame.geometry(), left);
    QCOMPARE(frame.findChild<QSplitter*>("panes")->sizes().at(0), 321); // the list takes the rest
    auto* table = frame.findChild<QTableView*>("fileList");
    QCOMPARE(table->columnWidth(2), 133);
    QCOMPARE(frame.List().SortColumn(), 1);
    QCOMPARE(frame.List().SortOrder(), Qt::DescendingOrder);
    QCOMPARE(table->horizontalHeader()->sortIndicatorSection(), 1);
}

QTEST_MAIN(StartupTest)
#include "StartupTest.moc"
