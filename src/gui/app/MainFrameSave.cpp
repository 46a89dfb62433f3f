// Save Checked and Save All of the main frame: the destination asked for (a local folder that
// is not on the disk or image being read, or an FTP server), the files saved on the worker
// with progress and Stop, then the summary, the report and the restore scripts on request.

#include "app/MainFrame.h"
#include "dialogs/AfterSaveDialog.h"
#include "dialogs/SaveDialog.h"
#include "dialogs/SaveProgressDialog.h"
#include "ext2/MarkedTotals.h"
#include "ext2/VolumeReader.h"
#include "models/ShownSize.h"
#include "recover/FtpDestination.h"
#include "recover/LocalDestination.h"
#include "recover/SaveOperation.h"
#include "session/SaveRefusal.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <cstring>

namespace twl::gui {
namespace {

// "Saved 54 files (14.4 MB, 14,391,696 bytes) in 3 folders, 0 links; 0 partial, 0 failed".
QString SavedText(const SaveSummary& summary) {
    return QCoreApplication::translate("twl::gui::MainFrame",
                                       "Saved %1 files (%2, %3) in %4 folders, %5 links; %6 "
                                       "partial, %7 failed")
        .arg(summary.files + summary.partial)
        .arg(ShownSize(summary.bytes), ExactBytes(summary.bytes))
        .arg(summary.folders)
        .arg(summary.links)
        .arg(summary.partial)
        .arg(summary.failed);
}

} // namespace

// Asks where to save. A local folder is opened here; an FTP server is only named, for the
// worker to connect to (a server that does not answer must not hold up the window).
bool MainFrame::ChooseSaveDestination(std::optional<FtpSettings>& ftp) {
    SaveDialog dialog(m_prompter, this);
    if (m_prompter.RunDialog(dialog) != QDialog::Accepted)
        return false;
    ftp = dialog.Ftp();
    if (ftp)
        return true;
    const std::string folder = QFile::encodeName(dialog.Folder()).toStdString();
    // Nothing is written into the disk or image being recovered from.
    if (const std::string refusal = RefuseSaveFolder(m_session, folder); !refusal.empty()) {
        m_prompter.Tell(QMessageBox::Critical, Caption(), QString::fromStdString(refusal));
        return false;
    }
    Status status;
    m_saveTo = LocalDestination::Open(folder, status);
    if (m_saveTo == nullptr) {
        m_prompter.Tell(QMessageBox::Critical, Caption(), QString::fromStdString(Describe(status)));
        return false;
    }
    SaveDialog::RememberFolder(dialog.Folder());
    return true;
}

void MainFrame::SaveFiles(bool checkedOnly) {
    if (m_running || m_worker != nullptr || m_treeModel.rowCount() == 0 ||
        m_session.Volume() == nullptr)
        return;
    if (checkedOnly) {
        const TreeCounters marked = MarkedTotals(m_session.Catalogue());
        if (marked.files + marked.folders == 0) {
            m_prompter.Tell(QMessageBox::Information, Caption(),
                            tr("Nothing is marked: tick the files and folders to save first."));
            return;
        }
    }
    if (!SourceStillMatches())
        return;
    std::optional<FtpSettings> ftp;
    if (!ChooseSaveDestination(ftp))
        return;
    m_saveWindow = new SaveProgressDialog(this);
    connect(m_saveWindow, &SaveProgressDialog::stopAsked, this, &MainFrame::Stop);
    if (ftp) {
        const QString connecting =
            tr("Connecting to %1:%2 (given up after %3 s without an answer)...")
                .arg(QString::fromStdString(ftp->host))
                .arg(ftp->port)
                .arg(ftp->connectTimeoutSeconds);
        SetPane(0, connecting);
        m_saveWindow->ShowStatus(connecting);
    }
    m_saveWindow->show();
    m_saved = std::make_unique<SaveSummary>();
    m_saveFailure.clear();
    SaveOptions options;
    options.checkedOnly = checkedOnly;
    options.keepScripts = true;
    // The panes take no marks meanwhile: the save reads them.
    StartScanInfoWorker(
        [this, options, ftp] {
            if (ftp)
                m_saveTo = ConnectFtp(*ftp, m_saveFailure);
            if (m_saveTo != nullptr) {
                VolumeReader reader(m_session.Source(), *m_session.Volume());
                *m_saved = SaveCatalogue(reader, m_session.Catalogue(), *m_saveTo, options,
                                         m_session.Stop(), m_events);
            }
            QMetaObject::invokeMethod(this, &MainFrame::OnSaveDone, Qt::QueuedConnection);
        },
        "Saving Files");
}

// On the worker: the connection to the server, or nothing and why.
std::unique_ptr<SaveDestination> MainFrame::ConnectFtp(const FtpSettings& ftp,
                                                       std::string& failure) {
    Status status;
    std::string detail;
    std::unique_ptr<SaveDestination> destination = FtpDestination::Open(ftp, status, detail);
    if (destination == nullptr)
        failure = Describe(status) + (detail.empty() ? "" : ": ") + detail;
    return destination;
}

void MainFrame::OnSaveDone() {
    EndScanInfoWorker();
    delete m_saveWindow;
    m_saveWindow = nullptr;
    if (m_saveTo == nullptr) {
        m_saved.reset();
        SetPane(0, QString());
        m_prompter.Tell(QMessageBox::Critical, Caption(), QString::fromStdString(m_saveFailure));
        return;
    }
    const SaveSummary summary = std::move(*m_saved);
    m_saved.reset();
    SetPane(0, summary.destinationFull ? tr("Saving Files Stopped: the destination is full")
               : summary.stopped       ? tr("Saving Files Stopped")
                                       : tr("Saving Files Completed"));
    QString text = SavedText(summary);
    if (summary.destinationFull)
        text += "\n" + tr("The destination is full; the save stopped. What was written stays.");
    else if (summary.stopped)
        text += "\n" + tr("The save was stopped. What was written stays.");
    if (!summary.reportName.empty())
        text += "\n" + tr("The report %1 beside the saved files lists every item not saved whole.")
                           .arg(QString::fromStdString(summary.reportName));
    AfterSaveDialog after(text, this);
    if (m_prompter.RunDialog(after) == QDialog::Accepted) {
        QStringList written;
        if (after.PermissionScript())
            written << WriteScript(kPermissionScript, summary.permissionScript);
        if (after.OwnershipScript())
            written << WriteScript(kOwnershipScript, summary.ownershipScript);
        if (!written.isEmpty())
            m_prompter.Tell(QMessageBox::Information, Caption(), written.join('\n'));
    }
    m_saveTo.reset();
}

// Writes a restore script beside the saved files; says under which name, or why not.
QString MainFrame::WriteScript(const char* name, const std::string& text) {
    const MadeItem made = m_saveTo->WriteTextFile(name, text, true);
    if (made.error != 0)
        return tr("The script %1 could not be written: %2")
            .arg(name, QString::fromStdString(made.detail.empty() ? std::strerror(made.error)
                                                                  : made.detail));
    return tr("The script %1 was written beside the saved files.")
        .arg(QString::fromStdString(made.name));
}

} // namespace twl::gui
