// Save Checked and Save All in the main window: the destination asked for in the save dialog
// (a local folder, or an FTP server through the connection dialog), the files saved on the
// worker and compared byte for byte, the restore scripts written when asked after the save,
// and a destination on the image being read refused before anything is written.

#include "FrameFixtures.h"
#include "dialogs/AfterSaveDialog.h"
#include "dialogs/FtpDialog.h"
#include "dialogs/SaveDialog.h"
#include "dialogs/SaveProgressDialog.h"
#include "fixtures/FtpServer.h"
#include "recover/SaveOperation.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QtTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace twl;
using namespace twl::gui;
using namespace twl::gui::testing;

namespace {

namespace fs = std::filesystem;

// A frame over a bare volume made of `src` (docs/a.txt, docs/big.bin, top.txt), tree built.
struct SaveFrame {
    fixtures::TempDir dir;
    std::string src = dir.File("src");
    RecoverySession session;
    std::unique_ptr<MainFrame> frame;
    explicit SaveFrame(const std::string& debugfs = {}) {
        fs::create_directories(src + "/docs");
        std::ofstream(src + "/docs/a.txt") << "alpha\n";
        std::ofstream(src + "/top.txt") << "top\n";
        std::string big(150000, '\0');
        for (std::size_t i = 0; i < big.size(); ++i)
            big[i] = static_cast<char>(i % 251);
        std::ofstream(src + "/docs/big.bin", std::ios::binary) << big;
        OpenBareVolume(session, dir, src, debugfs);
        frame = std::make_unique<MainFrame>(session);
        frame->Prompts().SetUnattended(true);
        frame->StartTreeCreation();
        QTRY_VERIFY(!frame->Running());
    }
    // Saves through the dialogs: `choose` picks the destination (`connect` answers the FTP
    // connection dialog when it opens it); the scripts are asked for.
    void Save(bool checkedOnly, const std::function<void(SaveDialog&)>& choose,
              const std::function<int(QDialog&)>& connect = {}) {
        frame->Prompts().QueueDialog([choose](QDialog& dialog) {
            choose(dynamic_cast<SaveDialog&>(dialog));
            dialog.accept();
            return dialog.result();
        });
        if (connect)
            frame->Prompts().QueueDialog(connect);
        frame->Prompts().QueueDialog([](QDialog& dialog) {
            dynamic_cast<AfterSaveDialog&>(dialog).Choose(true, true);
            return int(QDialog::Accepted);
        });
        frame->Command(checkedOnly ? kCmdSaveChecked : kCmdSaveAll)->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!frame->Running(), 20000);
        QCoreApplication::processEvents(); // the end of the save is taken in
    }
};

bool SameFile(const std::string& a, const std::string& b) {
    return fs::exists(b) && fixtures::ReadFileBytes(a) == fixtures::ReadFileBytes(b);
}

} // namespace

class SaveTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void SaveAllToALocalFolderKeepsEveryByteAndWritesTheScripts();
    void SaveCheckedSavesTheMarkedOnly();
    void AFolderOnTheSourceIsRefusedBeforeAnythingIsWritten();
    void SaveAllToAnFtpServer();
    void AServerThatDoesNotAnswerLeavesTheWindowFree();
    void AnInterruptedSaveIsLoggedAsTheSave();
    void OkWithNothingChosenSaysWhatIsMissing();
    void ADeletedFileFoundByTurboScanIsSavedWithItsData();
    void TheSaveShowsItsProgressInAWindowThatStopsIt();
};

void SaveTest::SaveAllToALocalFolderKeepsEveryByteAndWritesTheScripts() {
    // The volume holds a script of its own named like the program's.
    fixtures::TempDir extra;
    std::ofstream(extra.File("own.sh")) << "echo the volume's own\n";
    SaveFrame save("write " + extra.File("own.sh") + " " + kOwnershipScript + "\n");
    const std::string out = save.dir.File("out");
    save.Save(false, [&](SaveDialog& dialog) { dialog.ChooseFolder(QString::fromStdString(out)); });
    for (const char* file : {"docs/a.txt", "docs/big.bin", "top.txt"})
        QVERIFY2(SameFile(save.src + "/" + file, out + "/" + file), file);
    QVERIFY(fs::exists(out + "/" + kPermissionScript));
    QVERIFY(SameFile(extra.File("own.sh"), out + "/restore-ownership (2).sh"));
    QCOMPARE(fixtures::ReadFileText(out + "/" + kOwnershipScript).rfind("#!/bin/sh", 0), 0u);
    QVERIFY(save.frame->Prompts().Shown().back().contains(
        "The script restore-ownership.sh was written beside the saved files."));
    const std::vector<ProcessLogEntry> rows = save.frame->Log().Rows();
    QVERIFY(std::any_of(rows.begin(), rows.end(), [](const ProcessLogEntry& row) {
        return row.processName == "Saving Files Completed";
    }));
    QVERIFY(SaveDialog::RecentFolders().contains(QString::fromStdString(out)));
}

void SaveTest::SaveCheckedSavesTheMarkedOnly() {
    SaveFrame save;
    save.frame->Command(kCmdSaveChecked)->trigger(); // nothing marked yet
    QVERIFY(save.frame->Prompts().Shown().back().startsWith("Nothing is marked"));
    // Mark docs in the folder tree.
    const QModelIndex root = save.frame->Tree().RootIndex();
    const int docs = Column(save.frame->Tree(), 0, root).indexOf("docs");
    QVERIFY(docs >= 0);
    save.frame->Tree().setData(save.frame->Tree().index(docs, 0, root), Qt::Checked,
                               Qt::CheckStateRole);
    const std::string out = save.dir.File("marked");
    save.Save(true, [&](SaveDialog& dialog) { dialog.ChooseFolder(QString::fromStdString(out)); });
    QVERIFY(SameFile(save.src + "/docs/a.txt", out + "/docs/a.txt"));
    QVERIFY(SameFile(save.src + "/docs/big.bin", out + "/docs/big.bin"));
    QVERIFY(!fs::exists(out + "/top.txt"));
}

void SaveTest::AFolderOnTheSourceIsRefusedBeforeAnythingIsWritten() {
    SaveFrame save;
    const std::string image = save.dir.File("bare.img");
    const std::vector<std::uint8_t> before = fixtures::ReadFileBytes(image);
    save.frame->Prompts().QueueDialog([&](QDialog& dialog) {
        dynamic_cast<SaveDialog&>(dialog).ChooseFolder(QString::fromStdString(image));
        return int(QDialog::Accepted);
    });
    save.frame->Command(kCmdSaveAll)->trigger();
    QVERIFY(save.frame->Prompts().Shown().back().startsWith(
        "will not save into the image being recovered from"));
    QVERIFY(!save.frame->Running());
    QVERIFY(fixtures::ReadFileBytes(image) == before);
}

void SaveTest::SaveAllToAnFtpServer() {
    SaveFrame save;
    const std::string served = save.dir.File("served");
    fs::create_directories(served);
    fixtures::FtpServer server(served);
    if (!server.Running())
        QFAIL("python3-pyftpdlib did not start");
    FtpSettings ftp;
    ftp.host = "127.0.0.1";
    ftp.port = static_cast<unsigned>(server.Port());
    ftp.user = "saver";
    ftp.password = "secret";
    ftp.folder = "up";
    ftp.retries = 1;
    ftp.retryDelaySeconds = 0;
    // Through the connection dialog, as the user fills it in.
    save.Save(
        false, [](SaveDialog& dialog) { dialog.Connect(); },
        [&ftp](QDialog& connect) {
            dynamic_cast<FtpDialog&>(connect).Fill(ftp);
            connect.accept();
            return connect.result();
        });
    for (const char* file : {"docs/a.txt", "docs/big.bin", "top.txt"})
        QVERIFY2(SameFile(save.src + "/" + file, served + "/up/" + file), file);
}

void SaveTest::AServerThatDoesNotAnswerLeavesTheWindowFree() {
    SaveFrame save;
    // A port that takes connections and never greets: the client waits for its timeout.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QVERIFY(::bind(silent, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::listen(silent, 4) == 0 &&
            ::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length) == 0);
    FtpSettings ftp;
    ftp.host = "127.0.0.1";
    ftp.port = ntohs(address.sin_port);
    ftp.connectTimeoutSeconds = 2;
    save.frame->Prompts().QueueDialog([&ftp](QDialog& dialog) {
        dynamic_cast<SaveDialog&>(dialog).ChooseFtp(ftp);
        dialog.accept();
        return dialog.result();
    });
    const qsizetype told = save.frame->Prompts().Shown().size();
    save.frame->Command(kCmdSaveAll)->trigger();
    // The window got its command back while the connection was still being tried.
    QVERIFY(save.frame->Running());
    QCOMPARE(save.frame->Prompts().Shown().size(), told);
    QTRY_VERIFY_WITH_TIMEOUT(!save.frame->Running(), 20000);
    QTRY_COMPARE(save.frame->Prompts().Shown().size(), told + 1);
    QVERIFY2(save.frame->Prompts().Shown().back().startsWith("cannot open ftp://127.0.0.1"),
             qPrintable(save.frame->Prompts().Shown().back()));
    ::close(silent);
}

void SaveTest::OkWithNothingChosenSaysWhatIsMissing() {
    Prompter prompter(nullptr);
    prompter.SetUnattended(true);
    SaveDialog dialog(prompter);
    dialog.ChooseFolder(QString());
    dialog.accept();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(prompter.Shown().back(),
             QString("Choose the folder to save the files into (Browse...)."));
}

void SaveTest::AnInterruptedSaveIsLoggedAsTheSave() {
    SaveFrame save;
    const std::string out = save.dir.File("out");
    save.frame->Prompts().QueueDialog([&out](QDialog& dialog) {
        dynamic_cast<SaveDialog&>(dialog).ChooseFolder(QString::fromStdString(out));
        dialog.accept();
        return dialog.result();
    });
    save.frame->Command(kCmdSaveAll)->trigger();
    save.frame->Prompts().QueueAnswer(QMessageBox::No); // asked to stop, it goes on
    save.frame->Stop();
    QTRY_VERIFY_WITH_TIMEOUT(!save.frame->Running(), 20000);
    const std::vector<ProcessLogEntry> rows = save.frame->Log().Rows();
    const auto paused = std::find_if(rows.begin(), rows.end(), [](const ProcessLogEntry& row) {
        return row.description == "User Intervention - Process Paused";
    });
    QVERIFY(paused != rows.end());
    QCOMPARE(paused->processName, std::string("Saving Files Interrupted"));
    QVERIFY(SameFile(save.src + "/docs/big.bin", out + "/docs/big.bin"));
}

void SaveTest::ADeletedFileFoundByTurboScanIsSavedWithItsData() {
    SaveFrame save("rm docs/big.bin\n"); // deleted the old way: its block map stays
    save.frame->TurboScan();
    QTRY_VERIFY_WITH_TIMEOUT(!save.frame->Running(), 20000);
    const std::string out = save.dir.File("turbo");
    save.Save(false, [&](SaveDialog& dialog) { dialog.ChooseFolder(QString::fromStdString(out)); });
    // Its folder's records still held its name: saved at its old place, with every byte.
    QVERIFY(SameFile(save.src + "/docs/big.bin", out + "/docs/big.bin"));
    // Deleted Files held nothing else, so there is no empty folder for it.
    QVERIFY(!fs::exists(out + "/Deleted Files1"));
}

void SaveTest::TheSaveShowsItsProgressInAWindowThatStopsIt() {
    SaveFrame save;
    const std::string out = save.dir.File("out");
    save.frame->Prompts().QueueDialog([&out](QDialog& dialog) {
        dynamic_cast<SaveDialog&>(dialog).ChooseFolder(QString::fromStdString(out));
        dialog.accept();
        return dialog.result();
    });
    QStringList summary; // what the window after the save says
    save.frame->Prompts().QueueDialog([&summary](QDialog& after) {
        for (const QLabel* label : after.findChildren<QLabel*>())
            summary << label->text();
        return int(QDialog::Rejected);
    });
    save.frame->Command(kCmdSaveAll)->trigger();
    SaveProgressDialog* window = save.frame->SaveWindow();
    QVERIFY(window != nullptr && window->isVisible());
    // Its Stop holds the save while the user is asked, as the frame's Stop does.
    save.frame->Prompts().QueueAnswer(QMessageBox::No);
    window->StopButton().click();
    QCOMPARE(save.frame->Prompts().Shown().back(), QString("Do you want to stop the process?"));
    const std::vector<ProcessLogEntry> rows = save.frame->Log().Rows();
    QVERIFY(std::any_of(rows.begin(), rows.end(), [](const ProcessLogEntry& row) {
        return row.processName == "Saving Files Interrupted" &&
               row.description == "User Intervention - Process Resumed";
    }));
    // What it shows of a save part done, 4.1 MB in 4 s.
    SaveProgressInfo progress;
    progress.filesDone = 12;
    progress.filesTotal = 54;
    progress.bytesDone = 4100000;
    progress.bytesTotal = 14391696;
    progress.path = "/home/bob";
    for (int i = 0; i < 12; ++i)
        progress.path += "/a folder with a long name " + std::to_string(i);
    progress.path += "/the file.txt";
    window->ShowProgress(progress, 4.0);
    window->layout()->activate();
    const ProgressPanel& panel = window->Panel();
    QCOMPARE(panel.StatusText(), QString("12 of 54 files saved"));
    QCOMPARE(panel.PercentText(), QString("28%"));
    QCOMPARE(panel.AmountText(), QString("4.1 MB of 14.4 MB"));
    QCOMPARE(panel.AmountLabel().toolTip(), QString("4,100,000 bytes of 14,391,696 bytes"));
    QCOMPARE(panel.RateText(), QString("Rate: 1.0 MB/s, time left 0:00:10"));
    // The file's path is cut in the middle to the window's width, and whole in its tooltip.
    const ElidedLabel& item = panel.ItemLabel();
    QCOMPARE(item.toolTip(), QString::fromStdString(progress.path));
    QVERIFY2(item.text().startsWith("/home/bob/") && item.text().endsWith("the file.txt") &&
                 item.text().contains(QChar(0x2026)),
             qPrintable(item.text()));
    QVERIFY(item.fontMetrics().horizontalAdvance(item.text()) <= item.width());
    QVERIFY(window->grab().save(QString(TWL_SCREENSHOT_DIR) + "/save-window.png"));
    // The window goes with the save, and the status line says how it ended.
    QTRY_VERIFY_WITH_TIMEOUT(save.frame->SaveWindow() == nullptr, 20000);
    QCOMPARE(save.frame->StatusPane(0), QString("Saving Files Completed"));
    QVERIFY2(summary.join('\n').contains("Saved 3 files (150.0 kB, 150,010 bytes) in "),
             qPrintable(summary.join('\n')));
    QVERIFY(SameFile(save.src + "/docs/big.bin", out + "/docs/big.bin"));
}

QTEST_MAIN(SaveTest)
#include "SaveTest.moc"
