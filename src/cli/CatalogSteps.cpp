/*
 * Prepares the catalogue a command works on, from either a scan info file or a volume of the
 * source. Option parsing fills a VolumeRequest; OpenRequestedVolume then opens the source, sets
 * the mode, discovers volumes only up to the requested row and opens that row. ObtainCatalogue
 * chains these: it loads the scan info file or opens the volume, builds the tree and, if asked,
 * runs Turbo Scan. Setup failures come back as exit statuses, while the completed flag separately
 * says whether tree building ran through. All messages go to context.err.
 */
#include "CatalogSteps.h"

#include "CliEvents.h"
#include "SourceArgument.h"
#include "ext2/TreeBuilder.h"
#include "scaninfo/ScanInfoCommands.h"
#include "session/ListedVolumes.h"
#include "session/TreeOperations.h"

#include <ostream>

namespace twl::cli {
namespace {

// Opens the requested row; prints the outcome's text when it fails, and a note on features
// the volume is read without understanding when it opens.
bool OpenVolume(RecoverySession& session, const VolumeRequest& request, CliContext& context) {
    // OpenListedVolume is given this as the answer to the damaged-primary question: it prints the
    // question and answers with request.backupSearch instead of reading input, so
    // --no-backup-search answers no.
    const auto askSearch = [&] {
        context.err << kPrimaryDamagedQuestion << '\n';
        return request.backupSearch;
    };
    std::string text;
    // The request holds a 1-based row, so --volume 3 opens listed index 2.
    const OpenOutcome outcome = OpenListedVolume(session, request.volume - 1, askSearch, &text);
    // Any text the outcome leaves is printed, whether or not the volume opened.
    if (!text.empty())
        context.err << text << '\n';
    return outcome == OpenOutcome::kOpened;
}

// The size or pane line comes first, then every message the worker's events collected.
void PrintClosingTexts(const CliEvents& events, const std::string& sizeLine, CliContext& context) {
    context.err << sizeLine << '\n';
    for (const std::string& message : events.Messages())
        context.err << message << '\n';
}

} // namespace

std::string ParseVolumeOptions(const ParsedArguments& args, VolumeRequest& request) {
    // A missing --volume reads as "1". Values above 0xFFFFFFFF fail, and 0 is refused because rows
    // count from 1.
    const auto volume = ParseUnsigned(args.Value("--volume").value_or("1"), 0xFFFFFFFF);
    if (!volume || *volume == 0)
        return "--volume takes a row number from 1";
    request.volume = *volume;
    const auto mode = ParseMode(args.Value("--mode").value_or("auto"));
    if (!mode)
        return std::string("--mode takes one of: ") + kModeChoices;
    request.mode = *mode;
    // Backup-superblock search is on unless --no-backup-search is given.
    request.backupSearch = !args.Has("--no-backup-search");
    // The scan options go last; their error text, or empty on success, becomes the result.
    return ParseScanOptions(args, request.scan);
}

int OpenRequestedVolume(RecoverySession& session, const VolumeRequest& request, const char* command,
                        CliContext& context) {
    const Status opened = OpenSourceArgument(request.source, session);
    if (!opened.Ok()) {
        context.err << "twl " << command << ": " << Describe(opened) << '\n';
        return kExitUsage;
    }
    // The mode is set before discovery because DiscoverVolumes reads it back from the session.
    session.SetMode(request.mode);
    // The volume asked for is enough: a sweep does not go on past it.
    const Discovery discovery = DiscoverVolumes(session, request.scan, context, request.volume);
    if (!discovery.error.empty()) {
        context.err << "twl " << command << ": " << discovery.error << '\n';
        return kExitUsage;
    }
    // DiscoverVolumes has already printed its no-volumes text, so only the exit status is left to
    // give.
    if (discovery.listed == 0)
        return kExitNotFound;
    // For example, --volume 3 on a source listing 2 rows is a usage error naming both numbers.
    if (request.volume > discovery.listed) {
        context.err << "twl " << command << ": no volume " << request.volume << "; "
                    << request.source << " lists " << discovery.listed << '\n';
        return kExitUsage;
    }
    return OpenVolume(session, request, context) ? kExitOk : kExitNotFound;
}

// A failed open is a usage error and prints no worker messages. An open that succeeds but holds no
// catalogue is not-found after the messages are printed.
int LoadScanInfo(RecoverySession& session, const std::string& path, CliContext& context) {
    CliEvents events(context);
    const ScanInfoOpening opening = OpenScanInformationFile(session, path, events);
    if (!opening.openStatus.Ok()) {
        context.err << kCouldNotOpenScanInfo << ": " << Describe(opening.openStatus) << '\n';
        return kExitUsage;
    }
    for (const std::string& message : events.Messages())
        context.err << message << '\n';
    return opening.opened ? kExitOk : kExitNotFound;
}

bool CreateTree(RecoverySession& session, CliContext& context) {
    CliEvents events(context);
    // Counters and the stop flag are reset so a previous run's counts or stop request do not carry
    // into this build; the size line below reads these counters.
    session.Counters() = {};
    session.Stop().Clear();
    // Qualified so that the session-level tree builder is called and not this function.
    twl::CreateTree(session, events);
    events.EndProgressLine();
    PrintClosingTexts(events, SizeLineText(session.Counters()), context);
    return events.Result() == WorkerResult::kCompleted;
}

bool RunTurbo(RecoverySession& session, CliContext& context) {
    CliEvents events(context);
    session.Stop().Clear();
    // The counters are not reset here, so they go on from the tree build; the closing line is the
    // events' first pane text.
    const bool ranToEnd = RunTurboScan(session, events);
    events.EndProgressLine();
    PrintClosingTexts(events, events.Pane1(), context);
    return ranToEnd;
}

// Returns kExitOk once a catalogue source is open, even when building stopped; callers must also
// check completed.
int ObtainCatalogue(RecoverySession& session, const std::optional<std::string>& scanInfo,
                    const VolumeRequest& request, bool turbo, const char* command,
                    CliContext& context, bool& completed) {
    if (scanInfo) {
        if (const int status = LoadScanInfo(session, *scanInfo, context); status != kExitOk)
            return status;
    } else if (const int status = OpenRequestedVolume(session, request, command, context);
               status != kExitOk) {
        return status;
    }
    // A scan info file's catalogue counts as complete without CreateTree, and the || skips the
    // build.
    completed = scanInfo || CreateTree(session, context);
    // Turbo Scan runs only on a completed catalogue, and its own result replaces completed.
    if (completed && turbo)
        completed = RunTurbo(session, context);
    return kExitOk;
}

// Prints nothing when every sector could be read.
void ReportUnreadable(const RecoverySession& session, CliContext& context) {
    if (session.Source().UnreadableSectors() != 0)
        context.err << "twl: " << session.Source().UnreadableSectors()
                    << " sectors could not be read and were taken as zeros\n";
}

} // namespace twl::cli
