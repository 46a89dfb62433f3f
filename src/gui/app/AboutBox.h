#pragma once

// The About box: a picture over a band of text saying what the program does, closed by a
// click anywhere on it.

#include <QDialog>

namespace twl::gui {

inline constexpr char kAboutText[] = QT_TRANSLATE_NOOP(
    "twl::gui::AboutBox",
    "Recovers files from Linux ext2, ext3 and ext4 volumes, on disks and disk images.");

class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

} // namespace twl::gui
