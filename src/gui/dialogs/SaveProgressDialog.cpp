/*
 * Feeds a save's progress reports into a ProgressPanel and turns every way of closing into
 * stopAsked. The first report starts the panel's clock, so the rate and time left are measured
 * from then. The two-argument ShowProgress takes the elapsed seconds from its caller.
 */
#include "dialogs/SaveProgressDialog.h"

#include "models/ShownName.h"

#include <QCloseEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace twl::gui {

SaveProgressDialog::SaveProgressDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Saving Files"));
    setModal(false);
    m_panel = new ProgressPanel;
    m_panel->ShowStatus(tr("Preparing to save"));
    // Hides the item line until a report carries a path.
    m_panel->ShowItem(QString());
    m_stop = new QPushButton(tr("Stop Saving"));
    connect(m_stop, &QPushButton::clicked, this, &SaveProgressDialog::stopAsked);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_panel);
    layout->addWidget(m_stop, 0, Qt::AlignRight);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    m_panel->setMinimumWidth(440); // the layout keeps the window at least this wide
}

void SaveProgressDialog::ShowProgress(const SaveProgressInfo& progress) {
    if (!m_started) {
        m_panel->StartClock();
        m_started = true;
    }
    ShowProgress(progress, m_panel->Seconds());
}

void SaveProgressDialog::ShowProgress(const SaveProgressInfo& progress, double seconds) {
    // By the bytes; a save of empty files only goes by the files.
    const bool byBytes = progress.bytesTotal != 0;
    const std::uint64_t done = byBytes ? progress.bytesDone : progress.filesDone;
    const std::uint64_t total = byBytes ? progress.bytesTotal : progress.filesTotal;
    // For example, a save of empty files with 3 of 4 done shows 75%. A zero total shows 0%.
    m_panel->ShowPercent(total == 0 ? 0 : static_cast<int>(done * 100 / total));
    m_panel->ShowStatus(
        tr("%1 of %2 files saved").arg(progress.filesDone).arg(progress.filesTotal));
    // The amount is always shown in bytes, even when the percent goes by files.
    m_panel->ShowAmount(progress.bytesDone, progress.bytesTotal, seconds);
    // An empty path hides the item line again.
    m_panel->ShowItem(progress.path.empty() ? QString() : ShownName(progress.path));
}

void SaveProgressDialog::closeEvent(QCloseEvent* event) {
    event->ignore(); // the window goes when the save has ended
    emit stopAsked();
}

} // namespace twl::gui
