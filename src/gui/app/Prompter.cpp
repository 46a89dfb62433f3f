/*
 * Routes each message box, file dialog, item choice and custom dialog through one Prompter. Each
 * request first takes the matching test queue (answers, files, choices or dialogs). Without a
 * queued entry, unattended mode returns a fixed answer, and only otherwise is a real Qt dialog
 * shown, parented to m_parent. SaveFileName, OpenFileName, OpenImageFile and FolderName all draw
 * from the one m_files queue, in call order.
 */
#include "app/Prompter.h"

#include "dialogs/ImageFileDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QScreen>

namespace twl::gui {
namespace {

// Over the middle of the window, also before the window manager has placed it.
void CentreOn(QWidget& box, const QWidget* parent) {
    // Sized first so that rect() below holds the size the box will be shown at.
    box.adjustSize();
    // A hidden parent has no placed frame yet, so the box centres on its own screen's free area
    // instead.
    const QRect area = parent != nullptr && parent->isVisible() ? parent->frameGeometry()
                                                                : box.screen()->availableGeometry();
    // Centre onto centre: on a 1920x1080 area (centre 959,539) a 400x200 box (rect centre 199,99)
    // moves to 760,440.
    box.move(area.center() - box.rect().center());
}

} // namespace

// Any icon other than error or warning shows as information.
QMessageBox::Icon BoxIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::kError:
        return QMessageBox::Critical;
    case MessageIcon::kWarning:
        return QMessageBox::Warning;
    default:
        return QMessageBox::Information;
    }
}

// Takes the view's size explicitly, so the text need not end in a zero byte.
QString EngineText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QMessageBox::StandardButton Prompter::Ask(QMessageBox::Icon icon, const QString& caption,
                                          const QString& text, QMessageBox::StandardButtons buttons,
                                          QMessageBox::StandardButton defaultButton) {
    m_shown.push_back(text);
    // Called before an answer is chosen, so the observer sees the text even when a queued answer
    // follows.
    if (m_observer)
        m_observer(text);
    // Queued answers are used in order, one per call, whatever the box's buttons are.
    if (!m_answers.empty()) {
        const QMessageBox::StandardButton answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    // Unattended: a box with only Ok gets Ok; any other set of buttons gets No.
    if (m_unattended)
        return buttons == QMessageBox::Ok ? QMessageBox::Ok : QMessageBox::No;
    QMessageBox box(icon, caption, text, buttons, m_parent);
    // NoButton leaves the choice of default to QMessageBox.
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    CentreOn(box, m_parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString Prompter::SaveFileName(const QString& caption, const QString& proposed,
                               const QString& filter, const QString& extension,
                               bool confirmOverwrite) {
    QString path;
    // A queued path skips the dialog but still goes through the extension step below.
    if (!m_files.empty()) {
        path = m_files.front();
        m_files.pop_front();
    } else if (m_unattended) {
        return {};
    } else {
        QFileDialog dialog(m_parent, caption, proposed, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(extension);
        // The option is the inverse of confirmOverwrite: with it false, Qt asks nothing about an
        // existing file.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !confirmOverwrite);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        path = dialog.selectedFiles().front();
    }
    // A name typed without an extension gets the default one.
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += "." + extension;
    return path;
}

QString Prompter::AskPath(const std::function<QString()>& ask) {
    if (!m_files.empty()) {
        const QString path = m_files.front();
        m_files.pop_front();
        return path;
    }
    return m_unattended ? QString() : ask();
}

QString Prompter::OpenFileName(const QString& caption, const QString& filter) {
    return AskPath(
        [&] { return QFileDialog::getOpenFileName(m_parent, caption, QString(), filter); });
}

QString Prompter::OpenImageFile(const QString& caption) {
    // With a queued file, AskPath returns it without calling ask, so the empty function is never
    // run.
    if (!m_files.empty())
        return AskPath({});
    // The program's own picker, run as any dialog is, so that a queued answer can use it.
    ImageFileDialog dialog(m_parent, caption);
    // RunDialog lets a queued dialog answer fill in and accept the picker; unattended, the picker
    // is rejected.
    if (RunDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    // Reached only after an accepted choice that has a file.
    dialog.Remember();
    return dialog.selectedFiles().front();
}

QString Prompter::FolderName(const QString& caption, const QString& start) {
    return AskPath([&] { return QFileDialog::getExistingDirectory(m_parent, caption, start); });
}

} // namespace twl::gui

namespace twl::gui {

int Prompter::ChooseItem(const QString& caption, const QString& label, const QStringList& items) {
    m_shown.push_back(label);
    if (!m_choices.empty()) {
        const int choice = m_choices.front();
        m_choices.pop_front();
        return choice;
    }
    if (m_unattended)
        return -1;
    bool chosen = false;
    // Not editable, starting at the first item; chosen stays false on Cancel.
    const QString item = QInputDialog::getItem(m_parent, caption, label, items, 0, false, &chosen);
    // indexOf gives the first match, so among duplicate texts the first index is returned.
    return chosen ? static_cast<int>(items.indexOf(item)) : -1;
}

int Prompter::RunDialog(QDialog& dialog) {
    if (!m_dialogs.empty()) {
        // Taken off the queue before it runs, so a nested RunDialog inside the answer takes the
        // next one.
        const std::function<int(QDialog&)> answer = std::move(m_dialogs.front());
        m_dialogs.pop_front();
        return answer(dialog);
    }
    if (m_unattended)
        return QDialog::Rejected;
    return dialog.exec();
}

} // namespace twl::gui
