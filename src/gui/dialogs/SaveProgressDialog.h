#pragma once

// The progress window of Save Checked and Save All: the files saved of all, the bytes written
// of all, the rate and the time left, and the file being saved. Stop, Esc and the close box
// ask the main window to stop (it holds the save while the user is asked). It is modeless and
// goes when the main window is told that the save has ended.

#include "core/EngineEvents.h"
#include "dialogs/ProgressPanel.h"

#include <QDialog>

class QPushButton;

namespace twl::gui {

class SaveProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit SaveProgressDialog(QWidget* parent = nullptr);

    // What happens before the first file (connecting to a server).
    void ShowStatus(const QString& text) { m_panel->ShowStatus(text); }
    // Where the save stands; the rate and time left are measured from its first report.
    void ShowProgress(const SaveProgressInfo& progress);
    // The same, measured over `seconds`.
    void ShowProgress(const SaveProgressInfo& progress, double seconds);
    const ProgressPanel& Panel() const { return *m_panel; }
    QPushButton& StopButton() const { return *m_stop; }

    void reject() override { emit stopAsked(); }

signals:
    // Stop, Esc or the close box.
    void stopAsked();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    ProgressPanel* m_panel = nullptr;
    QPushButton* m_stop = nullptr;
    bool m_started = false;
};

} // namespace twl::gui
