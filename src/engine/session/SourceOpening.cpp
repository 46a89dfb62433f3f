/*
 * Takes a front end from a chosen drive or image to an open volume. OpenSource makes the choice
 * the session's source. FindVolumes sets the session's mode, then fills the session's lists by
 * walking partition tables, sweeping for superblocks, or both. OpenSourceVolume chains these two
 * steps and opens one listed row through OpenListedVolume. The mode is set before anything is
 * counted, so ListedVolumeCount and the later open read the list that this search selected.
 */
#include "session/SourceOpening.h"

#include "volumes/ScanRange.h"

namespace twl {
namespace {

// The sweep's range: the whole source, or the thorough range the search names. Returns the
// range check's text when it does not fit.
std::string SweepRange(SectorSource& source, const VolumeSearch& search, SectorRange& range) {
    const std::optional<SectorRange> whole = WholeSourceRange(source);
    if (!whole)
        return "the source holds no sectors to scan";
    range = *whole;
    if (search.sweep != ScanMode::kThorough)
        return {};
    // A missing start is 0 and a missing end is the source's last sector. Both are converted to
    // signed values for CheckSectorRange.
    const auto start = static_cast<std::int64_t>(search.start.value_or(0));
    const auto end = static_cast<std::int64_t>(search.end.value_or(whole->end));
    // The limit passed is a sector count, not a last sector: a last sector of 999 gives 1000.
    const RangeCheck check = CheckSectorRange(start, end, std::uint64_t{whole->end} + 1);
    if (check != RangeCheck::kOk)
        return std::string(RangeCheckText(check));
    range = {static_cast<SectorNo>(start), static_cast<SectorNo>(end)};
    return {};
}

} // namespace

Status OpenSource(RecoverySession& session, const SourceChoice& choice) {
    if (choice.drive == kImageDriveId)
        return session.Source().SelectImageFile(choice.imagePath);
    return session.Source().SelectDrive(choice.drive);
}

VolumeListing FindVolumes(RecoverySession& session, const VolumeSearch& search,
                          EngineEvents& events) {
    VolumeListing listing;
    SectorSource& source = session.Source();
    session.SetMode(search.mode);
    bool sweep = search.mode == ProcessingMode::kScan;
    // The previous walk report is cleared first, so a kScan run leaves no stale report behind.
    session.Lists().walk = {};
    if (!sweep) {
        const TableListing tables =
            ListVolumesFromTable(source, source.CurrentDriveId(), session.Lists());
        if (search.walked)
            search.walked(tables.walk);
        // Because of short-circuiting, ListVolumeAtStart runs only in kAuto when the tables gave
        // no Linux partition. When it finds a file system at sector 0 it fills the found list
        // itself, and no sweep follows.
        sweep = tables.linuxFound == 0 && search.mode == ProcessingMode::kAuto &&
                !ListVolumeAtStart(source, session.Lists(), session.ScanStop(), events);
    }
    if (sweep) {
        SectorRange range;
        listing.rangeError = SweepRange(source, search, range);
        if (listing.rangeError.empty())
            ScanWorker(source, session.Lists(), search.sweep, range.start, range.end,
                       session.ScanStop(), events, search.wanted);
    }
    // Counted after the lists are filled, using the mode set above.
    listing.listed = ListedVolumeCount(session);
    return listing;
}

VolumeOpening OpenSourceVolume(RecoverySession& session, const SourceChoice& choice,
                               const VolumeSearch& search, std::size_t row,
                               const std::function<bool()>& searchForBackup, EngineEvents& events) {
    VolumeOpening opening;
    opening.source = OpenSource(session, choice);
    if (!opening.source.Ok())
        return opening;
    opening.listing = FindVolumes(session, search, events);
    // outcome still holds its default kNoSuchVolume here, so its text reports the missing row.
    if (row >= opening.listing.listed) {
        opening.text = OpenOutcomeText(opening.outcome);
        return opening;
    }
    opening.outcome = OpenListedVolume(session, row, searchForBackup, &opening.text);
    return opening;
}

} // namespace twl
