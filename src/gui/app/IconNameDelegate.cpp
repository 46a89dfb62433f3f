/*
 * Draws wrapped item names for the large-icon view. paint first lets the style draw the picture,
 * the mark box and the selection with the text cleared. It then draws the name itself, line by
 * line, centred inside the room left beside the box. WrappedNameLines does the breaking with
 * QTextLayout and caps the count at the lines that fit, cutting the last one in its middle.
 */
#include "app/IconNameDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QTextLayout>

namespace twl::gui {

QStringList WrappedNameLines(const QString& text, const QFont& font, int width, int most) {
    QStringList lines;
    // No width or no lines allowed gives an empty list, and nothing is drawn.
    if (width <= 0 || most <= 0)
        return lines;
    QTextLayout layout(text, font);
    QTextOption wrap;
    wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(wrap);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        // With most = 3, the first two lines are taken as laid out, and the third gets all the
        // remaining text, middle-elided to the width. With most = 1, the whole name is elided onto
        // one line. elidedText leaves a rest that fits unchanged.
        if (lines.size() + 1 == most) {
            // The last line there is room for takes the rest, cut in its middle.
            const QString rest = text.mid(line.textStart());
            lines << QFontMetrics(font).elidedText(rest, Qt::ElideMiddle, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

void IconNameDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    // Any item without word wrap, such as the small-icon and list modes, is drawn by Qt from the
    // original option.
    if (!item.features.testFlag(QStyleOptionViewItem::WrapText)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QWidget* widget = option.widget;
    QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
    // The name's room: beside the mark box, from where Qt would put its first line down to
    // the item's bottom.
    const QRect first = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
    const QRect box = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &item, widget);
    // Starts 4 px right of the mark box when there is one, otherwise 2 px in from the item's left
    // edge.
    const int left = box.isValid() ? box.right() + 4 : option.rect.left() + 2;
    const QRect room(QPoint(left, first.top()),
                     QPoint(option.rect.right() - 2, option.rect.bottom()));
    const QString text = item.text;
    item.text.clear(); // the picture, the box and the selection as Qt draws them
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

    const QFontMetrics metrics(item.font);
    // For example, a room 50 px high with a 16 px font gives 3 lines. There is always at least one
    // line, even when the room is shorter than a line.
    const int most = std::max(1, room.height() / metrics.height());
    const QStringList lines = WrappedNameLines(text, item.font, room.width(), most);
    const bool selected = item.state.testFlag(QStyle::State_Selected);
    painter->save();
    painter->setFont(item.font);
    painter->setPen(item.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    QRect line(room.left(), room.top(), room.width(), metrics.height());
    for (const QString& shown : lines) {
        // Each line is centred across the room, and the next is drawn one font height lower.
        painter->drawText(line, Qt::AlignHCenter | Qt::AlignTop, shown);
        line.translate(0, metrics.height());
    }
    painter->restore();
}

} // namespace twl::gui
