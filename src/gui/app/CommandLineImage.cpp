/*
 * Handles a disk image named on the command line. ParseCommandLine decides what was asked for, and
 * ImageProblem checks the path with stat and a trial open. OpenCommandLineImage opens the path as
 * the session's source, finds its volumes on a worker thread under a stoppable progress dialog,
 * lets the user pick one and starts the tree. SweepEvents carries the worker's percent to the UI
 * thread through an atomic. Each failing step reports through Fail and ends the opening, so later
 * steps run only once the earlier ones have succeeded.
 */
#include "app/CommandLineImage.h"

#include "app/MainFrame.h"
#include "app/WorkerThread.h"
#include "core/ManPage.h"
#include "core/Status.h"
#include "dialogs/VolumeFinish.h"
#include "models/ShownName.h"
#include "platform/BlockDevice.h"
#include "session/SourceOpening.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProgressDialog>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace twl::gui {
namespace {

// The sweep's progress, kept for the dialog that the UI thread updates.
class SweepEvents final : public EngineEvents {
public:
    void ScanProgress(std::uint64_t position, std::uint64_t total) override {
        // This runs on the worker thread, and the atomic lets the UI loop read Percent without a
        // lock. A total of 0 stores 0 rather than dividing by zero; position 50 of 200 stores 25.
        m_percent.store(total == 0 ? 0 : static_cast<int>(position * 100 / total));
    }
    int Percent() const { return m_percent.load(); }

private:
    std::atomic<int> m_percent{0};
};

// Finds the image's volumes on a worker, under a progress dialog with Stop: the tables first,
// the quick sweep of the whole image when they list no Linux volume. Returns the rows listed.
std::size_t FindImageVolumes(MainFrame& frame, RecoverySession& session, const QString& name) {
    SweepEvents events;
    QProgressDialog progress(QCoreApplication::translate("twl::gui::CommandLineImage",
                                                         "Scanning %1 for Linux volumes...")
                                 .arg(name),
                             QCoreApplication::translate("twl::gui::CommandLineImage", "Stop"), 0,
                             100, &frame);
    progress.setWindowTitle(Caption());
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(400);
    // An earlier stop request is cleared here, so the new search is not ended at once.
    session.ScanStop().Clear();
    std::atomic<long> threadId{0};
    std::size_t listed = 0;
    // The lambda captures listed and events by reference. That is sound because this function
    // waits for the worker to finish before returning.
    QThread* worker = StartWorkerThread(
        [&] { listed = FindVolumes(session, VolumeSearch{}, events).listed; }, threadId);
    // The loop polls every 20 ms and drives the dialog by hand, so the percent and the Stop button
    // are only seen between waits.
    while (!worker->wait(20)) {
        progress.setValue(events.Percent());
        // Until the dialog shows and holds the window, the user's clicks wait: no command may
        // touch the session while the worker fills its lists.
        QCoreApplication::processEvents(progress.isVisible() ? QEventLoop::AllEvents
                                                             : QEventLoop::ExcludeUserInputEvents);
        // Stop only asks the engine to stop. The loop keeps waiting until the worker has really
        // returned, so listed is final when it is read.
        if (progress.wasCanceled())
            session.ScanStop().RequestStop();
    }
    // The worker is deleted only after wait returned true, that is, after the thread has finished.
    delete worker;
    return listed;
}

// Rows are shown counting from 1: row 0 of 3 reads "volume 1 of 3 at sector N", with the label
// added in brackets when the volume has one.
QString VolumeText(const ListedVolume& volume, std::size_t row, std::size_t rows) {
    QString text =
        QCoreApplication::translate("twl::gui::CommandLineImage", "volume %1 of %2 at sector %3")
            .arg(row + 1)
            .arg(rows)
            .arg(volume.start);
    if (!volume.label.empty())
        text += " (" + ShownName(volume.label) + ")";
    return text;
}

// The row to open: the only one, or the user's choice; -1 when none was chosen.
int ChooseVolume(MainFrame& frame, const std::vector<ListedVolume>& volumes, const QString& name) {
    // A single volume needs no prompt.
    if (volumes.size() == 1)
        return 0;
    QStringList items;
    for (std::size_t row = 0; row < volumes.size(); ++row)
        items << VolumeText(volumes[row], row, volumes.size());
    return frame.Prompts().ChooseItem(
        Caption(),
        QCoreApplication::translate("twl::gui::CommandLineImage",
                                    "%1 holds several Linux volumes: which one?")
            .arg(name),
        items);
}

ImageOpening Fail(MainFrame& frame, const QString& text) {
    frame.Prompts().Tell(QMessageBox::Critical, Caption(), text);
    return ImageOpening::kFailed;
}

} // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
    // The first argument is the program itself, so only the words after it count.
    const QStringList words = arguments.mid(1);
    if (words.isEmpty())
        return {};
    // Help takes precedence over any other word. --man counts only when it is the only word.
    if (words.contains("--help") || words.contains("-h"))
        return {CommandLine::Kind::kHelp, {}, {}};
    if (words == QStringList{"--man"})
        return {CommandLine::Kind::kManPage, {}, {}};
    if (words.size() > 1)
        return {CommandLine::Kind::kMistake, {}, "only one IMAGE can be opened"};
    // A lone "-" is taken as an image name, not as an unknown option.
    if (words[0].startsWith('-') && words[0] != "-")
        return {CommandLine::Kind::kMistake, {}, "unknown option " + words[0]};
    return {CommandLine::Kind::kImage, words[0], {}};
}

std::string ManPage(const std::string& version) {
    ManPageSource page;
    page.name = "tarnwell-linux";
    page.version = version;
    page.summary = "recover files from damaged Linux ext2, ext3 and ext4 disks and disk images";
    page.synopsis = {"[IMAGE]"};
    // The usage text's lines after its first, as one paragraph.
    const std::string usage = kUsageText;
    // This drops the "Usage:" line. If the text had no newline, find would give npos, npos + 1
    // wraps to 0, and the whole text would be kept.
    page.description = usage.substr(usage.find('\n') + 1);
    page.description +=
        "The program reads a disk or image and never writes to it. Its wizard (File > Wizard) "
        "leads through a recovery from a disk or an image, a clone of a disk onto another, or "
        "an image of a disk; Help > Contents explains each step.";
    page.sections = {
        {"OPTIONS", {}, {{"--help", "print the usage and end"}}},
        {"FILES",
         {},
         {{"~/.config/Tarnwell Linux/Tarnwell Linux.conf", "the program's settings"},
          {"IMAGE.map", "the map file an imaging run keeps beside its image"}}},
        {"SEE ALSO", "twl(1), ddrescue(1)", {}},
    };
    return ManPageText(page);
}

// The checks run in order: existence, folder, file type, then, for a regular file, its size and a
// read-only open. The first one that fails returns a message naming the path.
QString ImageProblem(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (stat(native.constData(), &info) != 0)
        return path + ": " + QString::fromLocal8Bit(std::strerror(errno));
    if (S_ISDIR(info.st_mode))
        return QCoreApplication::translate("twl::gui::CommandLineImage",
                                           "%1 is a folder, not a disk image")
            .arg(path);
    if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode))
        return QCoreApplication::translate("twl::gui::CommandLineImage",
                                           "%1 is neither a disk image file nor a block device")
            .arg(path);
    if (S_ISBLK(info.st_mode))
        return {}; // opened by the source, which can offer administrator rights
    if (info.st_size == 0)
        return QCoreApplication::translate("twl::gui::CommandLineImage",
                                           "%1 is empty: it holds no disk image")
            .arg(path);
    // The trial open only tests that the file can be read, and the descriptor is closed straight
    // away.
    const int fd = open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return path + ": " + QString::fromLocal8Bit(std::strerror(errno));
    close(fd);
    return {};
}

ImageOpening OpenCommandLineImage(MainFrame& frame, RecoverySession& session, const QString& path) {
    if (const QString problem = ImageProblem(path); !problem.isEmpty())
        return Fail(frame, problem);
    const std::string native = QFile::encodeName(path).toStdString();
    // For a block device the engine's own description of the status is shown; for a file, a fixed
    // message naming the path is shown.
    if (const Status opened = OpenSource(session, {kImageDriveId, native}); !opened.Ok())
        return Fail(frame, IsBlockDevice(native)
                               ? EngineText(Describe(opened))
                               : QCoreApplication::translate("twl::gui::CommandLineImage",
                                                             "%1: Could not open Image File")
                                     .arg(path));
    const QString name = QFileInfo(path).fileName();
    if (FindImageVolumes(frame, session, name) == 0)
        return Fail(frame, QCoreApplication::translate(
                               "twl::gui::CommandLineImage",
                               "%1 holds no Linux volume: neither its partition tables nor a "
                               "quick scan for ext2/ext3 superblocks found one")
                               .arg(path));
    const std::vector<ListedVolume> volumes = ListedVolumes(session);
    const int row = ChooseVolume(frame, volumes, name);
    // A negative or out-of-range answer from the chooser is treated as no choice.
    if (row < 0 || static_cast<std::size_t>(row) >= volumes.size())
        return ImageOpening::kCancelled;
    std::string text;
    // The callback is asked only when the engine wants consent to search for a backup superblock.
    // The text parameter receives either the failure's wording or a warning to show.
    const OpenOutcome outcome = OpenListedVolume(
        session, static_cast<std::size_t>(row),
        [&] {
            return frame.Prompts().Ask(QMessageBox::Warning, Caption(), PrimaryDamagedQuestion(),
                                       QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        },
        &text);
    if (outcome == OpenOutcome::kBackupDeclined) // the user said no: nothing more to say
        return ImageOpening::kCancelled;
    if (outcome != OpenOutcome::kOpened)
        return Fail(frame, path + ": " + QString::fromStdString(text));
    if (!text.empty()) // read-only features the engine reads past: said, not refused
        frame.Prompts().Tell(QMessageBox::Warning, Caption(), QString::fromStdString(text));
    // The same row and count as in the chooser are passed, so the title names the volume the way
    // the list did.
    frame.ShowImageVolume(path, name,
                          VolumeText(volumes[static_cast<std::size_t>(row)],
                                     static_cast<std::size_t>(row), volumes.size()));
    // The tree build starts only once the volume is open and shown.
    frame.StartTreeCreation();
    return ImageOpening::kStarted;
}

} // namespace twl::gui
