/*
 * Lets the user pick a disk image file and a processing mode, then opens the image as the recovery
 * source and searches it for volumes. m_image holds the chosen path, and isComplete follows it.
 * ShowChoice enables the path and space captions and the mode buttons only while there is a path.
 * validatePage checks the file, opens it, runs DiscoverVolumes and records the outcome in
 * WizardState before the volume page.
 */
#include "wizard/ImageFilePage.h"

#include "app/CommandLineImage.h"
#include "app/MainFrame.h"
#include "models/ShownSize.h"
#include "session/SourceOpening.h"
#include "wizard/PageParts.h"
#include "wizard/VolumeDiscovery.h"

#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStorageInfo>
#include <QVBoxLayout>

namespace twl::gui {
namespace {

const QStringList& Description() {
    static const QStringList lines =
        ProcessingModeHelp(QCoreApplication::translate("twl::gui::ImageFilePage",
                                                       "Select the image file from which data has\n"
                                                       "to be recovered, and then select the\n"
                                                       "processing mode to locate its volumes.")
                               .split('\n'));
    return lines;
}

} // namespace

ImageFilePage::ImageFilePage(WizardState& state, RecoverySession& session, Prompter& prompter,
                             QWidget* parent)
    : QWizardPage(parent), m_state(state), m_session(session), m_prompter(prompter) {
    setTitle(tr("Select image to recover data"));
    setSubTitle(tr("Choose the disk image file, and how its volumes are found."));
    auto* choose = new QPushButton(tr("Select &Image File"));
    connect(choose, &QPushButton::clicked, this, &ImageFilePage::ChooseImage);
    auto* description = DescriptionList();
    ShowLines(*description, Description());
    m_path = new QLabel;
    m_space = new QLabel;
    m_path->setTextFormat(Qt::PlainText);
    m_path->setWordWrap(true);
    const ModeButtons modes = MakeModeButtons(this, [this](ProcessingMode mode) { SetMode(mode); });
    m_modes = modes.buttons;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(choose, 0, Qt::AlignLeft);
    layout->addWidget(description);
    layout->addWidget(m_path);
    layout->addWidget(m_space);
    layout->addWidget(modes.group);
    layout->addWidget(new RunOnStartupBox(state));
    // The page starts with no image chosen and its captions disabled.
    ShowChoice(false);
}

void ImageFilePage::SetMode(ProcessingMode mode) {
    m_modes[static_cast<std::size_t>(mode)]->setChecked(true);
    m_state.mode = mode;
    m_session.SetMode(mode);
}

void ImageFilePage::ShowChoice(bool chosen) {
    if (!chosen) {
        // Dropping the choice clears m_image, so isComplete turns false with the completeChanged
        // below.
        m_image.clear();
        m_path->setText(tr("Selected File Path"));
        m_space->setText(tr("Space Available"));
    }
    m_path->setEnabled(chosen);
    m_space->setEnabled(chosen);
    for (QRadioButton* button : m_modes)
        button->setEnabled(chosen);
    emit completeChanged();
}

void ImageFilePage::initializePage() {
    if (!m_state.freshEntry)
        return;
    // freshEntry is cleared here, so coming back to this page later keeps the chosen image and
    // mode.
    m_state.freshEntry = false;
    SetMode(ProcessingMode::kAuto);
    ShowChoice(false);
}

void ImageFilePage::ChooseImage() {
    QWidget* before = m_prompter.SetParent(this);
    const QString path = m_prompter.OpenImageFile(tr("Select Image File"));
    m_prompter.SetParent(before);
    // A cancelled dialog leaves an earlier choice as it was.
    if (path.isEmpty())
        return;
    m_image = path;
    m_path->setText(tr("File path: %1").arg(QFileInfo(path).absoluteFilePath()));
    const QStorageInfo volume(QFileInfo(path).absolutePath());
    // Free space on the volume holding the image; a negative report is shown as 0.
    const auto free = static_cast<std::uint64_t>(std::max<qint64>(0, volume.bytesAvailable()));
    m_space->setText(tr("Space available: %1").arg(ShownSize(free)));
    m_space->setToolTip(ExactBytes(free));
    ShowChoice(true);
}

bool ImageFilePage::isComplete() const {
    return !m_image.isEmpty();
}

bool ImageFilePage::validatePage() {
    if (m_image.isEmpty())
        return false;
    QWidget* before = m_prompter.SetParent(this);
    // A folder, a FIFO or an empty file is named for what it is, and never opened.
    QString problem = ImageProblem(m_image);
    // Only a file that passes ImageProblem is opened; a failure to size it gets its own message,
    // any other failure the general one.
    if (problem.isEmpty()) {
        const Status opened =
            OpenSource(m_session, {kImageDriveId, QFile::encodeName(m_image).toStdString()});
        if (!opened.Ok())
            problem = opened.code == ErrorCode::kCannotSize
                          ? tr("Could not retrieve size of Image File")
                          : tr("Could not open Image File");
    }
    if (!problem.isEmpty())
        m_prompter.Tell(QMessageBox::Critical, Caption(), problem);
    // The parent is put back before the search, which is given this page itself.
    m_prompter.SetParent(before);
    if (!problem.isEmpty())
        return false;
    const Discovery found = DiscoverVolumes(this, m_prompter, m_session, m_state.mode);
    if (found == Discovery::kNotFound)
        return false;
    // The log names the image, however its volumes were found.
    m_state.selectedSource = "Image File Selected: " + QFileInfo(m_image).fileName();
    // When Auto found partition tables, the mode is recorded as Table for the steps that follow.
    if (found == Discovery::kTables && m_state.mode == ProcessingMode::kAuto)
        m_state.mode = ProcessingMode::kTable;
    return true;
}

int ImageFilePage::nextId() const {
    return kVolumePage;
}

QRadioButton* ImageFilePage::ModeButton(ProcessingMode mode) const {
    return m_modes[static_cast<std::size_t>(mode)];
}

} // namespace twl::gui
