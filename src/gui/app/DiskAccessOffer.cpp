/*
 * Finds the privileged disk helper and wraps it in a DiskAccess callable that the engine calls
 * when it cannot open a device itself. The helper command comes from TWL_DISK_HELPER, or else from
 * pkexec and the helper installed or built beside the program. An overwrite goes straight to the
 * helper. A read is allowed only on the UI thread: it first asks the user, then runs the helper on
 * a thread of its own while a local event loop keeps the windows painted, and it reports any
 * failure other than a declined password.
 */
#include "app/DiskAccessOffer.h"

#include "app/ProgramTexts.h"
#include "app/Prompter.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cstdlib>
#include <thread>

namespace twl::gui {
namespace {

// Returns false when no application object exists yet, so a call made before QApplication is built
// counts as off the UI thread.
bool OnUiThread() {
    return QCoreApplication::instance() != nullptr &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Runs the helper away from the UI thread while the windows keep drawing; input waits, so
// nothing can be started twice meanwhile.
HelperOpened RunWhileDrawing(const std::vector<std::string>& command, DiskUse use,
                             const std::string& device) {
    HelperOpened opened;
    QEventLoop loop;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The thread writes `opened` and then queues the quit. Because the quit is queued, it waits
    // for exec even if the helper ends first. A direct call could run before exec starts, and the
    // loop would then never end.
    std::thread helper([&] {
        opened = OpenThroughHelper(command, use, device);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // Joining after the loop ends makes sure the thread's write to `opened` is finished before it
    // is returned.
    helper.join();
    QApplication::restoreOverrideCursor();
    return opened;
}

UniqueFd OfferToRead(Prompter& prompter, const std::vector<std::string>& command,
                     const std::string& device) {
    const QString name = QString::fromStdString(device);
    const QMessageBox::StandardButton answer = prompter.Ask(
        QMessageBox::Question, Caption(),
        QCoreApplication::translate("twl::gui::DiskAccessOffer",
                                    "You have no permission to read %1.\n\nRead it with "
                                    "administrator rights? The system asks for the password; "
                                    "the disk is opened read-only and nothing is ever written "
                                    "to it.")
            .arg(name),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
    // A "No", or a closed box, opens nothing and never starts the helper.
    if (answer != QMessageBox::Yes)
        return {};
    HelperOpened opened = RunWhileDrawing(command, DiskUse::kRead, device);
    // A declined password prompt is the user's own choice, so it gets no warning; every other
    // failure shows the helper's reason.
    if (!opened.fd.Valid() && opened.failure != HelperFailure::kDeclined)
        prompter.Tell(QMessageBox::Warning, Caption(),
                      QCoreApplication::translate("twl::gui::DiskAccessOffer",
                                                  "%1 could not be opened with administrator "
                                                  "rights: %2")
                          .arg(name, QString::fromStdString(opened.reason)));
    return std::move(opened.fd);
}

bool SameFolder(const QString& a, const QString& b) {
    const QString canonical = QFileInfo(a).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, so two missing folders never
    // count as the same.
    return !canonical.isEmpty() && canonical == QFileInfo(b).canonicalFilePath();
}

} // namespace

std::vector<std::string> DiskHelperCommand(const QString& programFolder) {
    // Set and non-empty, the variable is the whole command, with no pkexec. Set but empty, it
    // turns the helper off.
    if (const char* given = std::getenv("TWL_DISK_HELPER"))
        return *given != '\0' ? std::vector<std::string>{given} : std::vector<std::string>{};
    if (FindProgram("pkexec").empty())
        return {};
    // An installed program runs only the helper installed with it, by the very path its polkit
    // actions name (pkexec compares paths as spelled: "bin/../libexec" would fall to its own
    // action, which asks every time); the build folder's helper is for the program run from
    // that folder.
    QString helper = QDir::cleanPath(programFolder + "/" + TWL_HELPER_FROM_PROGRAM);
    // Falls back to the build folder's helper only when the program itself runs from that folder.
    if (!QFile::exists(helper) && SameFolder(programFolder, TWL_PROGRAM_BUILT_FOLDER))
        helper = TWL_HELPER_BUILT;
    if (!QFile::exists(helper))
        return {};
    return PkexecCommand(QFile::encodeName(helper).toStdString());
}

DiskAccess DiskAccessOffer(Prompter& prompter, std::vector<std::string> command) {
    if (command.empty())
        return {};
    // The prompter is captured by reference, so it must outlive every copy of the returned access.
    return [&prompter, command = std::move(command)](const std::string& device,
                                                     DiskUse use) -> UniqueFd {
        if (use == DiskUse::kOverwrite)
            return std::move(OpenThroughHelper(command, use, device).fd);
        // A worker thread cannot show the question box, so a read asked from one gets an invalid
        // descriptor.
        if (!OnUiThread())
            return {};
        return OfferToRead(prompter, command, device);
    };
}

} // namespace twl::gui
