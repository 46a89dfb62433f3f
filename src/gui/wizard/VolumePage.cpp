/*
 * Fills the wizard's last page with the volumes the session has listed, one row each, plus a notes
 * label for what the partition tables showed and for per-volume warnings. initializePage rebuilds
 * the rows from ListedVolumes, so a row's position equals the index that validatePage passes to
 * FinishVolumeOpen. cleanupPage, on Back, clears both the rows and the session's lists. With no
 * volume, a disabled placeholder row keeps Finish off.
 */
#include "wizard/VolumePage.h"

#include "dialogs/VolumeFinish.h"
#include "ext2/VolumeOpen.h"
#include "models/ShownName.h"
#include "models/ShownSize.h"
#include "session/ListedVolumes.h"
#include "wizard/PageParts.h"
#include "wizard/VolumeDiscovery.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace twl::gui {
namespace {

// Column 0 is the row's name, "LINUX PARTITION #n".
constexpr int kLabelColumn = 1;
constexpr int kMountedColumn = 2;
constexpr int kStartColumn = 3;
constexpr int kSizeColumn = 4;
constexpr int kColumns = 5;

// The sector count is widened to 64 bits before the multiply, so the byte count cannot wrap in a
// narrower type.
QString VolumeSize(SectorCount sectors) {
    return ShownSize(std::uint64_t{sectors} * kSectorSize);
}

// Where the partition that starts at the volume's first sector is mounted: "" for a volume
// not mounted, or on an image file rather than a drive.
QString MountedAt(const SectorSource& source, const ListedVolume& volume) {
    // Image files, and drive ids past the end of the inventory, have no mount points to show.
    const DriveId drive = source.CurrentDriveId();
    if (!IsPhysicalDrive(drive) || DriveIndex(drive) >= source.Inventory().size())
        return {};
    // The partition is matched by the volume's first sector. A volume that starts at no
    // partition's first sector gets "".
    const PartitionInfo* partition =
        PartitionAt(source.Inventory()[DriveIndex(drive)], volume.start);
    QStringList points;
    if (partition != nullptr)
        for (const std::string& point : partition->mountPoints)
            points << ShownName(point);
    // Several mount points show as one cell, joined by ", ".
    return points.join(", ");
}

} // namespace

VolumePage::VolumePage(WizardState& state, RecoverySession& session, Prompter& prompter,
                       QWidget* parent)
    : QWizardPage(parent), m_state(state), m_session(session), m_prompter(prompter) {
    setTitle(tr("Select Linux Volume to Recover"));
    setSubTitle(tr("Choose the volume whose files you want back, then press Finish."));
    setFinalPage(true);
    m_list = new QTreeWidget;
    m_list->setRootIsDecorated(false);
    m_list->setAllColumnsShowFocus(true);
    m_list->setUniformRowHeights(true);
    m_list->setHeaderLabels(
        {tr("Name"), tr("Label"), tr("Mounted at"), tr("Starting Sector"), tr("Size")});
    // Starting widths in pixels, one per column in header order.
    constexpr int kWidths[kColumns] = {150, 110, 190, 105, 105};
    for (int column = 0; column < kColumns; ++column)
        m_list->setColumnWidth(column, kWidths[column]);
    m_list->headerItem()->setTextAlignment(kStartColumn, Qt::AlignRight | Qt::AlignVCenter);
    m_list->headerItem()->setTextAlignment(kSizeColumn, Qt::AlignRight | Qt::AlignVCenter);
    // Every selection change re-checks isComplete, so Finish follows the selection.
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &VolumePage::completeChanged);
    m_notes = new QLabel;
    m_notes->setWordWrap(true);
    // Plain text, so labels or names in the notes are never read as markup.
    m_notes->setTextFormat(Qt::PlainText);
    m_notes->hide();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(m_notes);
    layout->addWidget(new RunOnStartupBox(state));
}

void VolumePage::initializePage() {
    m_list->clear();
    m_list->setEnabled(true);
    // Rows are added in this vector's order; validatePage relies on that to map a row back to its
    // volume.
    const std::vector<ListedVolume> volumes = ListedVolumes(m_session);
    // What the partition tables showed amiss comes first: it explains the list below.
    QStringList notes = WalkSentences(m_session.Lists().walk);
    // Rows are numbered from 1.
    int number = 0;
    for (const ListedVolume& volume : volumes) {
        auto* row = new QTreeWidgetItem(m_list);
        row->setText(0, tr("LINUX PARTITION #%1").arg(++number));
        // A volume this version cannot read says what it is, before it is chosen; one whose
        // primary superblock is damaged says so, and where the backup lies.
        QString note = QString::fromStdString(ListedVolumeNote(m_session, volume));
        // A damaged primary superblock is appended to any other note after ". ", giving e.g.
        // "<note>. primary superblock damaged; a backup lies at block N".
        if (const auto backup = DamagedPrimaryBackupBlock(m_session, volume)) {
            const QString damaged =
                tr("primary superblock damaged; a backup lies at block %1").arg(*backup);
            note = note.isEmpty() ? damaged : note + ". " + damaged;
        }
        // A noted row lists its note under the table, prefixed by its name, and shows it as the
        // tooltip of every column.
        if (!note.isEmpty()) {
            notes << row->text(0) + ": " + note;
            for (int column = 0; column < m_list->columnCount(); ++column)
                row->setToolTip(column, note);
        }
        row->setText(kLabelColumn, ShownName(volume.label));
        row->setText(kMountedColumn, MountedAt(m_session.Source(), volume));
        // Set only without a note; otherwise these two tooltips would replace the note on their
        // columns.
        if (note.isEmpty()) { // a long list of mount points is read whole here
            row->setToolTip(kMountedColumn, row->text(kMountedColumn));
            row->setToolTip(kSizeColumn, ExactBytes(std::uint64_t{volume.size} * kSectorSize));
        }
        row->setText(kStartColumn, QString::number(volume.start));
        row->setText(kSizeColumn, VolumeSize(volume.size));
        row->setTextAlignment(kStartColumn, Qt::AlignRight | Qt::AlignVCenter);
        row->setTextAlignment(kSizeColumn, Qt::AlignRight | Qt::AlignVCenter);
    }
    if (volumes.empty()) {
        // Placeholder row; disabling the list makes isComplete false even if the row is selected.
        new QTreeWidgetItem(m_list, QStringList{tr("No volume found.")});
        m_list->setEnabled(false);
    }
    m_notes->setText(notes.join('\n'));
    // Hidden when empty, so no blank gap is left under the list.
    m_notes->setVisible(!notes.isEmpty());
    emit completeChanged();
}

QString VolumePage::NotesText() const {
    return m_notes->text();
}

void VolumePage::cleanupPage() {
    // Back: the volumes were found for the source the page before chose; they go with it.
    m_list->clear();
    m_session.Lists().FreeBoth();
}

bool VolumePage::isComplete() const {
    // Requiring an enabled list keeps the "No volume found." placeholder from counting as a
    // choice.
    return m_list->isEnabled() && !m_list->selectedItems().isEmpty();
}

bool VolumePage::validatePage() {
    // A second Finish that arrives while FinishVolumeOpen is still running is refused.
    if (!isComplete() || m_opening)
        return false;
    QTreeWidgetItem* row = m_list->selectedItems().front();
    // The list is flat, so the top-level index equals the volume's index in the listed volumes.
    const int index = m_list->indexOfTopLevelItem(row);
    m_opening = true;
    const bool opened =
        FinishVolumeOpen(this, m_prompter, m_session, static_cast<std::size_t>(index));
    m_opening = false;
    // If the open failed, the wizard stays on this page.
    if (!opened)
        return false;
    // Records the chosen row's label, passed through MountPointSelectedText, and marks the wizard
    // finished.
    m_state.selectedVolume =
        QString::fromStdString(MountPointSelectedText(row->text(kLabelColumn).toStdString()));
    m_state.finished = true;
    return true;
}

} // namespace twl::gui
