#pragma once

// Sizes as the desktop program shows them, everywhere alike: SI units with one decimal
// ("14.4 MB"), whole bytes under 1 kB ("512 bytes"), and the exact count for tooltips
// ("14,391,696 bytes").

#include "ext2/TreeBuilder.h"

#include <QString>
#include <cstdint>

namespace twl::gui {

QString ShownSize(std::uint64_t bytes);
// The exact count with the thousands grouped: "14,391,696 bytes".
QString ExactBytes(std::uint64_t bytes);
// A transfer rate: "38.5 MB/s".
QString ShownRate(double bytesPerSecond);
// The status bar's totals: "14.4 MB in 54 Files in 3 Folders".
QString ShownSizeLine(const TreeCounters& counters);
// The status bar's marked totals: "Marked 14.4 MB in 54 files in 3 Folders".
QString ShownMarkedLine(const TreeCounters& counters);

} // namespace twl::gui
