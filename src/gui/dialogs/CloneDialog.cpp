/*
 * Runs a clone or imaging copy on a worker thread and shows its progress. The worker reports
 * through Events, which keeps the counters in atomics and the latest rescue status under a mutex,
 * and a 250 ms timer on the GUI thread reads them in Refresh. Messages and the worker's end are
 * posted to the dialog's thread. Stop, Esc and closing pause the copy through the session's stop
 * control while the user is asked. The worker thread is deleted in OnWorkerDone or, if the dialog
 * goes first, in the destructor after stopping and waiting for it.
 */
#include "dialogs/CloneDialog.h"

#include "app/ProgramTexts.h"
#include "app/WorkerThread.h"
#include "models/ShownSize.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace twl::gui {
namespace {

constexpr int kRefreshMs = 250;

QString UnreadableText(std::uint64_t count) {
    // Singular only for exactly 1; a count of 0 reads as "0 unreadable sectors".
    return count == 1 ? CloneDialog::tr("1 unreadable sector")
                      : CloneDialog::tr("%1 unreadable sectors").arg(count);
}

// "trimming at sector 5000, 50% done" and "10 bad sectors (5.1 kB) in 2 areas, last good
// read 0:01:15 ago".
QString RescueNote(const RescueStatus& status) {
    // Bad sectors count as done in the percent, alongside finished ones.
    const QString where = CloneDialog::tr("Pass: %1 at sector %2, %3% done")
                              .arg(QString::fromStdString(status.pass))
                              .arg(status.position)
                              .arg(CopyPercent(status.finished + status.bad, status.total));
    // The plural text fills %1 with the count here, so both forms are left with one marker, filled
    // with the size below.
    const QString bad = status.bad == 1 ? CloneDialog::tr("1 bad sector (%1)")
                                        : CloneDialog::tr("%1 bad sectors (%2)").arg(status.bad);
    const QString areas = status.badAreas == 1
                              ? CloneDialog::tr("in 1 area")
                              : CloneDialog::tr("in %1 areas").arg(status.badAreas);
    return where + "\n" +
           CloneDialog::tr("%1 %2, last good read %3 ago")
               .arg(bad.arg(ShownSize(status.bad * kSectorSize)), areas,
                    ClockText(status.sinceGoodRead));
}

} // namespace

void CloneDialog::Events::CopyProgress(std::uint64_t copied, std::uint64_t all) {
    // Called on the worker thread; the atomics let Refresh read the counts without a lock.
    done.store(copied);
    total.store(all);
}

void CloneDialog::Events::CopyUnreadable(std::uint64_t count) {
    unreadable.store(count);
}

void CloneDialog::Events::RescueProgress(const RescueStatus& status) {
    // The status is copied whole under the mutex, so Refresh never sees half of an update.
    const std::lock_guard lock(m_statusMutex);
    m_status = status;
}

std::optional<RescueStatus> CloneDialog::Events::LastStatus() {
    const std::lock_guard lock(m_statusMutex);
    return m_status;
}

// The worker's closing words are a box the worker waits on, as every worker's are.
void CloneDialog::Events::Message(MessageIcon icon, const std::string& text) {
    // Once the window is closing, no box is posted, so the worker is not held.
    if (m_dialog.m_closing.load())
        return;
    // Blocking: the worker waits until the box is dismissed, which keeps text, captured by
    // reference, alive while the lambda runs.
    QMetaObject::invokeMethod(
        &m_dialog,
        [this, icon, &text] {
            // Checked again because the destructor may have set the flag while this call was
            // queued; the call then returns at once and releases the worker.
            if (m_dialog.m_closing.load())
                return;
            // Refreshed first so the box appears over the latest counts.
            m_dialog.Refresh();
            m_dialog.m_prompter.Tell(BoxIcon(icon), Caption(), QString::fromStdString(text));
        },
        Qt::BlockingQueuedConnection);
}

void CloneDialog::Events::WorkerDone(WorkerResult result) {
    QMetaObject::invokeMethod(
        &m_dialog,
        [dialog = &m_dialog, completed = result == WorkerResult::kCompleted] {
            dialog->OnWorkerDone(completed);
        },
        Qt::QueuedConnection);
}

CloneDialog::CloneDialog(std::unique_ptr<RecoverySession> session, CopyJob job, Prompter& prompter,
                         QWidget* parent)
    : QDialog(parent), m_session(std::move(session)), m_job(std::move(job)), m_prompter(prompter) {
    const bool clone = m_job.kind == CopyKind::kClone;
    setWindowTitle((clone ? tr("Tarnwell Linux Data Recovery ver %1 Disk Cloning")
                          : tr("Tarnwell Linux Data Recovery ver %1 Disk Imaging"))
                       .arg(TWL_VERSION));
    // Modeless, so the main window stays usable while the copy runs.
    setModal(false);
    m_panel = new ProgressPanel;
    m_stop = new QPushButton(clone ? tr("Stop Cloning") : tr("Stop Imaging"));
    connect(m_stop, &QPushButton::clicked, this, &CloneDialog::AskStop);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_panel);
    layout->addWidget(m_stop, 0, Qt::AlignRight);
    // Lines that come and go (the copy's state) make the window taller, never clipped.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    m_panel->setMinimumWidth(400); // the layout keeps the window at least this wide
    m_refresh = new QTimer(this);
    m_refresh->setInterval(kRefreshMs);
    // The timer starts in Start and stops in OnWorkerDone.
    connect(m_refresh, &QTimer::timeout, this, &CloneDialog::Refresh);
}

CloneDialog::~CloneDialog() {
    // Never leave the copy running into a window that is gone. A closing message the worker
    // is already waiting on is let through without a box.
    if (m_worker != nullptr) {
        m_closing.store(true);
        // Resume after RequestStop releases a copy held by AskStop's Pause, so the copy can see
        // the stop.
        m_session->Stop().RequestStop();
        m_session->Stop().Resume();
        // Waits in 10 ms steps while processing events, so a blocking Message from the worker can
        // run and return at once instead of deadlocking; user input is excluded so nothing new is
        // started meanwhile.
        while (!m_worker->wait(10))
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        delete m_worker;
    }
}

void CloneDialog::Start() {
    if (m_worker != nullptr)
        return;
    // Clears any stop left from an earlier run before the worker reads it.
    m_session->Stop().Clear();
    m_panel->StartClock();
    // Shows 0 of the job's count before the first report arrives.
    ShowCopyProgress(0, m_job.count);
    m_worker = StartWorkerThread(
        [this] {
            // m_report is written here on the worker and read only after the thread has been
            // waited for.
            m_report = RunCopyWorker(m_session->Source(), m_job, m_session->Stop(), m_events);
        },
        m_workerThreadId);
    m_refresh->start();
}

void CloneDialog::Refresh() {
    ShowCopyProgress(m_events.done.load(), m_events.total.load());
    // When a status exists, its note replaces the unreadable-count note that ShowCopyProgress has
    // just set.
    if (const std::optional<RescueStatus> status = m_events.LastStatus())
        ShowRescueStatus(*status);
}

void CloneDialog::ShowRescueStatus(const RescueStatus& status) {
    // -1 is passed in place of the time left when nothing is pending.
    m_panel->ShowRate(status.bytesPerSecond, status.pending != 0 ? status.secondsLeft : -1);
    m_panel->ShowNote(RescueNote(status));
}

void CloneDialog::ShowCopyProgress(std::uint64_t done, std::uint64_t total) {
    m_panel->ShowPercent(CopyPercent(done, total));
    m_panel->ShowStatus(QString::fromStdString(CopyProgressText(done, total)));
    // Sector counts become bytes by multiplying by kSectorSize.
    m_panel->ShowAmount(done * kSectorSize, total * kSectorSize, m_panel->Seconds());
    m_panel->ShowNote(UnreadableText(m_events.unreadable.load()));
}

void CloneDialog::AskStop() {
    // Does nothing once the copy has ended, and m_asking keeps a second question from opening over
    // the first.
    if (m_worker == nullptr || m_asking)
        return;
    // The copy waits at its next sector while the question is open.
    m_asking = true;
    m_session->Stop().Pause();
    // The question is parented to this window while it is open, and the previous parent is
    // restored afterwards.
    QWidget* before = m_prompter.SetParent(this);
    const bool stop = m_prompter.Ask(QMessageBox::Question,
                                     tr("Tarnwell Linux Data Recovery ver %1").arg(TWL_VERSION),
                                     tr("Do you want to stop the process?"),
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    m_prompter.SetParent(before);
    if (stop)
        m_session->Stop().RequestStop();
    // Resumed whether or not the user chose to stop; when they did, the stop is requested first,
    // so the copy sees it when it wakes.
    m_session->Stop().Resume();
    m_asking = false;
}

void CloneDialog::closeEvent(QCloseEvent* event) {
    event->ignore(); // the window goes when the copy has ended
    AskStop();
}

void CloneDialog::OnWorkerDone(bool completed) {
    m_refresh->stop();
    if (m_worker != nullptr) {
        // The worker has posted its end but may still be returning, so the thread is waited for
        // before it is deleted.
        m_worker->wait();
        delete m_worker;
        m_worker = nullptr;
    }
    // A last refresh shows the final counters before the window hides.
    Refresh();
    hide();
    // Emitted after hiding; the dialog object stays, so the receiver can still read Report().
    emit Ended(completed);
}

} // namespace twl::gui
