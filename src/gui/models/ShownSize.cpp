/*
 * Formats byte counts and rates for display in decimal units of 1000 with one decimal place,
 * translating each pattern in the twl::gui::ShownSize context. ShownSize gives the short rounded
 * form that ShownRate and both summary lines build on. ExactBytes gives the full count with
 * thousands separators.
 */
#include "models/ShownSize.h"

#include <QCoreApplication>
#include <QLocale>
#include <array>
#include <cmath>

namespace twl::gui {
namespace {

constexpr char kContext[] = "twl::gui::ShownSize";

// The user's locale, with the thousands grouped even where it leaves them out by default.
QLocale Grouping() {
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale;
}

} // namespace

QString ShownSize(std::uint64_t bytes) {
    if (bytes == 1)
        return QCoreApplication::translate("twl::gui::ShownSize", "1 byte");
    if (bytes < 1000)
        return QCoreApplication::translate("twl::gui::ShownSize", "%1 bytes").arg(bytes);
    static const std::array<const char*, 6> kUnits = {
        QT_TRANSLATE_NOOP("twl::gui::ShownSize", "%1 kB"),
        QT_TRANSLATE_NOOP("twl::gui::ShownSize", "%1 MB"),
        QT_TRANSLATE_NOOP("twl::gui::ShownSize", "%1 GB"),
        QT_TRANSLATE_NOOP("twl::gui::ShownSize", "%1 TB"),
        QT_TRANSLATE_NOOP("twl::gui::ShownSize", "%1 PB"),
        QT_TRANSLATE_NOOP("twl::gui::ShownSize", "%1 EB")};
    double value = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    // 999,960 bytes are "1.0 MB", not "1000.0 kB".
    while (std::round(value * 10) >= 10000 && unit + 1 < kUnits.size()) {
        value /= 1000;
        ++unit;
    }
    return QCoreApplication::translate(kContext, kUnits[unit])
        .arg(QLocale().toString(value, 'f', 1));
}

QString ExactBytes(std::uint64_t bytes) {
    if (bytes == 1)
        return QCoreApplication::translate("twl::gui::ShownSize", "1 byte");
    return QCoreApplication::translate("twl::gui::ShownSize", "%1 bytes")
        .arg(Grouping().toString(qulonglong{bytes}));
}

QString ShownRate(double bytesPerSecond) {
    // A negative, zero, NaN or infinite rate is shown as 0, which reads "0 bytes/s".
    const double rate = std::isfinite(bytesPerSecond) && bytesPerSecond > 0 ? bytesPerSecond : 0;
    return QCoreApplication::translate("twl::gui::ShownSize", "%1/s")
        .arg(ShownSize(static_cast<std::uint64_t>(rate)));
}

QString ShownSizeLine(const TreeCounters& counters) {
    return QCoreApplication::translate("twl::gui::ShownSize", "%1 in %2 Files in %3 Folders")
        .arg(ShownSize(counters.bytes))
        .arg(counters.files)
        .arg(counters.folders);
}

QString ShownMarkedLine(const TreeCounters& counters) {
    return QCoreApplication::translate("twl::gui::ShownSize", "Marked %1 in %2 files in %3 Folders")
        .arg(ShownSize(counters.bytes))
        .arg(counters.files)
        .arg(counters.folders);
}

} // namespace twl::gui
