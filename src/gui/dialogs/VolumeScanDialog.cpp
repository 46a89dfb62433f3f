/*
 * Runs a volume search on a worker thread while showing its finds and progress. The worker reports
 * through Events, which stores progress, finds and messages under a mutex. A 33 ms timer drains
 * them into the list and bar on the UI thread. Stop or Esc pauses the sweep while asking whether
 * to stop. The worker posts OnWorkerEnded as its last act; that method shows the final progress,
 * any range error and the messages, then accepts. The destructor stops and joins a worker still
 * running.
 */
#include "dialogs/VolumeScanDialog.h"

#include "app/ProgramTexts.h"
#include "app/WorkerThread.h"
#include "volumes/ScanRange.h"

#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace twl::gui {
namespace {

// Progress reaches the screen at most this often; finds and the end are never dropped.
constexpr int kRefreshMs = 33;

} // namespace

// Only the latest position survives between refreshes; earlier ones are overwritten.
void VolumeScanDialog::Events::ScanProgress(std::uint64_t position, std::uint64_t total) {
    std::lock_guard lock(m_mutex);
    m_pending.position = position;
    m_pending.total = total;
}

// Finds accumulate until taken, so none is dropped.
void VolumeScanDialog::Events::Found(const std::string& text) {
    std::lock_guard lock(m_mutex);
    m_pending.found.push_back(text);
}

// Messages are kept apart and shown only once the sweep has ended.
void VolumeScanDialog::Events::Message(MessageIcon icon, const std::string& text) {
    std::lock_guard lock(m_mutex);
    m_messages.emplace_back(icon, text);
}

// The dialog learns of the end from the thread itself.
void VolumeScanDialog::Events::WorkerDone(WorkerResult /*result*/) {}

VolumeScanDialog::Events::Taken VolumeScanDialog::Events::Take() {
    std::lock_guard lock(m_mutex);
    // The finds are handed over and cleared. Position and total are kept, so a later tick with no
    // new report redraws the same value instead of seeing a zero total and skipping.
    Taken taken = std::move(m_pending);
    m_pending = {};
    m_pending.position = taken.position;
    m_pending.total = taken.total;
    return taken;
}

std::vector<std::pair<MessageIcon, std::string>> VolumeScanDialog::Events::TakeMessages() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_messages, {});
}

VolumeScanDialog::VolumeScanDialog(RecoverySession& session, VolumeSearch search,
                                   Prompter& prompter, QWidget* parent)
    : QDialog(parent), m_session(session), m_search(std::move(search)), m_prompter(prompter) {
    setWindowTitle(tr("Tarnwell Linux Logical Volume Search"));
    m_found = new QListWidget;
    m_found->setMinimumWidth(380);
    auto* heading = new QLabel(tr("Volume Information"));
    m_percent = new QLabel("0%");
    m_bar = new QProgressBar;
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    m_status = new QLabel;
    m_stop = new QPushButton(tr("Stop Scanning"));
    // Enter triggers Stop.
    m_stop->setDefault(true);
    // Stop takes the same path as Esc, through reject.
    connect(m_stop, &QPushButton::clicked, this, &VolumeScanDialog::reject);
    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(new QLabel(tr("Progress Completed")));
    progressRow->addWidget(m_percent);
    progressRow->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addWidget(m_found);
    layout->addLayout(progressRow);
    layout->addWidget(m_bar);
    layout->addWidget(m_status);
    layout->addWidget(m_stop, 0, Qt::AlignRight);
    m_refresh = new QTimer(this);
    m_refresh->setInterval(kRefreshMs);
    connect(m_refresh, &QTimer::timeout, this, &VolumeScanDialog::ShowProgress);
}

VolumeScanDialog::~VolumeScanDialog() {
    // Never leave the sweep running into a dialog that is gone.
    if (m_worker != nullptr) {
        m_session.ScanStop().RequestStop();
        // Resume after the stop request, so that a sweep paused by an open question wakes up and
        // sees the stop before the join.
        m_session.ScanStop().Resume();
        m_worker->wait();
        delete m_worker;
    }
}

void VolumeScanDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The zero-delay start runs once the show has finished, and only on the first show.
    if (m_worker == nullptr)
        QTimer::singleShot(0, this, &VolumeScanDialog::Start);
}

void VolumeScanDialog::Start() {
    if (m_worker != nullptr)
        return;
    // Clears stop and pause state left over from an earlier sweep.
    m_session.ScanStop().Clear();
    // The worker posts its own end as its last act: a sweep that ends at once is not missed.
    m_worker = StartWorkerThread(
        [this] {
            // Written by the worker and read on the UI thread only after OnWorkerEnded has joined
            // it.
            m_listing = FindVolumes(m_session, m_search, m_events);
            QMetaObject::invokeMethod(this, &VolumeScanDialog::OnWorkerEnded, Qt::QueuedConnection);
        },
        m_workerThreadId);
    m_refresh->start();
}

void VolumeScanDialog::ShowProgress() {
    Events::Taken taken = m_events.Take();
    for (const std::string& text : taken.found)
        m_found->insertItem(0, QString::fromStdString(text));
    // Nothing to draw until the sweep has reported a total.
    if (taken.total == 0)
        return;
    const int percent = ScanPercent(taken.position, taken.total);
    m_status->setText(QString::fromStdString(ScanProgressText(taken.position, taken.total)));
    m_percent->setText(QString("%1%").arg(percent));
    m_bar->setValue(percent);
}

void VolumeScanDialog::reject() {
    // Ignored before the start, after the end, and during the question itself, for example on a
    // second Esc while the question is open.
    if (m_worker == nullptr || m_ended || m_asking)
        return;
    // The sweep waits at its next window while the question is open.
    m_asking = true;
    m_session.ScanStop().Pause();
    QWidget* before = m_prompter.SetParent(this);
    const bool stop =
        m_prompter.Ask(QMessageBox::Question, Caption() + " ", tr("Do you want to stop Process?"),
                       QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    m_prompter.SetParent(before);
    if (stop)
        m_session.ScanStop().RequestStop();
    m_session.ScanStop().Resume();
    m_asking = false;
    if (m_ended) // the worker ended while the question was open
        OnWorkerEnded();
}

void VolumeScanDialog::OnWorkerEnded() {
    m_ended = true;
    if (m_asking)
        return; // taken up again once the question is answered
    // The timer stops before a final drain, so the last finds and the final position still reach
    // the screen.
    m_refresh->stop();
    ShowProgress();
    // The worker posted this call as its last act, so the join does not wait on further sweep
    // work.
    m_worker->wait();
    delete m_worker;
    m_worker = nullptr;
    // A stopped sweep keeps the percent it reached.
    if (!m_session.ScanStop().StopRequested()) {
        m_percent->setText("100%");
        m_bar->setValue(100);
    }
    QWidget* before = m_prompter.SetParent(this);
    if (!m_listing.rangeError.empty())
        m_prompter.Tell(QMessageBox::Critical, Caption(),
                        QString::fromStdString(m_listing.rangeError));
    for (const auto& [icon, text] : m_events.TakeMessages())
        m_prompter.Tell(BoxIcon(icon), Caption() + " ", QString::fromStdString(text));
    m_prompter.SetParent(before);
    // The dialog is accepted whether the sweep finished or was stopped.
    QDialog::accept();
}

QStringList VolumeScanDialog::FoundRows() const {
    QStringList rows;
    // Rows in list order, newest find first.
    for (int row = 0; row < m_found->count(); ++row)
        rows << m_found->item(row)->text();
    return rows;
}

QString VolumeScanDialog::StatusText() const {
    return m_status->text();
}

QString VolumeScanDialog::PercentText() const {
    return m_percent->text();
}

int VolumeScanDialog::ProgressValue() const {
    return m_bar->value();
}

} // namespace twl::gui
