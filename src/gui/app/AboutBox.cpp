#include "app/AboutBox.h"

#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace twl::gui {
namespace {

constexpr int kWidth = 560;

// A line of the band under the picture: wrapped to the box's width, so a longer text or a
// larger font grows the box instead of being cut off.
QLabel* BandLine(const QString& text, const char* colour) {
    auto* line = new QLabel(text);
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    line->setStyleSheet(QString("color: %1;").arg(colour));
    return line;
}

} // namespace

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("About Tarnwell Linux"));
    auto* picture = new QLabel;
    const QSize size(kWidth, 230);
    picture->setPixmap(QIcon(":/tips/about-picture.svg").pixmap(size));
    picture->setFixedSize(size);

    auto* band = new QWidget;
    band->setObjectName("aboutBand");
    band->setAttribute(Qt::WA_StyledBackground);
    band->setStyleSheet("#aboutBand { background: #16304f; }");
    auto* lines = new QVBoxLayout(band);
    lines->setContentsMargins(40, 14, 40, 14);
    lines->addWidget(BandLine(tr(kAboutText), "#cfe3ff"));
    lines->addWidget(BandLine(tr("Click anywhere to close."), "#8fa9cc"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(picture);
    layout->addWidget(band);
    // The width is the picture's; the height follows the wrapped text.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void AboutBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        accept();
    QDialog::mousePressEvent(event);
}

} // namespace twl::gui
