/*
 * Presents the child nodes of one catalogue folder as a seven-column table. ShowFolder collects
 * the non-header children into m_rows and sorts them; every role is then computed on demand from
 * the node behind a row. The sort column and direction outlive a folder, so each new folder
 * appears in the last chosen order. Mark boxes are read from the nodes' marks or, for folders,
 * from a state callback. Clicks on them are only passed on through rowMarkClicked. Changes that
 * alter the rows, or how all of them look, are wrapped in a model reset.
 */
#include "models/FileListModel.h"

#include "ext2/CatalogPath.h"
#include "ext2/LostFolderOrigins.h"
#include "models/NaturalOrder.h"
#include "models/ShownName.h"
#include "models/ShownSize.h"

#include <QColor>
#include <QDateTime>
#include <QGuiApplication>
#include <QPalette>
#include <algorithm>

namespace twl::gui {

// Bit k of the nine low mode bits maps to character 16 - 2k, so bit 8 is character 0 and bit 0 is
// character 16. Mode 0755 has bits 4 and 1 clear, giving "r w x r - x r - x"; higher bits are
// ignored.
QString PermissionText(std::uint16_t mode) {
    QString text = QStringLiteral("r w x r w x r w x");
    for (int k = 8; k >= 0; --k) {
        if ((mode & (1u << k)) == 0)
            text[16 - 2 * k] = '-';
    }
    return text;
}

// The seconds are read as UTC, so the text is the same in any time zone; 0 gives "01-01-1970
// 00:00:00".
QString ListTime(std::uint32_t seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)
        .toString(QStringLiteral("dd-MM-yyyy  HH:mm:ss"));
}

void FileListModel::ShowFolder(const Catalog* catalog, NodeId folder) {
    beginResetModel();
    m_catalog = catalog;
    m_folder = folder;
    m_rows.clear();
    // With a null catalogue the list stays empty, and data returns nothing because m_catalog is
    // null.
    if (catalog != nullptr) {
        // Walks the sibling chain from first_child until kNoNode, skipping header nodes.
        for (NodeId id = catalog->Node(folder).first_child; id != kNoNode;
             id = catalog->Node(id).next_sibling) {
            if (!catalog->Node(id).is_header)
                m_rows.push_back(id);
        }
    }
    if (catalog != nullptr)
        SortRows(); // in the order the header shows
    // Worked out once per folder; data reuses it for the icon of every row shown under a folder
    // other than the root anchor.
    m_folderOrigin = catalog != nullptr ? OriginOf(*catalog, folder) : NodeOrigin::kTree;
    endResetModel();
}

void FileListModel::SetDetailsMode(bool details) {
    // A full reset rather than dataChanged, because colours, highlight and size hints of every row
    // depend on this flag.
    beginResetModel();
    m_details = details;
    endResetModel();
}

void FileListModel::SetHighlight(const QString& name) {
    // Reset for the same reason: any row may gain or lose the highlight.
    beginResetModel();
    m_highlight = name;
    endResetModel();
}

void FileListModel::RefreshMarks() {
    // Only column 0 carries a box, so the range covers that column over all rows. An empty list
    // signals nothing, since index(-1, 0) would be invalid.
    if (!m_rows.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (index.column() == 0)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

// The value is ignored and no mark is changed here; the box shows something new only once the
// node's mark or the folder state changes elsewhere.
bool FileListModel::setData(const QModelIndex& index, const QVariant&, int role) {
    if (role != Qt::CheckStateRole || index.column() != 0 || !index.isValid())
        return false;
    emit rowMarkClicked(index.row());
    return true;
}

void FileListModel::sort(int column, Qt::SortOrder order) {
    // Stored before sorting, so that ShowFolder for the next folder sorts the same way.
    m_sortColumn = column;
    m_sortOrder = order;
    // Signalled for an empty list too: the header shows the order kept for the next folder.
    emit layoutAboutToBeChanged();
    if (m_catalog != nullptr)
        SortRows();
    emit layoutChanged();
}

// Sizes and inode numbers compare as numbers and dates by time, the rest as text, all in the
// natural order; rows that tie are put in the natural order of their names.
void FileListModel::SortRows() {
    // One key per row, built once, so the comparator does not rebuild text on every comparison.
    struct Key {
        NodeId id;
        std::uint64_t number;
        QString text;
        QString name;
    };
    std::vector<Key> keys;
    keys.reserve(m_rows.size());
    // Only type (2) and attributes (6) compare by shown text. Other columns leave the text empty,
    // so the comparison falls through to the number and then the name; column 0 has number 0 and
    // empty text, so the name alone decides.
    const bool byText = m_sortColumn == 2 || m_sortColumn == 6;
    for (const NodeId id : m_rows) {
        const CatalogNode& node = m_catalog->Node(id);
        std::uint64_t number = 0;
        switch (m_sortColumn) {
        case 1:
            number = node.size;
            break;
        case 3:
            number = node.inode;
            break;
        case 4:
            // The 32-bit times widen into the 64-bit key, so a later time is always the larger
            // number.
            number = node.ctime;
            break;
        case 5:
            number = node.mtime;
            break;
        default:
            break;
        }
        keys.push_back({id, number, byText ? Text(id, m_sortColumn) : QString(), Text(id, 0)});
    }
    // Number first, then text, then name. Two sizes of 10 named "a10" and "a2" put a2 first,
    // because digit runs compare by value.
    const auto less = [](const Key& a, const Key& b) {
        if (a.number != b.number)
            return a.number < b.number;
        if (const int order = NaturalCompare(a.text, b.text); order != 0)
            return order < 0;
        return NaturalLess(a.name, b.name);
    };
    if (m_sortOrder == Qt::AscendingOrder)
        std::sort(keys.begin(), keys.end(), less);
    else
        std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) { return less(b, a); });
    // keys holds exactly one entry per row, so m_rows is overwritten in place in the new order.
    for (std::size_t k = 0; k < keys.size(); ++k)
        m_rows[k] = keys[k].id;
}

Qt::CheckState FileListModel::MarkOf(int row) const {
    // Needs a catalogue and a row within 0 to rowCount() - 1; NodeAt indexes m_rows without a
    // check.
    const NodeId id = NodeAt(row);
    // The callback's 2 and 3 map to checked and partly checked, any other value to unchecked;
    // files, and folders when no callback is set, use the node's own mark.
    if (m_catalog->Node(id).type == kTypeFolder && m_folderState) {
        const int state = m_folderState(id);
        return state == 2 ? Qt::Checked : state == 3 ? Qt::PartiallyChecked : Qt::Unchecked;
    }
    return m_catalog->Node(id).marked != 0 ? Qt::Checked : Qt::Unchecked;
}

Qt::SortOrder FileListModel::SortByClick(int column) {
    // After sorting column 1 ascending, clicking 1 gives descending; clicking 3 next stays
    // descending.
    if (column == m_sortColumn)
        m_sortOrder = m_sortOrder == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    m_sortColumn = column;
    sort(column, m_sortOrder);
    return m_sortOrder;
}

QString FileListModel::Text(NodeId id, int column) const {
    const CatalogNode& node = m_catalog->Node(id);
    switch (column) {
    case 0:
        return ShownName(m_catalog->Name(id));
    case 1:
        return ShownSize(node.size);
    case 2:
        return node.type == kTypeFolder ? tr("Folder") : tr("Regular File");
    case 3:
        return QString::number(node.inode);
    // A folder the program made to hold Turbo Scan's finds has no inode and no times: its
    // dates are left empty rather than shown as 1970.
    case 4:
        return node.inode == 0 ? QString() : ListTime(node.ctime);
    case 5:
        return node.inode == 0 ? QString() : ListTime(node.mtime);
    // Column 6, and any other column number, gives the permission text.
    default:
        return PermissionText(node.mode);
    }
}

int FileListModel::rowCount(const QModelIndex& parent) const {
    // A flat table: a valid parent never has child rows.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const char* const kHeaders[] = {
        QT_TR_NOOP("File Name"),      QT_TR_NOOP("Size"),          QT_TR_NOOP("Type"),
        QT_TR_NOOP("Inode number"),   QT_TR_NOOP("Creation Date"), QT_TR_NOOP("Modification Date"),
        QT_TR_NOOP("File Attributes")};
    // Only horizontal display text is given; anything else, or a section outside 0 to 6, is empty.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section > 6)
        return {};
    return tr(kHeaders[section]);
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || m_catalog == nullptr)
        return {};
    const NodeId id = NodeAt(index.row());
    const CatalogNode& node = m_catalog->Node(id);
    if (role == Qt::TextAlignmentRole) {
        // Size and columns 4 to 6 (both dates and the attributes) align right; name, type and
        // inode align left.
        const bool right = index.column() == 1 || index.column() >= 4;
        return QVariant::fromValue(Qt::AlignVCenter | (right ? Qt::AlignRight : Qt::AlignLeft));
    }
    // Rows alternate in the look's own colours, so that a dark look stays readable; Find's
    // match stands out in orange with dark text in any look.
    const bool highlighted = m_details && !m_highlight.isEmpty() && Text(id, 0) == m_highlight;
    if (role == Qt::BackgroundRole && m_details) {
        if (highlighted)
            return QColor(255, 159, 89);
        // Even rows take AlternateBase and odd rows take Base.
        return QGuiApplication::palette().color(index.row() % 2 == 0 ? QPalette::AlternateBase
                                                                     : QPalette::Base);
    }
    if (role == Qt::ForegroundRole && highlighted)
        return QColor(Qt::black);
    if (role == Qt::CheckStateRole && index.column() == 0)
        return MarkOf(index.row());
    if (role == Qt::DecorationRole && index.column() == 0) {
        // Rows at the root level may be Turbo Scan's containers, each of its own kind.
        const NodeOrigin origin =
            m_folder == kRootAnchor ? OriginOf(*m_catalog, id) : m_folderOrigin;
        return m_icons.Item(node, origin);
    }
    // Returned only outside details mode, and only once SetItemSize has given a valid size.
    if (role == Qt::SizeHintRole && index.column() == 0 && !m_details && m_itemSize.isValid())
        return m_itemSize;
    const bool overwritten = (node.flags & kNodePossiblyOverwritten) != 0;
    if (role == Qt::ToolTipRole && index.column() == 1)
        return ExactBytes(node.size);
    if (role == Qt::ToolTipRole && index.column() == 0) {
        // The whole name, where the column is too narrow for it, what a flag means, and
        // where a lost folder came from.
        QString tip = Text(id, 0);
        if (overwritten)
            tip += "\n" + tr("possibly overwritten: blocks of it were given to other files after "
                             "it was deleted");
        // LostFolderOrigins is built only for rows listed among the lost folder parents, and the
        // line is added only when an origin is found.
        if (m_catalog->LostFolderParents().contains(id)) {
            if (const std::optional<NodeId> origin = LostFolderOrigins(*m_catalog).Of(id))
                tip +=
                    "\n" +
                    tr("came from %1").arg(QString::fromStdString(ShownPath(*m_catalog, *origin)));
        }
        return tip;
    }
    // Checked after the highlight, so a highlighted row that is possibly overwritten keeps black
    // text.
    if (role == Qt::ForegroundRole && overwritten)
        return QColor(160, 0, 0);
    if (role != Qt::DisplayRole)
        return {};
    return Text(id, index.column());
}

} // namespace twl::gui
