#include "app/Startup.h"

#include "app/CommandLineImage.h"
#include "app/MainFrame.h"
#include "app/ProgramSettings.h"

namespace twl::gui {

QString StartUp(MainFrame& frame, RecoverySession& session, const CommandLine& line) {
    // Read first, so that a start with an image counts as the first start too.
    const bool firstStart = TakeFirstStart();
    QString failure;
    if (line.kind == CommandLine::Kind::kImage) {
        const ImageOpening opening = OpenCommandLineImage(frame, session, line.image);
        if (opening == ImageOpening::kStarted)
            return {};
        if (opening == ImageOpening::kFailed)
            failure = frame.Prompts().Shown().back();
    } else if (ShowTipsAtStartup()) {
        frame.ShowTips();
    }
    if (firstStart || RunWizardOnStartup())
        frame.RunWizard(WizardEntry::kStartup);
    return failure;
}

} // namespace twl::gui
