/*
 * Runs a volume scan as a chain of modal steps. The user first picks a scan mode. A thorough scan
 * then also asks for a sector range within the source, and finally the scan dialog runs against
 * the session. Each cancel or failure is told to the user through the prompter and returns false;
 * only an accepted scan dialog returns true. The session's processing mode is saved before the
 * scan dialog and put back after it, whatever the outcome.
 */
#include "dialogs/VolumeScanProcedure.h"

#include "app/ProgramTexts.h"
#include "dialogs/DiskScanDialog.h"
#include "dialogs/SectorRangeDialog.h"
#include "dialogs/VolumeScanDialog.h"
#include "volumes/ScanRange.h"

namespace twl::gui {
bool RunScanProcedure(QWidget* parent, Prompter& prompter, RecoverySession& session) {
    DiskScanDialog modes(parent);
    if (prompter.RunDialog(modes) != QDialog::Accepted)
        return false;
    VolumeSearch search(ProcessingMode::kScan, modes.Mode());
    // An empty optional ends the procedure with an error here, before any size is built from the
    // range.
    const std::optional<SectorRange> whole = WholeSourceRange(session.Source());
    if (!whole) {
        prompter.Tell(QMessageBox::Critical, Caption(),
                      QCoreApplication::translate("twl::gui::VolumeScanProcedure",
                                                  "The disk or image holds no sectors to scan."));
        return false;
    }
    if (search.sweep == ScanMode::kThorough) {
        // The scan reaches the first 2^32 sectors (2 TiB) of a larger disk.
        SectorRangeDialog range(std::uint64_t{whole->end} + 1, prompter, parent);
        if (prompter.RunDialog(range) != QDialog::Accepted) {
            prompter.Tell(
                QMessageBox::NoIcon, Caption(),
                QCoreApplication::translate("twl::gui::VolumeScanProcedure", "Operation canceled"));
            return false;
        }
        // Only a thorough scan sets start and end; other modes keep what the VolumeSearch
        // constructor gave them.
        search.start = range.Start();
        search.end = range.End();
    }
    // Saved here and restored right after exec, so the session leaves the scan in the mode it
    // entered with, accepted or not.
    const ProcessingMode mode = session.Mode();
    VolumeScanDialog scan(session, search, prompter, parent);
    const int result = scan.exec();
    session.SetMode(mode);
    if (result == QDialog::Accepted)
        return true;
    prompter.Tell(QMessageBox::Critical, Caption(),
                  QCoreApplication::translate("twl::gui::VolumeScanProcedure",
                                              "Operation Cancelled by User"));
    return false;
}

} // namespace twl::gui
