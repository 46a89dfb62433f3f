#pragma once

// Draws a name under its large picture the way file managers do: wrapped over the lines the
// item has, broken between words where it can and anywhere where it must (names such as
// "f0912345.dat" have no words), the last line cut in its middle when the name is longer.
// Items drawn without word wrap are drawn as Qt draws them.

#include <QStyledItemDelegate>

namespace twl::gui {

class IconNameDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// The lines `text` takes in `width` pixels of `font`, at most `most`, the last one cut in its
// middle when the text does not end there.
QStringList WrappedNameLines(const QString& text, const QFont& font, int width, int most);

} // namespace twl::gui
