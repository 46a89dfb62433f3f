#include "wizard/VolumeDiscovery.h"

#include "app/ProgramTexts.h"
#include "dialogs/VolumeScanProcedure.h"
#include "session/ListedVolumes.h"
#include "session/SourceOpening.h"
#include "volumes/LogicalVolumeScan.h"

namespace twl::gui {

QStringList WalkSentences(const WalkReport& walk) {
    QStringList sentences;
    for (const std::string& note : TableWalkNotes(walk)) {
        QString sentence = QString::fromStdString(note);
        sentence[0] = sentence[0].toUpper();
        sentences << sentence + '.';
    }
    return sentences;
}

Discovery DiscoverVolumes(QWidget* page, Prompter& prompter, RecoverySession& session,
                          ProcessingMode mode) {
    session.Lists().FreeBoth();
    session.SetMode(mode);
    if (mode != ProcessingMode::kScan) {
        EngineEvents quiet;
        // The tables only: the sweep, when it is wanted, runs under its own dialogs.
        if (FindVolumes(session, VolumeSearch(ProcessingMode::kTable), quiet).listed > 0) {
            session.SetMode(mode);
            return Discovery::kTables;
        }
        session.SetMode(mode);
        // A source that is itself a file system is that one volume: no sweep of a disk's
        // worth of sectors to find it.
        if (mode == ProcessingMode::kAuto &&
            ListVolumeAtStart(session.Source(), session.Lists(), session.ScanStop(), quiet))
            return Discovery::kSweep;
        if (mode == ProcessingMode::kTable) {
            QWidget* before = prompter.SetParent(page);
            // On a disk with a GUID partition table, what the walk met there says why none
            // was found; the box of a disk with a master boot record alone stays as it was.
            QStringList text{QCoreApplication::translate(
                "twl::gui::VolumeDiscovery", "No volumes found.\nPlease use Scan for Volumes.")};
            if (session.Lists().walk.gpt)
                text << WalkSentences(session.Lists().walk);
            prompter.Tell(QMessageBox::Critical, Caption(), text.join("\n\n"));
            prompter.SetParent(before);
            return Discovery::kNotFound;
        }
    }
    // The sweep forgets the walk; what the tables showed still explains why it was needed.
    const WalkReport walk = session.Lists().walk;
    const bool found = RunScanProcedure(page, prompter, session);
    if (mode != ProcessingMode::kScan)
        session.Lists().walk = walk;
    return found ? Discovery::kSweep : Discovery::kNotFound;
}

} // namespace twl::gui
