#pragma once

// The order people expect names in: letters without regard to case ("Report" among the r's)
// and runs of digits by their value ("file2" before "file10"). Names equal that way are put
// in a fixed order by their exact text, so that a sort always gives the same list.

#include <QStringView>

namespace twl::gui {

// Negative, zero or positive as `a` sorts before, with or after `b`.
int NaturalCompare(QStringView a, QStringView b);

inline bool NaturalLess(QStringView a, QStringView b) {
    return NaturalCompare(a, b) < 0;
}

} // namespace twl::gui
