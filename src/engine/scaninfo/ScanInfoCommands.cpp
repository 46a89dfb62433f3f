/*
 * Saves a recovery session's scan information to a file and loads it back, reporting each step to
 * the user through EngineEvents as log rows, progress and messages. Loading has two stages.
 * PrepareScanInformation reads the file and checks that its source is still present and still has
 * the stored fingerprint, without changing the session. AdoptPreparedScanInfo then moves what was
 * loaded into the session. OpenScanInformationFile runs both stages in one call. AdoptScanInfo
 * checks and takes over a LoadedScanInfo that was read by other means. Adopting must come only
 * after a successful check, because it moves the loaded data and the reopened image out of their
 * holders.
 */
#include "scaninfo/ScanInfoCommands.h"

#include "core/TimeText.h"
#include "ext2/TurboScan.h"
#include "ext2/VolumeOpen.h"
#include "scaninfo/ScanInfoReader.h"
#include "scaninfo/ScanInfoWriter.h"
#include "scaninfo/SourceIdentity.h"

namespace twl {
namespace {

// Reopens the image a loaded file names; null when it is not there any more.
std::unique_ptr<BlockReader> ReopenImage(const SectorSource& source, const SourceBlock& block) {
    // A non-image source gives null here, which FindSourceAgain treats as a drive to sample rather
    // than as a missing image.
    if (block.driveId != kImageDriveId)
        return nullptr;
    // The image path is rebuilt as folder + "/" + name; a failed open leaves `.reader` null.
    return source.OpenPath(block.imageFolder + "/" + block.imageName).reader;
}

// Moves every part of `loaded` into the session, so `loaded` is left emptied and must not be used
// afterwards; `image` is null for a drive source.
void TakeOver(RecoverySession& session, LoadedScanInfo& loaded,
              std::unique_ptr<BlockReader> image) {
    // The source is rebuilt from the fields the file stored, not sampled again here.
    SectorSource::StoredSource stored;
    stored.driveId = loaded.source.driveId;
    stored.size = loaded.source.sourceSize;
    stored.fingerprintSector = loaded.source.fingerprintSector;
    stored.fingerprint = loaded.source.fingerprint;
    stored.imageFolder = loaded.source.imageFolder;
    stored.imageName = loaded.source.imageName;
    session.Source().AdoptStored(stored, std::move(image));
    session.SetScanInfoLoaded(true);
    session.Lists() = std::move(loaded.lists);
    session.SetVolume(std::move(loaded.volume));
    session.Catalogue() = std::move(loaded.catalog);
    // Counters are recounted from the adopted catalogue rather than read from the file.
    session.Counters() = RecountCatalogue(session.Catalogue());
    // Every file and folder of the loaded tree was an entry found.
    session.Counters().entriesFound = session.Counters().files + session.Counters().folders;
    session.SetMode(ProcessingMode::kAuto);
}

// Callers use this only on failure; kOk falls through to an empty text.
std::string ReadFailureText(ScanInfoReadResult result, const LoadedScanInfo& loaded,
                            const std::string& path) {
    switch (result) {
    case ScanInfoReadResult::kCannotOpen:
        return kCouldNotOpenScanInfo;
    case ScanInfoReadResult::kNotScanInfo:
        return kNotScanInfoText;
    case ScanInfoReadResult::kDamaged:
        return "The scan info file " + path + " is damaged: " + loaded.damage;
    case ScanInfoReadResult::kOk:
        break;
    }
    return {};
}

// Whether the source a loaded file names is still there and still the one it was saved from;
// an image source is reopened into `image`. Reads the source, changes nothing.
bool FindSourceAgain(SectorSource& source, const SourceBlock& stored,
                     std::unique_ptr<BlockReader>& image, EngineEvents& events) {
    // For a drive this stays null and the drive is sampled below; for an image a null result means
    // the file is no longer at its saved path.
    image = ReopenImage(source, stored);
    if (stored.driveId == kImageDriveId && !image) {
        events.Message(MessageIcon::kError, kImageMoved);
        return false;
    }
    // Both branches sample at the sector the file recorded, so `now` can be compared field by
    // field with the stored block.
    const SourceSample now = image ? SampleImage(*image, stored.fingerprintSector)
                                   : SampleDrive(source, stored.driveId, stored.fingerprintSector);
    // Any non-empty difference text counts as a different source, and the message shows that text
    // after the mismatch label.
    if (const std::string difference = SourceDifference(stored, now); !difference.empty()) {
        events.Message(MessageIcon::kError,
                       std::string(OpenOutcomeText(OpenOutcome::kFingerprintMismatch)) + ": " +
                           difference);
        return false;
    }
    return true;
}

} // namespace

bool AdoptScanInfo(RecoverySession& session, LoadedScanInfo& loaded, EngineEvents& events) {
    std::unique_ptr<BlockReader> image;
    // On false the session is left as it was, and the user has already been told why.
    if (!FindSourceAgain(session.Source(), loaded.source, image, events))
        return false;
    TakeOver(session, loaded, std::move(image));
    return true;
}

bool SaveScanInformation(RecoverySession& session, const std::string& path, EngineEvents& events,
                         StopControl* stop) {
    // Every log row of this save carries the same start time.
    const std::string time = CurrentTimeText();
    // The file is named as created only once it is: a refused path gets the failure row alone.
    const auto created = [&] {
        events.LogRow({0, "Saving Scan Information Started", "File Created " + path, time},
                      LogIcon::kInformation);
    };
    // Returning false asks the writer to stop; with no StopControl the save always runs to the
    // end.
    const auto progress = [&](int percent) {
        events.Progress(percent);
        return stop == nullptr || !stop->ShouldStop();
    };
    const Status status = WriteScanInfoFile(session, path, progress, created);
    // Progress is reset whether the write succeeded or not.
    events.Progress(0);
    if (!status.Ok()) {
        events.LogRow({0, "Saving Scan Information Failed", "File Not Saved " + path, time},
                      LogIcon::kError);
        events.Message(MessageIcon::kError, "Scan information was not saved: " + Describe(status));
        return false;
    }
    events.LogRow({0, "Saving Scan Information Completed", "File Saved " + path, time},
                  LogIcon::kSuccess);
    events.Message(MessageIcon::kInformation, "Saving scan information completed");
    return true;
}

bool OpenScanInformation(RecoverySession& session, const std::string& path, EngineEvents& events) {
    return OpenScanInformationFile(session, path, events).opened;
}

// No StopControl is passed, so the read cannot be cancelled here.
ScanInfoOpening OpenScanInformationFile(RecoverySession& session, const std::string& path,
                                        EngineEvents& events) {
    PreparedScanInfo prepared = PrepareScanInformation(session, path, events);
    if (prepared.ready)
        AdoptPreparedScanInfo(session, prepared, events);
    // openStatus is set only when the file could not be opened; otherwise it keeps its default.
    return {prepared.ready, prepared.openStatus};
}

PreparedScanInfo PrepareScanInformation(RecoverySession& session, const std::string& path,
                                        EngineEvents& events, StopControl* stop) {
    PreparedScanInfo prepared;
    prepared.path = path;
    // The time is kept in `prepared` so that the later success row shows when retrieval began.
    prepared.time = CurrentTimeText();
    events.LogRow({0, "Retrieving Scan Information", "File Opened " + path, prepared.time},
                  LogIcon::kInformation);
    LoadedScanInfo& loaded = prepared.loaded;
    const ScanInfoReadResult result = ReadScanInfoFile(path, loaded, [&](int percent) {
        events.Progress(percent);
        if (stop != nullptr)
            stop->ShouldStop(); // held here while the user is asked
    });
    events.Progress(0);
    // A cancelled read returns with `ready` false and no error message.
    if (stop != nullptr && stop->StopRequested())
        return prepared;
    if (result != ScanInfoReadResult::kOk) {
        events.Message(MessageIcon::kError, ReadFailureText(result, loaded, path));
        // Copies the open failure details that ReadScanInfoFile sets when the file cannot be
        // opened.
        prepared.openStatus = loaded.openStatus;
        return prepared;
    }
    // `ready` is true only when the source is found again; the reopened image stays in `prepared`
    // until it is adopted.
    prepared.ready = FindSourceAgain(session.Source(), loaded.source, prepared.image, events);
    return prepared;
}

// Requires a `prepared` whose `ready` is true: its loaded data and image are moved into the
// session.
void AdoptPreparedScanInfo(RecoverySession& session, PreparedScanInfo& prepared,
                           EngineEvents& events) {
    TakeOver(session, prepared.loaded, std::move(prepared.image));
    events.LogRow({0, "Scan Information Retrieved.", "File Closed " + prepared.path, prepared.time},
                  LogIcon::kSuccess);
}

} // namespace twl
