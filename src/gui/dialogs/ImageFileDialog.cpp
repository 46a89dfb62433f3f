/*
 * A file picker for one existing disk image, offering the disk-image suffixes first and all files
 * second. The constructor restores the folder and filter of the last pick from the program's
 * settings store. Remember, called after a pick is accepted, writes them back.
 */
#include "dialogs/ImageFileDialog.h"

#include "app/ProgramSettings.h"

#include <QCoreApplication>
#include <QSettings>

namespace twl::gui {
namespace {

constexpr char kFolder[] = "ImageFile/Folder";
constexpr char kFilter[] = "ImageFile/Filter";

// Translated once on first use and then cached. The comparison in the constructor relies on the
// stored filter matching this exact text.
const QString& AllFilesFilter() {
    static const QString filter =
        QCoreApplication::translate("twl::gui::ImageFileDialog", "All files (*)");
    return filter;
}

} // namespace

const QString& ImageFileDialog::ImageFilter() {
    // Raw copies go by many suffixes; the program's own images are .tw1. Qt's own dialog
    // matches them whatever their case.
    static const QString filter = QCoreApplication::translate(
        "twl::gui::ImageFileDialog", "Disk images (*.img *.dd *.raw *.bin *.iso *.dmg *.ima "
                                     "*.image *.tw1 *.part *.ext2 *.ext3 *.ext4)");
    return filter;
}

ImageFileDialog::ImageFileDialog(QWidget* parent, const QString& caption)
    : QFileDialog(parent, caption) {
    setFileMode(QFileDialog::ExistingFile);
    setAcceptMode(QFileDialog::AcceptOpen);
    setNameFilters({ImageFilter(), AllFilesFilter()});
    const QSettings store(kSettingsStore, kSettingsStore);
    const QString folder = store.value(kFolder).toString();
    // An empty stored folder leaves the dialog's own starting directory.
    if (!folder.isEmpty())
        setDirectory(folder);
    const QString filter = store.value(kFilter).toString();
    // Any stored value other than the all-files text, including none at all, selects the image
    // filter.
    selectNameFilter(filter == AllFilesFilter() ? AllFilesFilter() : ImageFilter());
}

void ImageFileDialog::Remember() const {
    QSettings store(kSettingsStore, kSettingsStore);
    store.setValue(kFolder, directory().absolutePath());
    store.setValue(kFilter, selectedNameFilter());
}

} // namespace twl::gui
