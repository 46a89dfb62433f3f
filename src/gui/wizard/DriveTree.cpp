/*
 * Builds the drive tree the wizard pages share and the texts that name and describe drives. Each
 * child of the My Computer root stands for one inventory entry and carries its position in
 * Qt::UserRole. OnSelection reads that back into m_chosen, ticks only that row and emits Chose,
 * with -1 for the root or no selection. DriveName, DriveDetails and DriveDescription format the
 * same DriveInfo for captions, the details list and questions.
 */
#include "wizard/DriveTree.h"

#include "models/ItemIcons.h"
#include "models/ShownName.h"
#include "models/ShownSize.h"
#include "session/DriveRecords.h"

#include <QCoreApplication>
#include <utility>

namespace twl::gui {
namespace {

// What kind of drive it is, in plain words; "" when unknown.
QString KindText(const DriveInfo& info) {
    // kUnknown falls to the empty return, which ItemText and DriveDetails then leave out.
    switch (info.kind) {
    case DriveKind::kHardDisk:
        return DriveTree::tr("Hard disk");
    case DriveKind::kRemovable:
        return DriveTree::tr("Removable disk");
    case DriveKind::kUsb:
        return DriveTree::tr("USB disk");
    case DriveKind::kNvme:
        return DriveTree::tr("NVMe disk");
    case DriveKind::kVirtual:
        return DriveTree::tr("Virtual disk");
    case DriveKind::kMemoryCard:
        return DriveTree::tr("Memory card");
    case DriveKind::kLoop:
        // A loop device is described by the file it is backed by.
        return DriveTree::tr("Loop device of %1").arg(ShownName(info.backingFile));
    case DriveKind::kImageFile:
        return DriveTree::tr("Disk image file");
    case DriveKind::kUnknown:
        break;
    }
    return {};
}

// The maker and model, except for an image file, whose "model" only repeats its kind.
QString ModelText(const DriveInfo& info) {
    return info.kind == DriveKind::kImageFile ? QString() : ShownName(MakerAndModel(info));
}

QString MountPointsText(const std::vector<std::string>& points) {
    QStringList shown;
    for (const std::string& point : points)
        shown << ShownName(point);
    return shown.join(", ");
}

// "Disk # 1 (/dev/sdb)" over "SanDisk Ultra, USB disk, 14.91 GB, mounted at /media/stick":
// two disks of one size are told apart by their device, maker and what is mounted.
QString ItemText(const DriveInfo& info, std::uint32_t number) {
    QStringList facts;
    // Empty model or kind texts are dropped, so an image file's second line begins with its kind:
    // "Disk image file, 14.4 MB".
    for (const QString& fact : {ModelText(info), KindText(info), ShownSize(info.sizeBytes)})
        if (!fact.isEmpty())
            facts << fact;
    if (!info.mountPoints.empty())
        facts << DriveTree::tr("mounted at %1").arg(MountPointsText(info.mountPoints));
    return DriveName(info, number) + "\n" + facts.join(", ");
}

} // namespace

QString DriveName(const DriveInfo& info, std::uint32_t number) {
    return DriveTree::tr("Disk # %1 (%2)").arg(number).arg(ShownName(info.devicePath));
}

DriveTree::DriveTree(const std::vector<DriveInfo>& inventory, QWidget* parent)
    : QTreeWidget(parent) {
    setHeaderHidden(true);
    // A long image path keeps its file name in view: that is what tells two images apart.
    setTextElideMode(Qt::ElideMiddle);
    setStyleSheet("QTreeView::item { padding: 2px; }");
    m_root = new QTreeWidgetItem(this, QStringList{tr("My Computer")});
    m_root->setIcon(0, NamedIcon("computer"));
    for (std::size_t n = 0; n < inventory.size(); ++n) {
        const auto number = static_cast<std::uint32_t>(n);
        const DriveRecord record = MakeDriveRecord(inventory[n]);
        auto* item = new QTreeWidgetItem(m_root, QStringList{ItemText(inventory[n], number)});
        item->setToolTip(0, item->text(0) + "\n" + ExactBytes(inventory[n].sizeBytes));
        item->setIcon(0, NamedIcon(record.ideIcon ? "drive-ide" : "drive"));
        // The row's inventory position, read back in OnSelection; it equals the child index
        // because rows are added in inventory order.
        item->setData(0, Qt::UserRole, static_cast<int>(n));
        // The check box is only shown: the user cannot tick it, OnSelection sets it.
        item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
    }
    m_root->setExpanded(true);
    connect(this, &QTreeWidget::itemSelectionChanged, this, &DriveTree::OnSelection);
}

void DriveTree::ChooseRoot() {
    setCurrentItem(m_root);
    // Called directly because selecting the root when it is already current changes no selection,
    // and itemSelectionChanged would not fire; the pages rely on Chose(-1) to reset.
    OnSelection();
}

void DriveTree::ChooseDrive(int drive) {
    // Out-of-range positions are ignored; a valid one reaches OnSelection through the selection
    // change.
    if (drive >= 0 && drive < m_root->childCount())
        setCurrentItem(m_root->child(drive));
}

void DriveTree::OnSelection() {
    const QList<QTreeWidgetItem*> chosen = selectedItems();
    QTreeWidgetItem* item = chosen.isEmpty() ? nullptr : chosen.front();
    // Only the first selected item counts; the root and an empty selection both give -1.
    m_chosen = item != nullptr && item != m_root ? item->data(0, Qt::UserRole).toInt() : -1;
    for (int i = 0; i < m_root->childCount(); ++i)
        m_root->child(i)->setCheckState(0, i == m_chosen ? Qt::Checked : Qt::Unchecked);
    emit Chose(m_chosen);
}

QStringList DriveDetails(const std::vector<DriveInfo>& inventory, int drive) {
    const auto n = static_cast<std::uint32_t>(drive);
    const DriveInfo& info = inventory[n];
    const DriveRecord record = MakeDriveRecord(info);
    const std::pair<QString, QString> entries[] = {
        {DriveTree::tr("Drive: %1"), DriveTree::tr("Disk # %1").arg(n)},
        {DriveTree::tr("Device: %1"), ShownName(info.devicePath)},
        {DriveTree::tr("Model: %1"), ModelText(info)},
        {DriveTree::tr("Media Type: %1"), KindText(info)},
        {DriveTree::tr("Interface Type: %1"), ShownName(record.interfaceType)},
        {DriveTree::tr("Firmware: %1"), ShownName(record.firmware)},
        {DriveTree::tr("Total Sectors: %1"), QString::fromStdString(record.totalSectors)},
        {DriveTree::tr("Total Cylinders: %1"), QString::fromStdString(record.totalCylinders)},
        {DriveTree::tr("Total Heads: %1"), QString::fromStdString(record.totalHeads)},
        {DriveTree::tr("Device Size: %1"),
         QString("%1 (%2)").arg(ShownSize(info.sizeBytes), ExactBytes(info.sizeBytes))},
        {DriveTree::tr("Serial Number: %1"), ShownName(record.serialNumber)},
        {DriveTree::tr("Mounted at: %1"), MountPointsText(info.mountPoints)},
    };
    // What is not known is left out rather than shown as an empty caption.
    QStringList lines;
    for (const auto& [caption, value] : entries) {
        if (value.isEmpty())
            continue;
        // One blank line separates the entries, with none before the first, which is always the
        // drive line since "Disk # n" is never empty.
        if (!lines.isEmpty())
            lines << QString();
        lines << caption.arg(value);
    }
    // The mount entry is empty exactly when nothing is mounted, so this line stands in its place.
    if (info.mountPoints.empty())
        lines << QString() << DriveTree::tr("Not mounted");
    return lines;
}

QString DriveDescription(const std::vector<DriveInfo>& inventory, int drive) {
    const DriveInfo& info = inventory[static_cast<std::size_t>(drive)];
    QStringList parts{ShownName(info.devicePath)};
    if (const QString model = ModelText(info); !model.isEmpty())
        parts << model;
    parts << ShownSize(info.sizeBytes);
    if (!info.serial.empty())
        parts << DriveTree::tr("serial %1").arg(ShownName(info.serial));
    // The number shown is the inventory position as given.
    return DriveTree::tr("Disk # %1 (%2)").arg(drive).arg(parts.join(", "));
}

} // namespace twl::gui
