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
#include <QLabel>
#include <QSettings>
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

QTEST_MAIN(StartupTest)
#include "StartupTest.moc"
