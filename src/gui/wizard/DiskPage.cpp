/*
 * Lets the user pick the drive to recover from and the processing mode, then opens that drive and
 * searches it for volumes before the wizard moves on to the volume page. SetMode keeps the mode
 * buttons, WizardState and the session in step. The drive choice is held in m_selected, set by the
 * tree's Chose signal. validatePage opens the source first, so a drive that cannot be read is
 * reported before any search.
 */
#include "wizard/DiskPage.h"

#include "core/Status.h"
#include "models/ShownName.h"
#include "session/SourceOpening.h"
#include "wizard/DriveTree.h"
#include "wizard/PageParts.h"
#include "wizard/VolumeDiscovery.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QListWidget>
#include <QRadioButton>
#include <QVBoxLayout>

namespace twl::gui {
namespace {

// Help for the details list while no drive is chosen, passed through ProcessingModeHelp.
const QStringList& HelpLines() {
    static const QStringList lines =
        ProcessingModeHelp(QCoreApplication::translate(
                               "twl::gui::DiskPage", "Select the Linux drive from which data has\n"
                                                     "to be recovered, and then select the disk\n"
                                                     "processing mode to locate its volumes.")
                               .split('\n'));
    return lines;
}

} // namespace

DiskPage::DiskPage(WizardState& state, RecoverySession& session, Prompter& prompter,
                   QWidget* parent)
    : QWizardPage(parent), m_state(state), m_session(session), m_prompter(prompter) {
    setTitle(tr("Select the Physical Disk"));
    setSubTitle(tr("Choose the drive holding the Linux volume, and how its volumes are found."));
    m_drives = new DriveTree(session.Source().Inventory());
    connect(m_drives, &DriveTree::Chose, this, &DiskPage::OnChosen);
    m_details = DescriptionList();

    const ModeButtons modes = MakeModeButtons(this, [this](ProcessingMode mode) { SetMode(mode); });
    m_modes = modes.buttons;
    auto* grid = new QGridLayout(this);
    grid->addWidget(m_drives, 0, 0);
    grid->addWidget(m_details, 0, 1);
    grid->addWidget(modes.group, 1, 0, 1, 2);
    grid->addWidget(new RunOnStartupBox(state), 2, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
}

void DiskPage::SetMode(ProcessingMode mode) {
    // Buttons are indexed by the mode's enum value, so their order must follow ProcessingMode.
    m_modes[static_cast<std::size_t>(mode)]->setChecked(true);
    m_state.mode = mode;
    m_session.SetMode(mode);
}

void DiskPage::initializePage() {
    if (!m_state.freshEntry)
        return;
    // A task was chosen anew: nothing of an earlier visit stands.
    m_session.Source().Reset();
    // A fresh visit starts in Auto; ChooseRoot then emits Chose(-1), clearing m_selected and
    // disabling the mode buttons.
    SetMode(ProcessingMode::kAuto);
    m_drives->ChooseRoot();
}

void DiskPage::OnChosen(int drive) {
    m_selected = drive;
    // The mode can only be changed while a drive is chosen.
    for (QRadioButton* button : m_modes)
        button->setEnabled(drive >= 0);
    ShowLines(*m_details,
              drive < 0 ? HelpLines() : DriveDetails(m_session.Source().Inventory(), drive));
    emit completeChanged();
}

bool DiskPage::isComplete() const {
    return m_selected >= 0;
}

bool DiskPage::validatePage() {
    if (m_selected < 0)
        return false;
    const auto n = static_cast<std::uint32_t>(m_selected);
    // A drive that cannot be read is said so, with how to get access, before anything is
    // looked for on it.
    const Status opened = OpenSource(m_session, {DriveIdOf(n), {}});
    // The drive is opened by DriveId with no image path; on failure the error is shown over this
    // page and the page stays.
    if (!opened.Ok()) {
        QWidget* before = m_prompter.SetParent(this);
        m_prompter.Tell(QMessageBox::Critical, Caption(), QString::fromStdString(Describe(opened)));
        m_prompter.SetParent(before);
        return false;
    }
    const ProcessingMode mode = m_state.mode;
    // A search that finds nothing keeps the user here to try another drive or mode.
    if (DiscoverVolumes(this, m_prompter, m_session, mode) == Discovery::kNotFound)
        return false;
    // The process log names the drive by its device too: the number alone does not say which.
    m_state.selectedSource = tr("Physical Drive Selected #%1 (%2)")
                                 .arg(n)
                                 .arg(ShownName(m_session.Source().Inventory()[n].devicePath));
    return true;
}

int DiskPage::nextId() const {
    return kVolumePage;
}

// The details list read back as text lines, its blank spacer lines included.
QStringList DiskPage::Details() const {
    QStringList lines;
    for (int row = 0; row < m_details->count(); ++row)
        lines << m_details->item(row)->text();
    return lines;
}

QRadioButton* DiskPage::ModeButton(ProcessingMode mode) const {
    return m_modes[static_cast<std::size_t>(mode)];
}

} // namespace twl::gui
