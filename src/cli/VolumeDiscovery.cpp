/*
 * Turns command-line words into a processing mode and scan options, then runs the volume search
 * for a session. DiscoverVolumes sets up the search from the session's mode and the options,
 * clears the scan stop flag and prints table-walk notes as they come. Afterwards it prints the
 * search's messages, a count of unreadable sectors and a no-volumes hint. It returns the listed
 * count or a range error.
 */
#include "VolumeDiscovery.h"

#include "CliEvents.h"
#include "session/SourceOpening.h"

#include <cstdint>
#include <ostream>

namespace twl::cli {
namespace {

constexpr const char* kNoLogicalDrives =
    "No volumes found.\nPlease scan for them with --mode scan.";

void ReportWalk(const WalkReport& walk, std::ostream& err) {
    for (const std::string& note : TableWalkNotes(walk))
        err << "twl: " << note << "\n";
}

} // namespace

std::optional<ProcessingMode> ParseMode(const std::string& word) {
    if (word == "table")
        return ProcessingMode::kTable;
    if (word == "scan")
        return ProcessingMode::kScan;
    if (word == "auto")
        return ProcessingMode::kAuto;
    return std::nullopt;
}

std::string ParseScanOptions(const ParsedArguments& args, ScanOptions& scan) {
    scan.thorough = args.Has("--thorough");
    if (!scan.thorough && (args.Has("--start") || args.Has("--end")))
        return "--start and --end set the range of --thorough and go only with it";
    // The same parse applies to --start and --end; for example, "--start x" fails with a message
    // naming --start.
    for (const auto& [name, value] : {std::pair{"--start", &scan.start}, {"--end", &scan.end}}) {
        if (const auto text = args.Value(name)) {
            *value = ParseUnsigned(*text, INT64_MAX);
            if (!*value)
                return std::string(name) + " takes a sector number (0 or more): " + *text;
        }
    }
    return {};
}

Discovery DiscoverVolumes(RecoverySession& session, const ScanOptions& scan, CliContext& context,
                          std::size_t wanted) {
    VolumeSearch search(session.Mode(), scan.thorough ? ScanMode::kThorough : ScanMode::kQuick);
    search.start = scan.start;
    search.end = scan.end;
    // Stops the search once the requested row count is reached; callers that want every volume
    // pass their own count.
    search.wanted = wanted;
    search.walked = [&](const WalkReport& walk) { ReportWalk(walk, context.err); };
    CliEvents events(context);
    session.ScanStop().Clear();
    const VolumeListing listing = FindVolumes(session, search, events);
    events.EndProgressLine();
    // A range error returns at once, with listed still 0 and the worker's messages left unprinted.
    Discovery discovery{0, listing.rangeError};
    if (!discovery.error.empty())
        return discovery;
    for (const std::string& message : events.Messages())
        context.err << message << '\n';
    const SectorSource& source = session.Source();
    if (source.UnreadableSectors() != 0)
        context.err << "twl: " << source.UnreadableSectors()
                    << " sectors could not be read and were taken as zeros\n";
    discovery.listed = listing.listed;
    // Zero listed prints the hint to scan with --mode scan.
    if (discovery.listed == 0)
        context.err << kNoLogicalDrives << '\n';
    return discovery;
}

} // namespace twl::cli
