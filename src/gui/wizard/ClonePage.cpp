/*
 * Lets the user pick a source drive and a destination drive from two drive trees, and at Finish
 * records a clone job in the shared WizardState. Each tree's Chose signal updates a caption, the
 * details list and the page's completeness. The destination tree is usable only while a source is
 * chosen. validatePage runs Refusal's checks, asks for confirmation, then lets ChooseCopyMap
 * decide about an earlier copy map, and only after all of these are the drive ids, map path and
 * finished flag stored.
 */
#include "wizard/ClonePage.h"

#include "clone/CopyEngine.h"
#include "models/ShownName.h"
#include "wizard/CopyMapChoice.h"
#include "wizard/DriveTree.h"
#include "wizard/PageParts.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>

namespace twl::gui {
namespace {

// Help for the details list while no drive is chosen, translated once and split into one entry per
// line; the blank lines stay as empty entries.
const QStringList& HelpLines() {
    static const QStringList lines =
        QCoreApplication::translate("twl::gui::ClonePage",
                                    "Select source drive, the drive which has to\n"
                                    "be cloned\n"
                                    "\n"
                                    "Then, select the destination drive.\n"
                                    "\n"
                                    "Make sure the destination drive is the\n"
                                    "same size as the source drive or larger.")
            .split('\n');
    return lines;
}

// The size of a drive, or why it cannot be had (the drive cannot be opened or sized).
Status DriveBytes(SectorSource& source, int drive, ByteCount& bytes) {
    // Set to 0 before the call, so it reads 0 unless GetDriveSize writes a size; the inventory
    // position is turned into a DriveId first.
    bytes = 0;
    return source.GetDriveSize(DriveIdOf(static_cast<std::uint32_t>(drive)), bytes);
}

} // namespace

ClonePage::ClonePage(WizardState& state, RecoverySession& session, Prompter& prompter,
                     QWidget* parent)
    : QWizardPage(parent), m_state(state), m_session(session), m_prompter(prompter) {
    setTitle(tr("Select Source and Destination Disks"));
    setSubTitle(tr("Choose the drive to copy, then the drive to copy it onto."));
    // Finish is offered here, so a successful validatePage ends the wizard with the job already
    // stored in WizardState.
    setFinalPage(true);
    m_sources = new DriveTree(session.Source().Inventory());
    m_destinations = new DriveTree(session.Source().Inventory());
    m_details = DescriptionList();
    m_sourceText = new QLabel;
    m_destinationText = new QLabel;
    connect(m_sources, &DriveTree::Chose, this, &ClonePage::OnSource);
    connect(m_destinations, &DriveTree::Chose, this, &ClonePage::OnDestination);
    auto* grid = new QGridLayout(this);
    grid->addWidget(m_sourceText, 0, 0);
    grid->addWidget(m_destinationText, 0, 1);
    grid->addWidget(m_sources, 1, 0);
    grid->addWidget(m_destinations, 1, 1);
    grid->addWidget(m_details, 2, 0, 1, 2);
    grid->addWidget(new RunOnStartupBox(state), 3, 0, 1, 2);
}

// Only a fresh entry resets the choices. Each ChooseRoot selects My Computer and emits Chose(-1),
// so both captions go back to their empty form, the help lines show and the destination tree is
// disabled.
void ClonePage::initializePage() {
    if (!m_state.freshEntry)
        return;
    m_state.cloneSource = 0;
    m_state.cloneDestination = 0;
    m_destinations->ChooseRoot();
    m_sources->ChooseRoot();
}

void ClonePage::OnSource(int drive) {
    // 0 stands for no drive in WizardState; a chosen position n is stored as DriveIdOf(n), while
    // the caption shows the bare position.
    m_state.cloneSource = drive < 0 ? 0 : DriveIdOf(static_cast<std::uint32_t>(drive));
    m_sourceText->setText(drive < 0 ? tr("Selected source disk:")
                                    : tr("Selected source disk: %1").arg(drive));
    m_sourceText->setEnabled(drive >= 0);
    // A destination can only be chosen once there is a source; clearing the source disables the
    // destination tree, which also makes isComplete false.
    m_destinations->setEnabled(drive >= 0);
    ShowLines(*m_details,
              drive < 0 ? HelpLines() : DriveDetails(m_session.Source().Inventory(), drive));
    emit completeChanged();
}

void ClonePage::OnDestination(int drive) {
    m_state.cloneDestination = drive < 0 ? 0 : DriveIdOf(static_cast<std::uint32_t>(drive));
    m_destinationText->setText(drive < 0 ? tr("Selected destination disk:")
                                         : tr("Selected destination disk: %1").arg(drive));
    m_destinationText->setEnabled(drive >= 0);
    ShowLines(*m_details,
              drive < 0 ? HelpLines() : DriveDetails(m_session.Source().Inventory(), drive));
    emit completeChanged();
}

bool ClonePage::isComplete() const {
    // The enabled check keeps a destination picked earlier from counting once the source has been
    // cleared.
    return m_sources->Chosen() >= 0 && m_destinations->Chosen() >= 0 && m_destinations->isEnabled();
}

// Returns why the clone cannot be made, or an empty string. The checks run as same drive, a size
// that cannot be read, an empty source, a smaller destination, a mounted destination, then
// RefuseDestination, and only the first that applies is reported.
QString ClonePage::Refusal(int source, int destination) {
    if (source == destination)
        return tr("Please choose different destination drive");
    SectorSource& drives = m_session.Source();
    ByteCount from = 0;
    ByteCount to = 0;
    // Both sizes are read while the list is built, left to right, so a failure on the source is
    // reported before one on the destination.
    for (const Status& sized :
         {DriveBytes(drives, source, from), DriveBytes(drives, destination, to)})
        if (!sized.Ok())
            return QString::fromStdString(Describe(sized));
    if (from == 0)
        return tr("%1 holds no sectors to copy.")
            .arg(DriveName(drives.Inventory()[static_cast<std::size_t>(source)],
                           static_cast<std::uint32_t>(source)));
    // Equal sizes pass: a 500 GB source onto a 500 GB destination is allowed, onto a 480 GB one it
    // is not.
    if (from > to)
        return tr("The destination is smaller than the source.");
    // A disk the system uses is never overwritten: its file systems would be destroyed.
    const DriveInfo& target = drives.Inventory()[static_cast<std::size_t>(destination)];
    if (!target.mountPoints.empty()) {
        QStringList points;
        for (const std::string& point : target.mountPoints)
            points << ShownName(point);
        return tr("%1 is in use: mounted at %2.\nIt cannot be a clone destination.")
            .arg(DriveName(target, static_cast<std::uint32_t>(destination)))
            .arg(points.join(", "));
    }
    // A clone job between the two drives, its remaining fields empty or zero, for
    // RefuseDestination's own rules.
    const CopyJob job{CopyKind::kClone,
                      DriveIdOf(static_cast<std::uint32_t>(source)),
                      DriveIdOf(static_cast<std::uint32_t>(destination)),
                      {},
                      0};
    return QString::fromStdString(RefuseDestination(drives, job));
}

bool ClonePage::validatePage() {
    if (!isComplete())
        return false;
    const int source = m_sources->Chosen();
    const int destination = m_destinations->Chosen();
    // Dialogs from here on are parented to this page; the previous parent is put back after the
    // last of them, on every path.
    QWidget* before = m_prompter.SetParent(this);
    bool go = false;
    if (const QString refusal = Refusal(source, destination); !refusal.isEmpty()) {
        m_prompter.Tell(QMessageBox::Critical, Caption(), refusal);
    } else {
        const std::vector<DriveInfo>& drives = m_session.Source().Inventory();
        // No is the default button, so pressing Enter does not start overwriting.
        go = m_prompter.Ask(
                 QMessageBox::Warning, Caption(),
                 tr("Everything on %1 will be overwritten by a copy of %2.\nDo you "
                    "want to go on?")
                     .arg(DriveDescription(drives, destination), DriveDescription(drives, source)),
                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
    }
    const DriveId from = DriveIdOf(static_cast<std::uint32_t>(source));
    const DriveId to = DriveIdOf(static_cast<std::uint32_t>(destination));
    std::optional<std::string> map;
    // ChooseCopyMap is asked only after a Yes; a refusal, a No or a Cancel there leaves map
    // without a value, and the page stays open.
    if (go)
        map = ChooseCopyMap(m_prompter, CloneMapPath(m_session.Source(), from, to));
    m_prompter.SetParent(before);
    if (!map)
        return false;
    // The choices are stored only now, together with the map path, which is empty when no map
    // folder could be had.
    m_state.cloneSource = from;
    m_state.cloneDestination = to;
    m_state.copyMap = *map;
    m_state.finished = true;
    return true;
}

} // namespace twl::gui
