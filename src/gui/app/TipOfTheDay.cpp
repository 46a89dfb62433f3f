/*
 * Shows one translated tip at a time from the tips resource. It starts at a tip picked by the day
 * of the year and steps through the list with Next Tip. The checkbox writes the startup setting as
 * soon as it is toggled.
 */
#include "app/TipOfTheDay.h"

#include "app/ProgramSettings.h"
#include "models/ItemIcons.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace twl::gui {

QStringList LoadTips() {
    QFile file(":/tips/tips.txt");
    QStringList tips;
    // A missing resource gives an empty list; the dialog then shows no text and Next Tip does
    // nothing.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return tips;
    // Blank lines are skipped; each trimmed line is looked up as a source text in the
    // twl::gui::Tips context.
    for (const QString& line : QString::fromUtf8(file.readAll()).split('\n'))
        if (!line.trimmed().isEmpty())
            tips << QCoreApplication::translate("twl::gui::Tips",
                                                line.trimmed().toUtf8().constData());
    return tips;
}

TipOfTheDay::TipOfTheDay(QWidget* parent) : QDialog(parent), m_tips(LoadTips()) {
    setWindowTitle(tr("Tip of the Day"));
    // A different tip each day.
    if (!m_tips.isEmpty())
        m_current = QDate::currentDate().dayOfYear() % static_cast<int>(m_tips.size());
    auto* heading = new QLabel(tr("<b>Did you know...</b>"));
    auto* picture = new QLabel;
    picture->setPixmap(NamedIcon("help-contents").pixmap(32, 32));
    m_text = new QLabel(Tip());
    m_text->setWordWrap(true);
    // Plain text, so markup characters in a tip show as typed.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setMinimumSize(360, 90);
    m_text->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_showAtStartup = new QCheckBox(tr("&Show tips at startup"));
    m_showAtStartup->setChecked(ShowTipsAtStartup());
    // Saved on each toggle, not when the dialog closes.
    connect(m_showAtStartup, &QCheckBox::toggled, this, [](bool on) { SetShowTipsAtStartup(on); });
    auto* next = new QPushButton(tr("&Next Tip"));
    connect(next, &QPushButton::clicked, this, &TipOfTheDay::NextTip);
    auto* close = new QPushButton(tr("&Close"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    auto* tipRow = new QHBoxLayout;
    tipRow->addWidget(picture, 0, Qt::AlignTop);
    tipRow->addWidget(m_text, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_showAtStartup);
    buttons->addStretch();
    buttons->addWidget(next);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(tipRow);
    layout->addLayout(buttons);
}

QString TipOfTheDay::Tip() const {
    return m_tips.isEmpty() ? QString() : m_tips[m_current];
}

void TipOfTheDay::NextTip() {
    if (m_tips.isEmpty())
        return;
    // Wraps around: with 10 tips, tip 9 is followed by tip 0.
    m_current = (m_current + 1) % static_cast<int>(m_tips.size());
    m_text->setText(Tip());
}

} // namespace twl::gui
