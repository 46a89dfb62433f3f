/*
 * Asks where recovered files go: either a local folder, typed or browsed and offered from a
 * recent-folders list in the settings store, or an FTP server set up through FtpDialog. The radio
 * buttons decide which of Folder and Ftp reports a value. ShowChoice enables only the controls of
 * the checked side and refreshes the server text. accept keeps the dialog open until the checked
 * side has a folder or a server.
 */
#include "dialogs/SaveDialog.h"

#include "app/ProgramSettings.h"
#include "app/ProgramTexts.h"
#include "app/Prompter.h"
#include "dialogs/FtpDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QVBoxLayout>

namespace twl::gui {
namespace {

constexpr char kRecent[] = "Save/RecentFolders";
// The list keeps at most this many entries, newest first.
constexpr int kRecentCount = 10;

QString ServerText(const FtpSettings& ftp) {
    return QString("ftp://%1%2:%3/%4")
        .arg(ftp.user.empty() ? QString() : QString::fromStdString(ftp.user) + "@")
        .arg(QString::fromStdString(ftp.host))
        .arg(ftp.port)
        .arg(QString::fromStdString(ftp.folder));
}

} // namespace

QStringList SaveDialog::RecentFolders() {
    return QSettings(kSettingsStore, kSettingsStore).value(kRecent).toStringList();
}

void SaveDialog::RememberFolder(const QString& folder) {
    QStringList recent = RecentFolders();
    // Removing and then prepending moves a known folder to the front without duplicating it. For
    // example, remembering A in [B, A, C] gives [A, B, C].
    recent.removeAll(folder);
    recent.prepend(folder);
    // Drops the oldest entries past the limit.
    while (recent.size() > kRecentCount)
        recent.removeLast();
    QSettings(kSettingsStore, kSettingsStore).setValue(kRecent, recent);
}

SaveDialog::SaveDialog(Prompter& prompter, QWidget* parent)
    : QDialog(parent), m_prompter(prompter) {
    setWindowTitle(Caption());
    m_local = new QRadioButton(tr("&Save data to a local disk"));
    m_remote = new QRadioButton(tr("Save &data to FTP server"));
    m_local->setChecked(true);
    m_folders = new QComboBox;
    m_folders->setEditable(true);
    m_folders->addItems(RecentFolders());
    m_folders->setMinimumWidth(320);
    m_browse = new QPushButton(tr("&Browse..."));
    m_connect = new QPushButton(tr("C&onnect..."));
    m_server = new QLabel;
    m_server->setTextFormat(Qt::PlainText);
    connect(m_browse, &QPushButton::clicked, this, &SaveDialog::Browse);
    connect(m_connect, &QPushButton::clicked, this, &SaveDialog::Connect);
    // Toggling m_local fires for both directions of the exclusive pair, so this one connection
    // covers either choice.
    connect(m_local, &QRadioButton::toggled, this, &SaveDialog::ShowChoice);
    auto* grid = new QGridLayout;
    grid->addWidget(m_local, 0, 0, 1, 2);
    grid->addWidget(m_folders, 1, 0);
    grid->addWidget(m_browse, 1, 1);
    grid->addWidget(m_remote, 2, 0, 1, 2);
    grid->addWidget(m_server, 3, 0);
    grid->addWidget(m_connect, 3, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &SaveDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
    // Sets the enabled state for the initial local choice.
    ShowChoice();
}

void SaveDialog::ShowChoice() {
    const bool local = m_local->isChecked();
    m_folders->setEnabled(local);
    m_browse->setEnabled(local);
    m_connect->setEnabled(!local);
    m_server->setEnabled(!local);
    // The server text is kept while local is checked, only disabled.
    m_server->setText(m_ftp ? ServerText(*m_ftp) : tr("(not connected)"));
}

void SaveDialog::Browse() {
    // Message boxes from the prompter sit over this dialog during the pick, and the previous
    // parent is restored afterwards.
    QWidget* before = m_prompter.SetParent(this);
    const QString folder = m_prompter.FolderName(
        tr("Save Recovered Files To"),
        m_folders->currentText().isEmpty() ? QDir::homePath() : m_folders->currentText());
    m_prompter.SetParent(before);
    // A cancelled pick returns empty and leaves the field unchanged.
    if (!folder.isEmpty())
        m_folders->setCurrentText(folder);
}

void SaveDialog::Connect() {
    FtpSettings start;
    // Reopening edits the previous server settings rather than starting blank.
    if (m_ftp)
        start = *m_ftp;
    FtpDialog dialog(start, this);
    if (m_prompter.RunDialog(dialog) == QDialog::Accepted) {
        m_ftp = dialog.Settings();
        m_remote->setChecked(true);
    }
    // Checking the remote button when it is already checked emits no toggle, so this call is what
    // shows the new server.
    ShowChoice();
}

void SaveDialog::ChooseFolder(const QString& folder) {
    m_local->setChecked(true);
    m_folders->setCurrentText(folder);
}

void SaveDialog::ChooseFtp(const FtpSettings& settings) {
    // The toggle's ShowChoice runs here before m_ftp changes, so the call after the assignment
    // shows the new server.
    m_remote->setChecked(true);
    m_ftp = settings;
    ShowChoice();
}

QString SaveDialog::Folder() const {
    // Trimmed, so a folder of only spaces counts as empty. Empty whenever remote is checked.
    return m_local->isChecked() ? m_folders->currentText().trimmed() : QString();
}

std::optional<FtpSettings> SaveDialog::Ftp() const {
    // A server set up earlier is kept while local is checked, but reported only when remote is
    // checked.
    return m_local->isChecked() ? std::nullopt : m_ftp;
}

void SaveDialog::accept() {
    // Nothing chosen yet: the dialog stays, saying what it needs.
    if (m_local->isChecked() && Folder().isEmpty()) {
        m_prompter.Tell(QMessageBox::Information, Caption(),
                        tr("Choose the folder to save the files into (Browse...)."));
        return;
    }
    if (!m_local->isChecked() && !m_ftp.has_value()) {
        m_prompter.Tell(QMessageBox::Information, Caption(),
                        tr("Choose the FTP server to save the files onto (Connect...)."));
        return;
    }
    QDialog::accept();
}

} // namespace twl::gui
