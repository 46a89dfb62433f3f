/*
 * Holds the fixed texts of each menu and toolbar command: the status-bar prompt, the tooltip title
 * and the icon name, kept untranslated in one static table keyed by the command ids from
 * MainFrame.h. QT_TRANSLATE_NOOP only marks each prompt and title for the translation tools and
 * leaves the English string in place. The translating happens where the texts are shown, through
 * kCommandTextContext. FindCommandText is the only way in: it hands out a pointer into the table,
 * and that pointer stays valid for the whole run.
 */
#include "app/CommandTexts.h"

#include "app/MainFrame.h"

#include <QtGlobal>
#include <algorithm>
#include <iterator>

namespace twl::gui {
namespace {

// The context in every QT_TRANSLATE_NOOP must match kCommandTextContext exactly, character for
// character, or the texts are shown untranslated. An empty icon name means the command has no
// picture. Entries may come in any order, but each id should appear once, since a lookup stops at
// the first match.
constexpr CommandText kTexts[] = {
    {kCmdWizard, QT_TRANSLATE_NOOP("twl::gui::CommandText", "Starts the recovery wizard"),
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "Wizard"), "wizard"},
    {kCmdOpenScanInfo,
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "Opens a saved scan information file"),
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "Open Scan Information"), "open-scan-info"},
    {kCmdOpenFoundDrive,
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "Opens a volume found by the last scan"),
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "Open Found Volume"), "open-found-drive"},
    {kCmdExit, QT_TRANSLATE_NOOP("twl::gui::CommandText", "Quits the application"),
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "Exit"), "exit"},
    {kCmdFind, QT_TRANSLATE_NOOP("twl::gui::CommandText", "Finds specified files/folders"),
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "Find"), "find"},
    {kCmdFindNext,
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "Finds the next matching file/folder"),
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "Find Next"), "find-next"},
    {kCmdSaveChecked, QT_TRANSLATE_NOOP("twl::gui::CommandText", "Saves the marked files/folders"),
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "Save Checked"), "save-checked"},
    {kCmdSaveAll, QT_TRANSLATE_NOOP("twl::gui::CommandText", "Saves every file/folder of the tree"),
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "Save All"), "save-all"},
    {kCmdSaveScanInfo,
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "Saves the scan information to a file"),
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "Save Scan Information"), "save-scan-info"},
    {kCmdStop, QT_TRANSLATE_NOOP("twl::gui::CommandText", "Stops running process"),
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "Stop"), "stop"},
    {kCmdTurboScan, QT_TRANSLATE_NOOP("twl::gui::CommandText", "Searches for lost files/folders"),
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "Turbo Scan"), "turbo-scan"},
    {kCmdClearLog, QT_TRANSLATE_NOOP("twl::gui::CommandText", "Clears the process log"),
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "Clear Process Log"), "clear-log"},
    {kCmdSaveLog,
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "Saves the process log as a text file"),
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "Save Process Log"), "save-log"},
    {kCmdToolbar, QT_TRANSLATE_NOOP("twl::gui::CommandText", "Shows or hides the toolbar"),
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "Toggle Toolbar"), ""},
    {kCmdStatusBar, QT_TRANSLATE_NOOP("twl::gui::CommandText", "Shows or hides the status bar"),
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "Toggle Status Bar"), ""},
    {kCmdLargeIcons,
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "Displays items by using large icons"),
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "Large Icons"), "view-large-icons"},
    {kCmdSmallIcons,
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "Displays items by using small icons"),
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "Small Icons"), "view-small-icons"},
    {kCmdList, QT_TRANSLATE_NOOP("twl::gui::CommandText", "Displays items in a list"),
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "List"), "view-list"},
    {kCmdDetails,
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "Displays detailed information about each item"),
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "Details"), "view-details"},
    {kCmdThemeSystem,
     QT_TRANSLATE_NOOP("twl::gui::CommandText",
                       "Shows the program in the desktop's own style and colours"),
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "System"), ""},
    {kCmdThemeLight,
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "Shows the program in light colours"),
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "Light"), ""},
    {kCmdThemeDark, QT_TRANSLATE_NOOP("twl::gui::CommandText", "Shows the program in dark colours"),
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "Dark"), ""},
    {kCmdHelpContents, QT_TRANSLATE_NOOP("twl::gui::CommandText", "Shows the help contents"),
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "Help Contents"), "help-contents"},
    {kCmdTips, QT_TRANSLATE_NOOP("twl::gui::CommandText", "Shows the tip of the day"),
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "Tip of the Day"), ""},
    {kCmdAbout,
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "Displays program information and version"),
     QT_TRANSLATE_NOOP("twl::gui::CommandText", "About"), "about"},
};

} // namespace

// Searches linearly over the table's 25 entries, which is cheap enough at this size and needs no
// sorting or index kept in step with the table.
const CommandText* FindCommandText(int id) {
    const auto it = std::find_if(std::begin(kTexts), std::end(kTexts),
                                 [id](const CommandText& text) { return text.id == id; });
    // A found entry is returned as a pointer into the static table, so callers never own or free
    // it. An id with no entry, such as one added to MainFrame.h but not here, gives null, and each
    // caller must check for it.
    return it == std::end(kTexts) ? nullptr : it;
}

} // namespace twl::gui
