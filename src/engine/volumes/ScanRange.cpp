/*
 * Turns a source's size into the sector range a scan covers, and checks, parses and words a range
 * the user typed. WholeSourceRange asks a physical drive for its size afresh. CheckSectorRange
 * judges typed numbers against the sector count, and RangeCheckText gives the message for each
 * verdict. ScanProgressText and ScanPercent word a sweep's position for the dialog.
 */
#include "volumes/ScanRange.h"

#include <algorithm>
#include <cstdio>

namespace twl {

std::optional<SectorRange> WholeSourceRange(SectorSource& source) {
    ByteCount bytes = source.SourceSize();
    if (IsPhysicalDrive(source.CurrentDriveId()))
        source.GetDriveSize(source.CurrentDriveId(), bytes);
    const std::uint64_t sectors = bytes / kSectorSize;
    if (sectors == 0)
        return std::nullopt;
    // The end is capped at kLastSector. A 10-sector source gives 0 to 9, and a source larger than
    // sector numbers reach stops at the last addressable sector.
    return SectorRange{0, std::min(sectors - 1, kLastSector)};
}

RangeCheck CheckSectorRange(std::int64_t start, std::int64_t end, std::uint64_t sectors) {
    // With 0 sectors, last is -1, so any start fails as kBadStart.
    const auto last = static_cast<std::int64_t>(sectors) - 1;
    if (start < 0 || start > last)
        return RangeCheck::kBadStart;
    if (end < 0 || end > last)
        return RangeCheck::kBadEnd;
    if (end <= start)
        return RangeCheck::kNotAfter;
    return RangeCheck::kOk;
}

std::string_view RangeCheckText(RangeCheck check) {
    switch (check) {
    case RangeCheck::kOk:
        return "";
    case RangeCheck::kBadStart:
        return "Invalid value for the start sector";
    case RangeCheck::kBadEnd:
        return "Invalid value for the end sector";
    case RangeCheck::kNotAfter:
        return "The end sector should be greater than the start sector";
    }
    return "";
}

std::int64_t ParseSectorText(std::string_view text) {
    std::int64_t value = 0;
    // Only the first 48 characters are looked at; the first non-digit ends the number, so "12a3"
    // reads as 12.
    for (const char c : text.substr(0, 48)) {
        if (c < '0' || c > '9')
            break;
        // This test runs before value * 10 + 9 could pass INT64_MAX, so an overlong digit string
        // saturates instead of overflowing.
        if (value > (INT64_MAX - 9) / 10)
            return INT64_MAX; // far beyond any disk: refused by the range check
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string ScanProgressText(std::uint64_t position, std::uint64_t total) {
    // Unsigned: past sector 2^31 (1 TiB) a signed number would show a negative position.
    return "Reading sector " + std::to_string(position) + " of " +
           std::to_string(total == 0 ? 0 : total - 1);
}

int ScanPercent(std::uint64_t position, std::uint64_t total) {
    if (total == 0)
        return 0;
    return static_cast<int>(static_cast<double>(position) / static_cast<double>(total) * 100.0);
}

} // namespace twl
