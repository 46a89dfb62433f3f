/*
 * Saves and restores the main window's geometry, its dock state, the splitter and the header as
 * byte arrays under four Window/ keys in the program's settings store. KeepLayout writes all four,
 * and ShowWithKeptLayout reads them back before showing the window.
 */
#include "app/WindowLayout.h"

#include "app/ProgramSettings.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QMainWindow>
#include <QScreen>
#include <QSettings>
#include <QSplitter>

namespace twl::gui {
namespace {

constexpr char kGeometry[] = "Window/Geometry";
constexpr char kDocks[] = "Window/Docks";
constexpr char kPanes[] = "Window/Panes";
constexpr char kColumns[] = "Window/Columns";

// Four fifths of the screen's free area, centred: the size the window takes back when it is
// no longer maximised.
void FitToScreen(QMainWindow& window) {
    const QScreen* screen =
        window.screen() != nullptr ? window.screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    // For a 1920x1040 free area this gives 1536x832, placed 192,104 from the area's corner.
    const QSize size = area.size() * 4 / 5;
    window.setGeometry(QRect(area.topLeft() + QPoint((area.width() - size.width()) / 2,
                                                     (area.height() - size.height()) / 2),
                             size));
}

} // namespace

void ShowWithKeptLayout(const WindowParts& parts) {
    const QSettings store(kSettingsStore, kSettingsStore);
    // Panes and columns are restored first; an empty or unreadable value leaves them as they are.
    parts.panes.restoreState(store.value(kPanes).toByteArray());
    parts.columns.restoreState(store.value(kColumns).toByteArray());
    // With no geometry kept yet, or an unreadable one, the fitted size becomes the size to return
    // to from maximised, and the dock state is not restored.
    if (!parts.window.restoreGeometry(store.value(kGeometry).toByteArray())) {
        FitToScreen(parts.window);
        parts.window.showMaximized();
        return;
    }
    parts.window.restoreState(store.value(kDocks).toByteArray());
    parts.window.show();
}

void KeepLayout(const WindowParts& parts) {
    QSettings store(kSettingsStore, kSettingsStore);
    store.setValue(kGeometry, parts.window.saveGeometry());
    store.setValue(kDocks, parts.window.saveState());
    store.setValue(kPanes, parts.panes.saveState());
    store.setValue(kColumns, parts.columns.saveState());
}

} // namespace twl::gui
