#pragma once

// What the program does once its window is up. With an image on the command line it opens
// the image; without one it offers the tip of the day. The wizard then follows on the first
// start and whenever "Run wizard on startup" is set, unless an image's volume was opened. An
// image that cannot be opened is told, and the program stays open with its empty window.

#include <QString>

namespace twl {
class RecoverySession;
}

namespace twl::gui {

struct CommandLine;
class MainFrame;

// Returns why the command line's image could not be opened; empty when it was, or when
// there was none.
QString StartUp(MainFrame& frame, RecoverySession& session, const CommandLine& line);

} // namespace twl::gui
