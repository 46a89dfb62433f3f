/*
 * Implements the shared progress body and a label that cuts long text in the middle. ElidedLabel
 * keeps the full text and cuts it again whenever the text is set or the label is resized. Each
 * ProgressPanel Show method updates one line. ShowAmount derives the rate and time left from the
 * bytes done over the elapsed seconds and passes them to ShowRate. Seconds stays 0 until
 * StartClock is called.
 */
#include "dialogs/ProgressPanel.h"

#include "models/ShownSize.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace twl::gui {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
    // The window keeps its width; a long path gives way, not the window.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Plain text, so characters in a path are never read as markup.
    setTextFormat(Qt::PlainText);
}

void ElidedLabel::SetFullText(const QString& text) {
    m_full = text;
    setToolTip(text);
    Elide();
}

QSize ElidedLabel::minimumSizeHint() const {
    // A zero width lets layouts shrink the label freely, and Elide then shows whatever fits.
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    Elide();
}

void ElidedLabel::Elide() {
    // Guards against a negative contents width before eliding.
    const int room = std::max(0, contentsRect().width());
    setText(fontMetrics().elidedText(m_full, Qt::ElideMiddle, room));
}

QString ClockText(double seconds) {
    // Rounds to the nearest second and shows negatives as zero. For example, 3725.6 becomes 3726,
    // which is "1:02:06". Hours are not padded.
    const auto whole = static_cast<long long>(std::max(0.0, seconds) + 0.5);
    return QString("%1:%2:%3")
        .arg(whole / 3600)
        .arg(whole / 60 % 60, 2, 10, QChar('0'))
        .arg(whole % 60, 2, 10, QChar('0'));
}

namespace {

// A one-line label that is never given less height than its text needs.
QLabel* LineLabel() {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return label;
}

} // namespace

ProgressPanel::ProgressPanel(QWidget* parent) : QWidget(parent) {
    m_percent = LineLabel();
    m_percent->setText("0%");
    m_bar = new QProgressBar;
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    m_status = LineLabel();
    m_amount = LineLabel();
    m_rate = LineLabel();
    m_rate->setObjectName("progressRate");
    m_item = new ElidedLabel;
    m_item->setObjectName("progressItem");
    // The item and note lines stay hidden until they are given text.
    m_item->hide();
    m_note = LineLabel();
    m_note->hide();
    QLabel* title = LineLabel();
    title->setText(tr("Progress Completed"));
    auto* percentRow = new QHBoxLayout;
    percentRow->addWidget(title);
    percentRow->addWidget(m_percent);
    percentRow->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(percentRow);
    layout->addWidget(m_bar);
    for (QLabel* line :
         {static_cast<QLabel*>(m_status), m_amount, m_rate, static_cast<QLabel*>(m_item), m_note})
        layout->addWidget(line);
}

void ProgressPanel::StartClock() {
    m_clock.start();
}

double ProgressPanel::Seconds() const {
    // Before StartClock the timer is invalid, so this returns 0, which ShowAmount treats as too
    // early for a rate.
    return m_clock.isValid() ? static_cast<double>(m_clock.elapsed()) / 1e3 : 0;
}

void ProgressPanel::ShowPercent(int percent) {
    // Out-of-range input is pinned, so 120 shows as 100% and -5 as 0%.
    const int shown = std::clamp(percent, 0, 100);
    m_percent->setText(QString("%1%").arg(shown));
    m_bar->setValue(shown);
}

int ProgressPanel::Value() const {
    return m_bar->value();
}

void ProgressPanel::ShowStatus(const QString& text) {
    m_status->setText(text);
}

void ProgressPanel::ShowAmount(std::uint64_t done, std::uint64_t total, double seconds) {
    m_amount->setText(tr("%1 of %2").arg(ShownSize(done), ShownSize(total)));
    m_amount->setToolTip(tr("%1 of %2").arg(ExactBytes(done), ExactBytes(total)));
    // Under half a second the rate says nothing yet.
    if (seconds < 0.5 || done == 0) {
        // A zero rate makes ShowRate show "measuring", whatever the time left.
        ShowRate(0, -1);
        return;
    }
    // For example, 40 MB done in 2 s gives 20 MB/s. With a 100 MB total, the 60 MB left take 3 s.
    const double bytesPerSecond = static_cast<double>(done) / seconds;
    ShowRate(bytesPerSecond,
             total > done ? static_cast<double>(total - done) / bytesPerSecond : 0.0);
}

void ProgressPanel::ShowRate(double bytesPerSecond, double secondsLeft) {
    // The negated comparison also catches NaN.
    if (!(bytesPerSecond > 0)) {
        m_rate->setText(tr("Rate: measuring"));
        return;
    }
    // An unknown or infinite time left shows the rate alone.
    if (secondsLeft < 0 || !std::isfinite(secondsLeft))
        m_rate->setText(tr("Rate: %1").arg(ShownRate(bytesPerSecond)));
    else
        m_rate->setText(
            tr("Rate: %1, time left %2").arg(ShownRate(bytesPerSecond), ClockText(secondsLeft)));
}

void ProgressPanel::ShowItem(const QString& text) {
    m_item->SetFullText(text);
    m_item->setVisible(!text.isEmpty());
}

void ProgressPanel::ShowNote(const QString& text) {
    m_note->setText(text);
    m_note->setVisible(!text.isEmpty());
}

} // namespace twl::gui
