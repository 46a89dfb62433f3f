/*
 * Sweeps a sector range window by window for the ext2 magic, tests each hit as a superblock, and
 * keeps accepted ones in a fixed array of kFoundSlots slots. Reads go through a span buffer of
 * kSpanWindows windows, which is refilled only when a wanted window falls outside it. TryCandidate
 * decodes into m_scratch, which Sweep then reads to skip past an accepted volume. EmptySlots must
 * run before each sweep. ListSlots turns the slots into the found-volume list, dropping
 * duplicates. ScanWorker and ListVolumeAtStart empty the session's lists before PostProcess fills
 * the found list.
 */
#include "volumes/LogicalVolumeScan.h"

#include "ext2/SuperblockValidation.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace twl {
namespace {

constexpr std::uint64_t kSpanWindows = 16; // about 500 KiB per read
constexpr std::size_t kMagicOffset = 0x38;
constexpr std::uint64_t kMebibyteSectors = 2048;

// Rounds down to a window start; with 63-sector windows, sector 130 gives 126.
std::uint64_t WindowFloor(std::uint64_t sector) {
    return sector / kScanWindowSectors * kScanWindowSectors;
}

// The first sector of a window whose bytes 0x38-0x39 are 0x53 0xEF, or -1.
int FirstMagicSector(ConstBytes window) {
    // Returns the lowest matching sector, and never reads past the end of a short window.
    for (std::size_t i = 0; i < kScanWindowSectors; ++i) {
        const std::size_t at = i * kSectorSize + kMagicOffset;
        if (at + 1 < window.size() && window[at] == 0x53 && window[at + 1] == 0xEF)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace

// The 80-byte buffer holds the text plus any 20-digit number.
std::string FoundText(SectorNo sector) {
    char text[80];
    // Unsigned: past sector 2^31 (1 TiB) a signed number would show a negative sector.
    std::snprintf(text, sizeof text, "Volume superblock found at sector %llu",
                  static_cast<unsigned long long>(sector));
    return text;
}

// The span is allocated once, for kSpanWindows windows of bytes. Window refills it in place.
LogicalVolumeScan::LogicalVolumeScan(SectorSource& source, StopControl& stop, EngineEvents& events)
    : m_source(source), m_stop(stop), m_events(events),
      m_span(kSpanWindows * kScanWindowSectors * kSectorSize) {}

int LogicalVolumeScan::QuickScan(SectorNo start, SectorNo end) {
    return Sweep(start, end, false);
}

int LogicalVolumeScan::ThoroughScan(SectorNo start, SectorNo end) {
    // Unlike QuickScan, the thorough sweep starts from the window holding start, rounded down.
    return Sweep(WindowFloor(start), end, true);
}

ConstBytes LogicalVolumeScan::Window(std::uint64_t w, SectorNo end) {
    const std::uint64_t windowBytes = kScanWindowSectors * kSectorSize;
    // The span is reread from w whenever window w does not lie wholly inside what it holds.
    if (w < m_spanStart || w + kScanWindowSectors > m_spanStart + m_spanSectors) {
        // Read from w on, as far as the last window that can start before the range's end.
        const std::uint64_t last = std::min<std::uint64_t>(kLastSector, end + kScanWindowSectors);
        // At least 63 sectors and at most the span's capacity are read, so a window near the
        // range's end is still whole.
        const std::uint64_t sectors = std::min<std::uint64_t>(
            kSpanWindows * kScanWindowSectors, std::max<std::uint64_t>(last - w + 1, 63));
        m_spanStart = w;
        m_spanSectors = sectors;
        // Sectors past kLastSector are never requested.
        const std::uint64_t readable = std::min(sectors, kLastSector - w + 1);
        // Only what lies past the end of the source is left untouched by the read; a sector
        // that fails comes back as zeros.
        const std::uint64_t sourceSectors = m_source.SourceSize() / kSectorSize;
        // filled counts the sectors that exist on the source from w onward; for a 100-sector
        // source and w = 90 it is at most 10. The rest is zeroed, so bytes left from an earlier
        // span cannot show a false magic.
        const std::uint64_t filled = sourceSectors > w ? std::min(readable, sourceSectors - w) : 0;
        const MutableBytes span = m_span.Bytes();
        std::fill(span.begin() + static_cast<std::ptrdiff_t>(filled * kSectorSize), span.end(),
                  std::uint8_t{0});
        m_source.ReadSectors(static_cast<SectorNo>(w), span.first(readable * kSectorSize));
    }
    return m_span.Bytes().subspan((w - m_spanStart) * kSectorSize, windowBytes);
}

// Also forgets the span, so the next Window call rereads it.
void LogicalVolumeScan::EmptySlots() {
    m_slots = {};
    m_count = 0;
    m_slotsFull = false;
    m_wantedFound = false;
    m_spanStart = 0;
    m_spanSectors = 0;
}

// Only a superblock at sector 2 whose derived volume start is 0 counts. Otherwise any slot
// TryCandidate filled is emptied again, so a false answer leaves no slots.
bool LogicalVolumeScan::FindVolumeAtStart() {
    EmptySlots();
    constexpr std::uint64_t kPrimarySuperblock = 2; // byte 1024
    std::uint64_t start = 0;
    if (TryCandidate(kPrimarySuperblock, false, start) && start == 0)
        return true;
    EmptySlots();
    return false;
}

// The rows PostProcess would list from the slots filled so far.
std::size_t LogicalVolumeScan::ListedSoFar() const {
    // Works on a copy because ListSlots clears inUse on duplicates; the real slots stay untouched
    // for PostProcess.
    std::array<FoundSlot, kFoundSlots> slots = m_slots;
    FoundVolumeList list;
    ListSlots(slots, list);
    return static_cast<std::size_t>(
        std::count_if(list.entries.begin(), list.entries.end(), [](const FoundVolumeEntry& entry) {
            return entry.type == kLinuxPartitionType && entry.size != 0;
        }));
}

int LogicalVolumeScan::Sweep(std::uint64_t first, SectorNo end, bool thorough) {
    EmptySlots();
    const std::uint64_t stopBefore = thorough ? 2 : 1; // the sweep runs while w < end - this
    for (std::uint64_t w = first;
         w + stopBefore < end && w <= kLastSector && !m_stop.ShouldStop();) {
        // Thorough progress counts from the rounded first sector. For example first 126, w 189 and
        // end 1000 give 64 of 875. Quick progress counts from sector 0.
        if (thorough)
            m_events.ScanProgress(w - first + 1, std::uint64_t{end} - first + 1);
        else
            m_events.ScanProgress(w + 1, std::uint64_t{end} + 1);
        const int i = FirstMagicSector(Window(w, end));
        if (i >= 0) {
            const std::uint64_t c = w + static_cast<std::uint64_t>(i);
            std::uint64_t start = 0;
            const bool accepted = TryCandidate(c, thorough, start);
            // Full slots end the sweep at once.
            if (m_slotsFull)
                break;
            // The early stop compares rows as PostProcess would list them, not raw slots, so
            // duplicates do not count toward m_wanted.
            if (accepted && m_wanted != 0 && ListedSoFar() >= m_wanted) {
                m_wantedFound = true;
                m_wantedFoundAt = static_cast<SectorNo>(c);
                break;
            }
            // The sweep resumes from the candidate's window, and the += below moves it on to the
            // next window.
            std::uint64_t next = WindowFloor(c);
            if (accepted && !thorough) {
                // Skip the accepted file system; never step backwards.
                const std::uint64_t size =
                    std::uint64_t{m_scratch.sb.s_blocks_count} * m_scratch.sectorsPerBlock;
                next = std::max(next, WindowFloor(start + size));
            }
            w = next;
        }
        w += kScanWindowSectors;
    }
    return 1;
}

bool LogicalVolumeScan::TryCandidate(std::uint64_t c, bool thorough, std::uint64_t& start) {
    RawSuperblock raw{};
    if (m_source.ReadSectors(static_cast<SectorNo>(c), raw) == 0)
        return false;
    m_scratch.SetSuperblock(raw);
    const auto sector = static_cast<SectorNo>(c);
    // The checks work on m_scratch, which Sweep reads after an acceptance.
    if (ValidateScanSuperblock(m_source, m_scratch, sector) == 0)
        return false;
    const std::optional<std::uint64_t> derived = DerivedVolumeStart(m_scratch, sector);
    // The quick scan takes volumes that start where partitioning tools put them: on a track
    // of 63 sectors, or on a 1 MiB boundary as tools of the last decade do.
    if (!derived ||
        (!thorough && *derived % kScanWindowSectors != 0 && *derived % kMebibyteSectors != 0))
        return false;
    const SuperblockSummary summary = SummarizeSuperblock(raw);
    // Only the last accepted summary is compared, so back-to-back hits of one superblock are
    // skipped. Repeats that are not adjacent are removed later by ListSlots.
    if (m_count > 0 && summary == m_lastSummary)
        return false;
    // When all slots are taken, the sector is recorded and the candidate is not stored.
    if (m_count == kFoundSlots) {
        m_slotsFull = true;
        m_slotsFullAt = sector;
        return false;
    }
    m_lastSummary = summary;
    m_slots[m_count] = {true, sector, raw};
    ++m_count;
    m_events.Found(FoundText(sector));
    // start is written only on acceptance; on every rejection the caller's value is left as it
    // was.
    start = *derived;
    return true;
}

void LogicalVolumeScan::PostProcess(FoundVolumeList& list) {
    ListSlots(m_slots, list);
}

void LogicalVolumeScan::ListSlots(std::array<FoundSlot, kFoundSlots>& slots,
                                  FoundVolumeList& list) {
    // For each slot still in use, every later slot with the same summary is marked unused, so the
    // earliest copy is the one kept.
    for (std::size_t i = 0; i < kFoundSlots; ++i) {
        if (!slots[i].inUse)
            continue;
        const SuperblockSummary summary = SummarizeSuperblock(slots[i].superblock);
        for (std::size_t j = i + 1; j < kFoundSlots; ++j) {
            if (slots[j].inUse && SummarizeSuperblock(slots[j].superblock) == summary)
                slots[j].inUse = false;
        }
    }
    for (const FoundSlot& slot : slots) {
        if (!slot.inUse)
            continue;
        Ext2Volume volume;
        volume.SetSuperblock(slot.superblock);
        FoundVolumeEntry entry;
        // A slot whose start cannot be derived is listed at sector 0.
        entry.start = DerivedVolumeStart(volume, slot.sector).value_or(0);
        entry.superblockSector = slot.sector;
        entry.size = std::uint64_t{volume.sb.s_blocks_count} * volume.sectorsPerBlock;
        entry.label = LabelFromBytes(ConstBytes(slot.superblock).subspan(0x78, kLabelSize));
        // An entry whose start and size match the first entry listed is dropped, for example the
        // same volume found again through a different superblock.
        if (!list.entries.empty() && list.entries.front().start == entry.start &&
            list.entries.front().size == entry.size)
            continue;
        list.entries.push_back(entry);
    }
}

void ScanWorker(SectorSource& source, VolumeLists& lists, ScanMode mode, SectorNo start,
                SectorNo end, StopControl& stop, EngineEvents& events, std::size_t wanted) {
    // Both lists are emptied before the sweep, so a stopped scan lists only what this run found.
    lists.FreeBoth();
    LogicalVolumeScan scan(source, stop, events);
    scan.SetWanted(wanted);
    if (mode == ScanMode::kQuick)
        scan.QuickScan(start, end);
    else
        scan.ThoroughScan(start, end);
    // Runs after a stop too, so volumes found before the stop are kept.
    scan.PostProcess(lists.found);
    if (scan.SlotsFull())
        events.Message(MessageIcon::kWarning,
                       "The scan keeps at most 100 super blocks; it stopped at sector " +
                           std::to_string(scan.SlotsFullAt()));
    if (scan.WantedFound())
        events.Message(MessageIcon::kInformation, "Volume " + std::to_string(wanted) +
                                                      " was found; the scan stopped at sector " +
                                                      std::to_string(scan.WantedFoundAt()));
    // A stop requested at any point reports the run as aborted, even when the sweep had already
    // reached its end.
    if (stop.StopRequested()) {
        events.Message(MessageIcon::kError, "Logical Volume Scan Aborted");
        events.WorkerDone(WorkerResult::kAborted);
    } else {
        events.Message(MessageIcon::kInformation, "Logical Volume Scan Completed");
        events.WorkerDone(WorkerResult::kCompleted);
    }
}

bool ListVolumeAtStart(SectorSource& source, VolumeLists& lists, StopControl& stop,
                       EngineEvents& events) {
    LogicalVolumeScan scan(source, stop, events);
    // When no file system starts at sector 0, the lists are left as they were.
    if (!scan.FindVolumeAtStart())
        return false;
    lists.FreeBoth();
    scan.PostProcess(lists.found);
    return true;
}

} // namespace twl
