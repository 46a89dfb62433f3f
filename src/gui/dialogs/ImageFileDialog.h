#pragma once

// The picker of a disk image to recover from: disk images of every usual suffix first, all
// files next, opening in the folder of the last pick with the filter it was made with.

#include <QFileDialog>

namespace twl::gui {

class ImageFileDialog final : public QFileDialog {
public:
    ImageFileDialog(QWidget* parent, const QString& caption);
    // Keeps the folder and the filter of an accepted pick for the next one.
    void Remember() const;

    static const QString& ImageFilter();
};

} // namespace twl::gui
