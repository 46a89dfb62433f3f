#pragma once

// The program's name as its windows and message boxes show it, translated: one context for
// the texts every part of the program shares.

#include <QCoreApplication>
#include <QString>

namespace twl::gui {

inline constexpr char kProgramContext[] = "twl::gui::Program";

inline constexpr char kFrameTitle[] =
    QT_TRANSLATE_NOOP("twl::gui::Program", "Tarnwell Linux Data Recovery ver 1.1.0");

// The title of the main window.
inline QString FrameTitle() {
    return QCoreApplication::translate(kProgramContext, kFrameTitle);
}

// The title of the program's message boxes.
inline QString Caption() {
    return QCoreApplication::translate("twl::gui::Program", "Tarnwell Linux");
}

} // namespace twl::gui
