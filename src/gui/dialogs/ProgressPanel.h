#pragma once

// The body every progress window of the program shares: "Progress Completed" with the percent
// and the bar, a line that says what is being done, the amount done of the whole, the rate
// with the time left, the item being worked on (cut in the middle, whole in its tooltip) and
// a note under them. Each line is one line of text, so that none is ever drawn clipped.

#include <QElapsedTimer>
#include <QLabel>
#include <QWidget>
#include <cstdint>

class QProgressBar;

namespace twl::gui {

// A one-line label that shows as much of its text as fits, cut in the middle, and the whole
// text in its tooltip.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    void SetFullText(const QString& text);
    const QString& FullText() const { return m_full; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Elide();

    QString m_full;
};

// "H:MM:SS".
QString ClockText(double seconds);

class ProgressPanel : public QWidget {
    Q_OBJECT
public:
    explicit ProgressPanel(QWidget* parent = nullptr);

    // The rate and the time left are measured from here.
    void StartClock();
    double Seconds() const;

    void ShowPercent(int percent);
    void ShowStatus(const QString& text);
    // "4.1 MB of 14.4 MB" (exact bytes in the tooltip), and the rate and time left measured
    // over `seconds` since the start; the rate is left out until it means something.
    void ShowAmount(std::uint64_t done, std::uint64_t total, double seconds);
    // "38.5 MB/s, time left 0:00:12"; a negative `secondsLeft` is not known.
    void ShowRate(double bytesPerSecond, double secondsLeft);
    // The item being worked on; an empty text hides the line.
    void ShowItem(const QString& text);
    // Lines under the rest; an empty text hides them.
    void ShowNote(const QString& text);

    QString PercentText() const { return m_percent->text(); }
    int Value() const;
    QString StatusText() const { return m_status->text(); }
    QString AmountText() const { return m_amount->text(); }
    QString RateText() const { return m_rate->text(); }
    QString NoteText() const { return m_note->text(); }
    QLabel& AmountLabel() const { return *m_amount; }
    QLabel& RateLabel() const { return *m_rate; }
    ElidedLabel& ItemLabel() const { return *m_item; }

private:
    QLabel* m_percent = nullptr;
    QProgressBar* m_bar = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_amount = nullptr;
    QLabel* m_rate = nullptr;
    ElidedLabel* m_item = nullptr;
    QLabel* m_note = nullptr;
    QElapsedTimer m_clock;
};

} // namespace twl::gui
