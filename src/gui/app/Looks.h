#pragma once

// The program's looks, chosen under View > Themes and kept between runs: the desktop's own
// style and colours (the default), or a light or dark one of the program's own.

#include <QString>

namespace twl::gui {

enum class Look { kSystem, kLight, kDark };

// The look kept in the settings store; the desktop's when none is (or an unknown one) is.
Look KeptLook();
void KeepLook(Look look);

// Gives the whole program `look`. The desktop's style and colours are taken from the
// application the first time a look is set, so that "System" can go back to them.
void ApplyLook(Look look);

} // namespace twl::gui
