#pragma once

// The main window's layout kept between runs in the settings store: its size and place (and
// whether it was maximised), its docks, the split between folder tree and file list, and the
// list's column widths. With nothing kept yet the window opens at a size fitting its screen,
// maximised.

class QHeaderView;
class QMainWindow;
class QSplitter;

namespace twl::gui {

struct WindowParts {
    QMainWindow& window;
    QSplitter& panes;
    QHeaderView& columns;
};

// Restores what was kept and shows the window.
void ShowWithKeptLayout(const WindowParts& parts);

// Keeps the layout as it is now.
void KeepLayout(const WindowParts& parts);

} // namespace twl::gui
