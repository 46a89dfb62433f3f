/*
 * Runs tree creation and the turbo scan over the session's open volume. Each goes through a
 * VolumeReader on the session's source and shares the session's catalogue, counters and stop
 * control. Neither does anything without an open volume, and in that case RunTurboScan returns
 * false.
 */
#include "session/TreeOperations.h"

#include "core/TimeText.h"
#include "ext2/TreeBuilder.h"
#include "ext2/TurboScan.h"
#include "ext2/VolumeOpen.h"
#include "ext2/VolumeReader.h"

namespace twl {

void CreateTree(RecoverySession& session, EngineEvents& events) {
    if (session.Volume() == nullptr)
        return;
    // A tree read by a backup superblock says so first: the primary one is damaged.
    if (const std::string backup = BackupSuperblockText(session.Volume()->sb); !backup.empty())
        events.LogRow({0, kTreeCreationProcess, backup, CurrentTimeText()}, LogIcon::kInformation);
    VolumeReader reader(session.Source(), *session.Volume());
    // The reader is a local that the builder uses, so both live only for this call.
    TreeBuilder builder(reader, session.Catalogue(), session.Counters(), session.Stop(), events);
    RunTreeCreation(builder, session.Stop(), events);
}

bool RunTurboScan(RecoverySession& session, EngineEvents& events) {
    if (session.Volume() == nullptr)
        return false;
    VolumeReader reader(session.Source(), *session.Volume());
    TurboScan scan(reader, session.Catalogue(), session.Counters(), session.Stop(), events);
    // Returns whatever the turbo scan run reports.
    return RunTurboScan(scan, session.Catalogue(), session.Stop(), events);
}

} // namespace twl
