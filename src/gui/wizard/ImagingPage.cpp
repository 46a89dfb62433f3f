/*
 * Lets the user pick a drive and where its image file goes, and at Finish records an imaging job
 * in WizardState. OnDrive forgets any chosen path. ChoosePath asks for the file, measures the
 * drive and the free space there, and keeps the results. validatePage then refuses, warns or goes
 * on, and lets ChooseCopyMap decide about an earlier map, which is the image path plus ".map".
 */
#include "wizard/ImagingPage.h"

#include "clone/CopyEngine.h"
#include "core/DatedName.h"
#include "models/ShownSize.h"
#include "wizard/CopyMapChoice.h"
#include "wizard/DriveTree.h"
#include "wizard/PageParts.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStorageInfo>
#include <ctime>

namespace twl::gui {
namespace {

// Help for the details list while no drive is chosen, one entry per line.
const QStringList& HelpLines() {
    static const QStringList lines =
        QCoreApplication::translate("twl::gui::ImagingPage",
                                    "Select source drive, the drive whose image\n"
                                    "file has to be created.\n"
                                    "\n"
                                    "Before creating disk image make sure you\n"
                                    "have enough free space to store image file.")
            .split('\n');
    return lines;
}

// Sector numbers are 32-bit: an image holds at most the first 2^32 sectors of a disk.
constexpr std::uint64_t kAddressableSectors = std::uint64_t{1} << 32;

// The job without its map: what would be refused of the image itself.
CopyJob ImageOnly(CopyJob job) {
    // Used to tell a refusal of the image's own location apart from one about its map.
    job.mapPath.clear();
    return job;
}

} // namespace

ImagingPage::ImagingPage(WizardState& state, RecoverySession& session, Prompter& prompter,
                         QWidget* parent)
    : QWizardPage(parent), m_state(state), m_session(session), m_prompter(prompter) {
    setTitle(tr("Create disk image"));
    setSubTitle(tr("Choose the drive to image, then where the image file goes."));
    setFinalPage(true);
    m_drives = new DriveTree(session.Source().Inventory());
    connect(m_drives, &DriveTree::Chose, this, &ImagingPage::OnDrive);
    m_details = DescriptionList();
    m_choosePath = new QPushButton(tr("Select &Destination Path"));
    connect(m_choosePath, &QPushButton::clicked, this, &ImagingPage::ChoosePath);
    m_path = new QLabel;
    m_path->setTextFormat(Qt::PlainText);
    m_path->setWordWrap(true);
    m_space = new QLabel;
    auto* grid = new QGridLayout(this);
    grid->addWidget(m_drives, 0, 0);
    grid->addWidget(m_details, 0, 1);
    grid->addWidget(m_choosePath, 1, 0, Qt::AlignLeft);
    grid->addWidget(m_path, 2, 0, 1, 2);
    grid->addWidget(m_space, 3, 0, 1, 2);
    grid->addWidget(new RunOnStartupBox(state), 4, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // The page starts with no path and its captions disabled.
    ForgetPath();
}

void ImagingPage::ForgetPath() {
    m_image.clear();
    m_path->setText(tr("File path:"));
    m_space->setText(tr("Space available:"));
    m_path->setEnabled(false);
    m_space->setEnabled(false);
    emit completeChanged();
}

void ImagingPage::initializePage() {
    if (!m_state.freshEntry)
        return;
    // On a fresh entry ChooseRoot emits Chose(-1), so OnDrive forgets the path and disables the
    // path button.
    m_drives->ChooseRoot();
}

void ImagingPage::OnDrive(int drive) {
    // A path chosen for another drive is chosen again: the size it was checked for changed.
    ForgetPath();
    m_choosePath->setEnabled(drive >= 0);
    ShowLines(*m_details,
              drive < 0 ? HelpLines() : DriveDetails(m_session.Source().Inventory(), drive));
}

void ImagingPage::ChoosePath() {
    const int drive = m_drives->Chosen();
    if (drive < 0)
        return;
    // The proposed name goes in the home folder and is built by DatedFileName from the current
    // time.
    const QString proposed = QDir::home().filePath(QString::fromStdString(
        DatedFileName("TW Linux Image", "tw1", SeptemberStyle::kSep, std::time(nullptr))));
    QWidget* before = m_prompter.SetParent(this);
    // An image that is there already is asked about once: resumed from its map at Finish, or,
    // without a map, replaced here.
    QString path = m_prompter.SaveFileName(tr("Save Image File"), proposed,
                                           tr("Tarnwell Linux Image File (*.tw1);;All Files (*)"),
                                           "tw1", false);
    // A No to replacing an existing file counts as a cancel.
    if (!path.isEmpty() && !MayReplace(path))
        path.clear();
    m_prompter.SetParent(before);
    // Cancelling also forgets an earlier path, so the page stays incomplete until a new one is
    // chosen.
    if (path.isEmpty()) {
        ForgetPath();
        return;
    }
    const QFileInfo file(path);
    m_image = file.absoluteFilePath();
    m_state.imageFileName = file.fileName();
    m_state.imageDirectory = file.absolutePath();
    m_state.imagingSource = DriveIdOf(static_cast<std::uint32_t>(drive));
    ByteCount bytes = 0;
    const Status sized = m_session.Source().GetDriveSize(m_state.imagingSource, bytes);
    // The sector count is the size divided by kSectorSize, capped at 2^32: a disk of 6,000,000,000
    // sectors is imaged as its first 4,294,967,296. A failed size gives 0 and keeps its
    // description for validatePage.
    m_state.imagingSectors = sized.Ok() ? std::min(bytes / kSectorSize, kAddressableSectors) : 0;
    m_sizeProblem = sized.Ok() ? QString() : QString::fromStdString(Describe(sized));
    // A negative free-space report counts as 0 bytes free.
    m_freeBytes = static_cast<std::uint64_t>(
        std::max<qint64>(0, QStorageInfo(file.absolutePath()).bytesAvailable()));
    m_path->setText(tr("File path: %1").arg(m_image));
    m_space->setText(tr("Space available: %1").arg(ShownSize(m_freeBytes)));
    m_space->setToolTip(ExactBytes(m_freeBytes));
    m_path->setEnabled(true);
    m_space->setEnabled(true);
    emit completeChanged();
}

bool ImagingPage::MayReplace(const QString& path) {
    const QFileInfo file(path);
    // No question when there is no file, or when its map exists: ChooseCopyMap asks about resuming
    // at Finish then.
    if (!file.exists() || QFileInfo::exists(path + ".map"))
        return true;
    // No is the default, so pressing Enter keeps the existing file.
    return m_prompter.Ask(
               QMessageBox::Warning, Caption(),
               tr("%1 already exists.\nDo you want to replace it?").arg(file.absoluteFilePath()),
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

bool ImagingPage::isComplete() const {
    return m_drives->Chosen() >= 0 && !m_image.isEmpty();
}

bool ImagingPage::validatePage() {
    if (!isComplete())
        return false;
    const std::string image = QFile::encodeName(m_image).toStdString();
    const CopyJob job{CopyKind::kImage,       m_state.imagingSource, kImageDriveId, image,
                      m_state.imagingSectors, ImageMapPath(image)};
    // The capped size, so for a disk beyond 2^32 sectors it is less than the disk's size.
    const std::uint64_t imageBytes = m_state.imagingSectors * kSectorSize;
    QWidget* before = m_prompter.SetParent(this);
    bool go = true;
    // A drive that cannot be read or sized would "complete" an empty image.
    QString refusal = m_sizeProblem;
    // Checks run as the size failure, an empty drive, the image itself on the disk being read,
    // then RefuseDestination with the map; only the first that applies is shown.
    if (refusal.isEmpty() && m_state.imagingSectors == 0)
        refusal =
            tr("%1 holds no sectors to copy.")
                .arg(DriveName(
                    m_session.Source().Inventory()[static_cast<std::size_t>(m_drives->Chosen())],
                    static_cast<std::uint32_t>(m_drives->Chosen())));
    // An image on the disk being read is told as that, before anything about its map.
    if (refusal.isEmpty() && !RefuseDestination(m_session.Source(), ImageOnly(job)).empty())
        refusal = tr("The destination is on the disk being read. Choose a folder on another "
                     "disk for the image file.");
    if (refusal.isEmpty())
        refusal = QString::fromStdString(RefuseDestination(m_session.Source(), job));
    if (!refusal.isEmpty()) {
        m_prompter.Tell(QMessageBox::Critical, Caption(), refusal);
        go = false;
    } else if (m_freeBytes < imageBytes) {
        // Too little space is only a warning, with No as the default; with enough space there is
        // no question and go stays true.
        go =
            m_prompter.Ask(QMessageBox::Warning, Caption(),
                           tr("The image needs %1, but only %2 are free in "
                              "%3.\nThe imaging will stop when the space runs out.\n"
                              "Do you want to go on?")
                               .arg(ShownSize(imageBytes))
                               .arg(ShownSize(m_freeBytes))
                               .arg(m_state.imageDirectory),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    }
    std::optional<std::string> map;
    // The map is asked about only when going on; a refusal, a No or a Cancel leaves map without a
    // value and the page open.
    if (go)
        map = ChooseCopyMap(m_prompter, job.mapPath);
    m_prompter.SetParent(before);
    if (!map)
        return false;
    // The drive, file name, folder and sector count were stored by ChoosePath; only the map path
    // and the finished flag are added here.
    m_state.copyMap = *map;
    m_state.finished = true;
    return true;
}

} // namespace twl::gui
