/*
 * Reads whole sectors from either a physical drive of the inventory or the open image file. Drive
 * readers are opened lazily by HandleOf and kept, together with their open status, in a
 * mutex-guarded map. The image reader is held apart and replaced by SelectImageFile,
 * ReopenStoredImage or AdoptStored. ReadSectors and ReadSectorsCleared pick a reader by drive id
 * and go through ReadThrough, which times each read to decide whether WillRead hints are given and
 * salvages a failed range sector by sector. Opens go through the factory first and fall back to
 * the disk access callback only for a block device refused for want of permission.
 */
#include "sector/SectorSource.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace twl {
namespace {

// Only an open failure with EACCES or EPERM qualifies; a missing path or an I/O error is never
// passed on to the disk access helper.
bool ForWantOfPermission(const Status& status) {
    return status.code == ErrorCode::kCannotOpen &&
           (status.sysError == EACCES || status.sysError == EPERM);
}

// A cleared read is a volume's read: the sectors it asked for past the medium's end (a
// cut-short image, a partition larger than its disk) are sectors it could not read; a sector
// the end cuts in two is one of them. How many there are, when `readBytes` of `wantedBytes`
// were read.
std::uint64_t SectorsPastEnd(std::size_t readBytes, std::size_t wantedBytes) {
    if (readBytes >= wantedBytes)
        return 0;
    // Example with 512-byte sectors: wanted 2048, read 700. The fully read part is 700/512*512 =
    // 512, and (2048-512+511)/512 = 3 sectors are counted: the one cut at byte 700 and the two
    // after it.
    return (wantedBytes - readBytes / kSectorSize * kSectorSize + kSectorSize - 1) / kSectorSize;
}

} // namespace

// An empty factory is replaced by OpenFileReader, so m_factory is always callable.
SectorSource::SectorSource(std::vector<DriveInfo> inventory, ReaderFactory factory)
    : m_inventory(std::move(inventory)),
      m_factory(factory ? std::move(factory) : ReaderFactory(OpenFileReader)) {}

SectorSource::~SectorSource() = default;

std::string SectorSource::DrivePath(DriveId driveId) const {
    if (!IsPhysicalDrive(driveId) || DriveIndex(driveId) >= m_inventory.size())
        return {};
    return m_inventory[DriveIndex(driveId)].devicePath;
}

SectorSource::DriveHandle& SectorSource::HandleOf(DriveId driveId) {
    std::lock_guard lock(m_drivesMutex);
    // The open below runs while the lock is still held, so two threads asking for the same new
    // drive open it once. The returned reference stays valid because std::map never moves its
    // nodes.
    auto [it, inserted] = m_drives.try_emplace(driveId);
    if (!inserted)
        return it->second;
    // Opened once and kept: a failed open is remembered, not retried on every read.
    const std::string path = DrivePath(driveId);
    if (path.empty()) {
        it->second.status = Status::Failure(ErrorCode::kNotInInventory,
                                            "disk:" + std::to_string(DriveIndex(driveId)));
        return it->second;
    }
    OpenedReader opened = OpenReader(path);
    it->second.reader = std::move(opened.reader);
    it->second.status = opened.status;
    return it->second;
}

// Any drive id may be read, not only the current one. With no reader, 0 is returned and the buffer
// is left untouched.
int SectorSource::ReadSectors(DriveId driveId, SectorNo first, MutableBytes buffer) {
    BlockReader* reader = nullptr;
    if (driveId != kImageDriveId)
        reader = HandleOf(driveId).reader.get();
    else
        reader = m_image.get();
    if (reader == nullptr)
        return 0;
    return ReadThrough(*reader, first, buffer, false);
}

// With no reader, the whole buffer is zeroed and 0 returned, but nothing is added to the
// unreadable count.
int SectorSource::ReadSectorsCleared(SectorNo first, MutableBytes buffer) {
    BlockReader* reader =
        m_driveId != kImageDriveId ? HandleOf(m_driveId).reader.get() : m_image.get();
    if (reader == nullptr) {
        std::fill(buffer.begin(), buffer.end(), std::uint8_t{0});
        return 0;
    }
    return ReadThrough(*reader, first, buffer, true);
}

int SectorSource::ReadSectorsOnce(DriveId driveId, SectorNo first, MutableBytes buffer) {
    BlockReader* reader = driveId != kImageDriveId ? HandleOf(driveId).reader.get() : m_image.get();
    if (reader == nullptr)
        return 0;
    // Only the system error decides the result: a short read that reports no error still returns
    // 1.
    return reader->ReadAt(SectorOffset(first), buffer).error == 0 ? 1 : 0;
}

void SectorSource::WillRead(SectorNo first, std::uint64_t sectors) {
    // Checked first, so reads served from memory skip the handle lookup and the system call.
    if (!WantsHints())
        return;
    BlockReader* reader =
        m_driveId != kImageDriveId ? HandleOf(m_driveId).reader.get() : m_image.get();
    if (reader != nullptr && sectors != 0)
        reader->WillRead(SectorOffset(first), static_cast<std::size_t>(sectors * kSectorSize));
}

int SectorSource::ReadThrough(BlockReader& reader, SectorNo first, MutableBytes buffer,
                              bool clearTail) {
    const ByteOffset offset = SectorOffset(first);
    const auto began = std::chrono::steady_clock::now();
    const ReadOutcome whole = reader.ReadAt(offset, buffer);
    const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now() - began)
                          .count();
    // The slowest recent read, forgotten slowly: one read from the disk keeps the hints on
    // for the next hundred or so, which the hints themselves make fast.
    const std::uint64_t recent = m_recentReadNanos.load(std::memory_order_relaxed);
    // Each read lowers the remembered time by 1/64 unless it was slower. Example: one 1,000,000 ns
    // read stays above the 50,000 ns threshold for about 190 fast reads, since 1e6*(63/64)^190 is
    // about 50,000.
    m_recentReadNanos.store(std::max(static_cast<std::uint64_t>(took), recent - recent / 64),
                            std::memory_order_relaxed);
    if (whole.error == 0) {
        // An uncleared read that came up short at the medium's end still returns 1, as the
        // header's contract requires.
        if (!clearTail)
            return 1;
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(whole.bytes), buffer.end(),
                  std::uint8_t{0});
        const std::uint64_t missing = SectorsPastEnd(whole.bytes, buffer.size());
        m_unreadableSectors.fetch_add(missing);
        return missing == 0 ? 1 : 0;
    }
    // Salvage what can be read around the failure: one sector at a time from the sector
    // that failed, each unreadable one zero-filled and counted.
    int result = 1;
    // Starts at the sector holding the failure point, rounded down: sectors before it were read
    // whole. Example: whole.bytes 1300 starts salvage at byte 1024.
    for (std::size_t pos = whole.bytes / kSectorSize * kSectorSize; pos < buffer.size();
         pos += kSectorSize) {
        const MutableBytes sector =
            buffer.subspan(pos, std::min<std::size_t>(kSectorSize, buffer.size() - pos));
        const ReadOutcome one = reader.ReadAt(offset + pos, sector);
        // A bad sector is zeroed and counted, and the loop goes on, so one bad sector does not
        // lose the sectors after it.
        if (one.error != 0) {
            std::fill(sector.begin(), sector.end(), std::uint8_t{0});
            m_unreadableSectors.fetch_add(1);
            result = 0;
        } else if (one.bytes < sector.size()) {
            // The end of the medium: the rest stays as it was, or is cleared when asked.
            if (clearTail) {
                std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(pos + one.bytes),
                          buffer.end(), std::uint8_t{0});
                const std::uint64_t missing = SectorsPastEnd(pos + one.bytes, buffer.size());
                m_unreadableSectors.fetch_add(missing);
                result = missing == 0 ? result : 0;
            }
            // Nothing lies past the medium's end, so further single-sector reads would only fail.
            break;
        }
    }
    return result;
}

Status SectorSource::GetDriveSize(DriveId driveId, ByteCount& sizeOut) {
    DriveHandle& handle = HandleOf(driveId);
    Status status = handle.status;
    ByteCount bytes = 0;
    // Size is asked only of an opened reader; a handle whose open failed reports its remembered
    // status.
    if (handle.reader)
        bytes = handle.reader->Size(status);
    if (!status.Ok()) {
        // sizeOut is not touched on this path.
        m_lastDiagnostic =
            "GetDriveGeometry failed. Error " + std::to_string(status.sysError) + ".";
        return status;
    }
    sizeOut = bytes;
    return Status::Success();
}

Status SectorSource::SelectDrive(DriveId driveId) {
    m_image.reset();
    m_imageStatus = {};
    // The drive id is set before the open is tried, so after a failure OpenStatus reports this
    // drive's error. The previous source size stays as it was.
    m_driveId = driveId;
    const DriveHandle& handle = HandleOf(driveId);
    if (!handle.status.Ok())
        return handle.status;
    ByteCount bytes = 0;
    if (!GetDriveSize(driveId, bytes).Ok())
        return Status::Failure(ErrorCode::kCannotSize, DrivePath(driveId));
    m_sourceSize = bytes;
    return Status::Success();
}

OpenedFile SectorSource::OpenDriveForWrite(DriveId driveId) const {
    const std::string path = DrivePath(driveId);
    if (path.empty()) {
        OpenedFile none;
        none.status = Status::Failure(ErrorCode::kNotInInventory,
                                      "disk:" + std::to_string(DriveIndex(driveId)));
        return none;
    }
    OpenedFile opened = OpenForWriting(path);
    // The helper is asked with kOverwrite only when the plain open was refused for permission on a
    // block device. Otherwise, or when the helper gives an invalid descriptor, the original
    // failure is returned.
    if (!opened.fd.Valid() && m_diskAccess && ForWantOfPermission(opened.status) &&
        IsBlockDevice(path)) {
        if (UniqueFd fd = m_diskAccess(path, DiskUse::kOverwrite); fd.Valid()) {
            opened.fd = std::move(fd);
            opened.status = Status::Success();
        }
    }
    return opened;
}

OpenedReader SectorSource::OpenReader(const std::string& path) const {
    OpenedReader opened = m_factory(path);
    // The factory's result is returned as is when it produced a reader, no helper is set, the
    // failure is not about permission, or the path is not a block device.
    if (opened.reader || !m_diskAccess || !ForWantOfPermission(opened.status) ||
        !IsBlockDevice(path))
        return opened;
    if (UniqueFd fd = m_diskAccess(path, DiskUse::kRead); fd.Valid()) {
        opened.reader = ReaderOfDescriptor(std::move(fd), path);
        opened.status = Status::Success();
    }
    return opened;
}

std::string SectorSource::ImagePath() const {
    return (std::filesystem::path(m_imageFolder) / m_imageFileName).string();
}

void SectorSource::SetImageLocation(std::string folder, std::string fileName) {
    m_imageFolder = std::move(folder);
    m_imageFileName = std::move(fileName);
}

OpenedReader SectorSource::OpenImageFile() const {
    return OpenReader(ImagePath());
}

Status SectorSource::SelectImageFile(const std::string& path) {
    m_driveId = kImageDriveId;
    m_image.reset();
    std::error_code ec;
    // When the path cannot be made absolute, it is split as given.
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    if (ec)
        full = path;
    SetImageLocation(full.parent_path().string(), full.filename().string());

    OpenedReader opened = OpenImageFile();
    m_imageStatus = opened.status;
    // The old image is already closed, so a failed open leaves no image open and the source size
    // unchanged.
    if (!opened.reader)
        return ImageOpenFailure();
    Status sizeStatus;
    const ByteCount bytes = opened.reader->Size(sizeStatus);
    // The opened reader is dropped when `opened` goes out of scope, so an image that cannot be
    // sized is not kept.
    if (!sizeStatus.Ok()) {
        m_imageStatus = sizeStatus;
        return m_imageStatus;
    }
    m_image = std::move(opened.reader);
    m_sourceSize = bytes;
    return Status::Success();
}

Status SectorSource::ReopenStoredImage() {
    if (m_driveId != kImageDriveId)
        return Status::Success();
    OpenedReader opened = OpenImageFile();
    m_imageStatus = opened.status;
    // Assigned even when null, so a failed reopen closes any previous image.
    m_image = std::move(opened.reader);
    return m_image ? Status::Success() : ImageOpenFailure();
}

void SectorSource::SetFingerprint(SectorNo sector, ConstBytes contents) {
    m_fingerprintSector = sector;
    // Zeroed first, so shorter contents leave a zero tail. Longer contents are cut to one sector.
    m_fingerprint.fill(0);
    std::copy_n(contents.begin(), std::min(contents.size(), m_fingerprint.size()),
                m_fingerprint.begin());
}

void SectorSource::AdoptStored(const StoredSource& stored, std::unique_ptr<BlockReader> image) {
    m_driveId = stored.driveId;
    m_sourceSize = stored.size;
    SetFingerprint(stored.fingerprintSector, stored.fingerprint);
    // For a physical drive, the `image` argument is not kept and is destroyed on return.
    if (stored.driveId == kImageDriveId) {
        SetImageLocation(stored.imageFolder, stored.imageName);
        m_image = std::move(image);
        m_imageStatus = {};
    }
}

bool SectorSource::CheckSourceFingerprint() {
    std::array<std::uint8_t, kSectorSize> sector{};
    // A fingerprint sector past the end reads as 1 with the buffer still zeroed. It therefore
    // matches the all-zero contents FindFingerprint stores when it finds no non-zero sector.
    if (ReadSectors(m_driveId, m_fingerprintSector, sector) == 0)
        return true; // an unreadable fingerprint does not count against the source
    return sector == m_fingerprint;
}

Status SectorSource::ImageOpenFailure() const {
    return m_imageStatus.Ok() ? Status::Failure(ErrorCode::kCannotOpen, ImagePath())
                              : m_imageStatus;
}

Status SectorSource::OpenStatus() const {
    // Checked in order: an open image, then the remembered open error, then kNoSource when nothing
    // was chosen.
    if (m_driveId == kImageDriveId) {
        if (m_image)
            return Status::Success();
        if (!m_imageStatus.Ok())
            return m_imageStatus;
        return Status::Failure(ErrorCode::kNoSource, "");
    }
    std::lock_guard lock(m_drivesMutex);
    const auto it = m_drives.find(m_driveId);
    // A drive not yet in the map was never tried, so it counts as Ok.
    return it == m_drives.end() ? Status::Success() : it->second.status;
}

// The inventory, factory, disk access, image location and fingerprint survive a reset; only the
// open readers, statuses, size and unreadable count are cleared.
void SectorSource::Reset() {
    m_image.reset();
    m_imageStatus = {};
    m_driveId = kImageDriveId;
    m_sourceSize = 0;
    std::lock_guard lock(m_drivesMutex);
    m_drives.clear();
    m_unreadableSectors = 0;
}

} // namespace twl
