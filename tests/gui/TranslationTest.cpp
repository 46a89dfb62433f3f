// The program's windows show their texts through the translation the build's template
// leads to: every text of the template is translated as "[text]", the result is compiled
// with lrelease and installed as the program installs a user's translation, and texts of
// each kind must come out marked. A text whose context in the template is not the one it is
// looked up in at run time (a namespace lost, a table shown under another context) stays
// English and fails here.

#include "app/FindDialog.h"
#include "app/MainFrame.h"
#include "app/TipOfTheDay.h"
#include "fixtures/TempDir.h"
#include "wizard/TaskPage.h"
#include "wizard/WizardContainer.h"

#include <QAction>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTranslator>
#include <QtTest>

using namespace twl;
using namespace twl::gui;

namespace {

// The template with every source translated as "[source]".
QByteArray MarkedTranslations(QByteArray templateText) {
    QString text = QString::fromUtf8(templateText);
    text.replace(
        QRegularExpression(
            R"re(<source>(.*?)</source>(\s*)<translation type="unfinished"></translation>)re",
            QRegularExpression::DotMatchesEverythingOption),
        R"(<source>\1</source>\2<translation>[\1]</translation>)");
    text.replace("<TS version=\"2.1\">", "<TS version=\"2.1\" language=\"de\">");
    return text.toUtf8();
}

} // namespace

class TranslationTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void TextsOfEveryKindAreShownTranslated();

private:
    fixtures::TempDir m_dir;
    QTranslator m_translator;
};

void TranslationTest::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    QFile source(TWL_TRANSLATION_TEMPLATE);
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QString ts = QString::fromStdString(m_dir.File("marked.ts"));
    const QString qm = QString::fromStdString(m_dir.File("tarnwell-linux_de.qm"));
    QFile marked(ts);
    QVERIFY(marked.open(QIODevice::WriteOnly));
    marked.write(MarkedTranslations(source.readAll()));
    marked.close();
    QProcess lrelease;
    lrelease.start(TWL_LRELEASE, {"-silent", ts, "-qm", qm});
    QVERIFY(lrelease.waitForFinished(30000));
    QCOMPARE(lrelease.exitCode(), 0);
    // As the program loads a user's translation.
    QVERIFY(m_translator.load(QLocale(QLocale::German), "tarnwell-linux", "_",
                              QString::fromStdString(m_dir.File(""))));
    QVERIFY(QCoreApplication::installTranslator(&m_translator));
}

void TranslationTest::TextsOfEveryKindAreShownTranslated() {
    RecoverySession session;
    MainFrame frame(session);
    Prompter prompter(nullptr);
    prompter.SetUnattended(true);
    WizardContainer wizard("w", session, prompter);
    wizard.show();
    auto* tasks = qobject_cast<TaskPage*>(wizard.currentPage());
    QVERIFY(tasks != nullptr);
    FindDialog find;
    const QList<QLabel*> findLabels = find.findChildren<QLabel*>();
    QVERIFY(!findLabels.isEmpty());
    const QStringList tips = LoadTips();
    QVERIFY(!tips.isEmpty());
    QFile tipsFile(":/tips/tips.txt");
    QVERIFY(tipsFile.open(QIODevice::ReadOnly));
    const QString firstTip = QString::fromUtf8(tipsFile.readLine()).trimmed();

    const std::pair<const char*, std::pair<QString, QString>> cases[] = {
        {"a menu", {frame.menuBar()->actions().at(0)->text(), "[&File]"}},
        {"a command", {frame.Command(kCmdSaveAll)->text(), "[Save All]"}},
        {"a command's status tip, from the table",
         {frame.Command(kCmdWizard)->statusTip(), "[Starts the recovery wizard]"}},
        {"the window's title", {frame.windowTitle(), "[Tarnwell Linux Data Recovery ver 1.1.0]"}},
        {"a list header",
         {frame.List().headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(),
          "[Inode number]"}},
        {"the log's header", {frame.Log().headerItem()->text(0), "[Process Name]"}},
        {"a status pane, with a size in it",
         {frame.StatusPane(1), "[[0 bytes] in 0 Files in 0 Folders]"}},
        {"a message box's caption", {Caption(), "[Tarnwell Linux]"}},
        {"a wizard page's title", {tasks->title(), "[Welcome to the Tarnwell Linux Wizard]"}},
        {"a task button, from the table",
         {tasks->TaskButton(WizardTask::kClone)->text(), "        [&Clone disk]"}},
        {"a side panel's paragraph", {tasks->Description().front(), "[Please select a task."}},
        {"a dialog's label", {findLabels.front()->text(), "[&Find What]"}},
        {"a tip", {tips.front(), "[" + firstTip + "]"}},
    };
    for (const auto& [what, texts] : cases) {
        if (texts.first != texts.second)
            QFAIL(
                qPrintable(QString("%1: \"%2\", not \"%3\"").arg(what, texts.first, texts.second)));
    }
}

QTEST_MAIN(TranslationTest)
#include "TranslationTest.moc"
