/*
 * Finds where a copy keeps its map and settles with the user whether an existing map is resumed or
 * started over. An image's map sits beside the image; a clone's sits in the application data
 * folder, named after the two disks. ChooseCopyMap returns no value only when the user cancels.
 */
#include "wizard/CopyMapChoice.h"

#include "clone/CopyEngine.h"
#include "platform/Mounts.h"
#include "wizard/PageParts.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <filesystem>

namespace twl::gui {
namespace {

// A disk's identity as one file-name word: what is not a letter, digit, '-' or '.' becomes '_'.
std::string NameWord(std::string text) {
    // Works byte by byte, so each byte of a multi-byte character also becomes '_': "WD Blue/1TB"
    // gives "WD_Blue_1TB".
    for (char& c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.';
        c = plain ? c : '_';
    }
    // At most 80 bytes are kept.
    return text.substr(0, 80);
}

} // namespace

// "disk.tw1" gives "disk.tw1.map"; ImagingPage's MayReplace looks for the same name.
std::string ImageMapPath(const std::string& imagePath) {
    return imagePath + ".map";
}

std::string CloneMapPath(const SectorSource& drives, DriveId from, DriveId to) {
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/clone maps";
    // An empty writable location leaves just "/clone maps" at the file system root, which is not
    // used; an empty path is returned then, as when the folder cannot be made.
    if (folder.startsWith("/clone maps") || !QDir().mkpath(folder))
        return {};
    const std::string path = QFile::encodeName(folder).toStdString();
    // No map path either when FolderIsOnDisk holds for the folder and the source drive's path.
    if (FolderIsOnDisk(path, drives.DrivePath(from)))
        return {};
    const MapSource names = MapSourceOf(drives, {CopyKind::kClone, from, to, {}, 0});
    return path + "/" + NameWord(names.identity) + " onto " + NameWord(names.destination) + ".map";
}

std::optional<std::string> ChooseCopyMap(Prompter& prompter, const std::string& mapPath) {
    std::error_code ec;
    // An empty path, or no file there, needs no question and is returned as given; a failed
    // existence check counts as no file.
    if (mapPath.empty() || !std::filesystem::exists(mapPath, ec))
        return mapPath;
    const QMessageBox::StandardButton answer = prompter.Ask(
        QMessageBox::Question, Caption(),
        QCoreApplication::translate("twl::gui::CopyMapChoice",
                                    "A map of an earlier copy of this disk is kept in\n%1\nYes "
                                    "goes on from where that copy stopped; No starts again and "
                                    "replaces the map.")
            .arg(EngineText(mapPath)),
        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes);
    if (answer == QMessageBox::Cancel)
        return std::nullopt;
    // No deletes the old map so the copy starts over; Yes, the default, keeps it to be resumed.
    if (answer == QMessageBox::No && std::filesystem::is_regular_file(mapPath, ec))
        std::filesystem::remove(mapPath, ec);
    return mapPath;
}

} // namespace twl::gui
