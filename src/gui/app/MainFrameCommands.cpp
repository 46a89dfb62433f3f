// The commands of the main frame: their menus, the "Standard" toolbar, their enabling rules,
// and the four looks.

#include "app/AboutBox.h"
#include "app/CommandTexts.h"
#include "app/MainFrame.h"
#include "app/TipOfTheDay.h"
#include "dialogs/HelpWindow.h"
#include "models/ItemIcons.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QMenuBar>
#include <QStatusBar>
#include <QTableView>
#include <QToolBar>
#include <memory>
#include <tuple>

namespace twl::gui {

// Creates the action as a child of the frame and stores id as its data. When FindCommandText knows
// the id, the translated prompt becomes the status tip, the tooltip is the bold title over that
// prompt, and an icon is set only when the icon name is not empty. The entry for id in m_commands
// then points to this action.
QAction* MainFrame::AddCommand(int id, const QString& text, const QKeySequence& shortcut) {
    auto* action = new QAction(text, this);
    action->setShortcut(shortcut);
    action->setData(id);
    if (const CommandText* about = FindCommandText(id)) {
        const QString prompt = QCoreApplication::translate(kCommandTextContext, about->prompt);
        action->setStatusTip(prompt);
        action->setToolTip(
            QString("<b>%1</b><br>%2")
                .arg(QCoreApplication::translate(kCommandTextContext, about->title), prompt));
        if (about->icon[0] != '\0')
            action->setIcon(NamedIcon(about->icon));
    }
    m_commands[id] = action;
    return action;
}

// BuildMenus, BuildToolbar and UpdateCommands fetch these actions by id through Command(), so this
// must run before them.
void MainFrame::BuildCommands() {
    // Wizard and Open Found Volume both run the wizard; only the entry point passed to RunWizard
    // differs.
    connect(AddCommand(kCmdWizard, tr("Wizard"), QKeySequence("Ctrl+W")), &QAction::triggered, this,
            [this] { RunWizard(WizardEntry::kCommand); });
    connect(AddCommand(kCmdOpenScanInfo, tr("Open Scan Information"), QKeySequence("Ctrl+O")),
            &QAction::triggered, this, &MainFrame::OpenScanInformation);
    connect(AddCommand(kCmdOpenFoundDrive, tr("Open Found Volume"), QKeySequence("Ctrl+Shift+O")),
            &QAction::triggered, this, [this] { RunWizard(WizardEntry::kFoundDrive); });
    connect(AddCommand(kCmdExit, tr("Exit"), QKeySequence("Alt+F4")), &QAction::triggered, this,
            &QWidget::close);
    connect(AddCommand(kCmdFind, tr("Find"), QKeySequence("Ctrl+F")), &QAction::triggered, this,
            &MainFrame::Find);
    connect(AddCommand(kCmdFindNext, tr("Find Next"), QKeySequence("F3")), &QAction::triggered,
            this, &MainFrame::FindNext);
    // The flag tells SaveFiles to save only the checked items; Save All below passes false.
    connect(AddCommand(kCmdSaveChecked, tr("Save Checked"), QKeySequence("Ctrl+S")),
            &QAction::triggered, this, [this] { SaveFiles(true); });
    connect(AddCommand(kCmdSaveAll, tr("Save All"), QKeySequence("Ctrl+Shift+S")),
            &QAction::triggered, this, [this] { SaveFiles(false); });
    connect(AddCommand(kCmdSaveScanInfo, tr("Save Scan Information"), QKeySequence("Ctrl+I")),
            &QAction::triggered, this, &MainFrame::SaveScanInformation);
    connect(AddCommand(kCmdStop, tr("Stop"), QKeySequence("F4")), &QAction::triggered, this,
            &MainFrame::Stop);
    connect(AddCommand(kCmdTurboScan, tr("Turbo Scan"), QKeySequence("Ctrl+T")),
            &QAction::triggered, this, &MainFrame::TurboScan);
    // After the log is emptied the enabling rules run again, so Clear and Save Process Log turn
    // off until a row is added.
    connect(AddCommand(kCmdClearLog, tr("Cl&ear Process Log"), {}), &QAction::triggered, this,
            [this] {
                m_log->clear();
                UpdateCommands();
            });
    connect(AddCommand(kCmdSaveLog, tr("Sa&ve Process Log"), {}), &QAction::triggered, this,
            [this] { m_log->Save(m_prompter); });
    // Both toggles start checked because both bars start visible; BuildToolbar connects them to
    // the bars.
    for (const auto& [id, text] :
         {std::pair{kCmdToolbar, tr("&Toolbar")}, std::pair{kCmdStatusBar, tr("&Status Bar")}}) {
        QAction* toggle = AddCommand(id, text, {});
        toggle->setCheckable(true);
        toggle->setChecked(true);
    }
    // A QActionGroup is exclusive by default, so checking one of the four view modes unchecks the
    // other three.
    m_viewModes = new QActionGroup(this);
    for (const auto& [id, text] :
         {std::pair{kCmdLargeIcons, tr("&Large Icons")},
          std::pair{kCmdSmallIcons, tr("S&mall Icons")}, std::pair{kCmdList, tr("L&ist")},
          std::pair{kCmdDetails, tr("&Details")}}) {
        QAction* mode = m_viewModes->addAction(AddCommand(id, text, {}));
        mode->setCheckable(true);
        // The init-capture copies the id, because a structured binding cannot be captured directly
        // before C++20.
        connect(mode, &QAction::triggered, this, [this, id = id] { SetViewMode(id); });
    }
    // Details is the mode ticked at start. setChecked does not emit triggered, so SetViewMode is
    // not called here.
    Command(kCmdDetails)->setChecked(true);
    // No theme is ticked here; SetLook ticks the one that matches the look applied.
    m_themes = new QActionGroup(this);
    for (const auto& [id, text, look] : {std::tuple{kCmdThemeSystem, tr("&System"), Look::kSystem},
                                         std::tuple{kCmdThemeLight, tr("&Light"), Look::kLight},
                                         std::tuple{kCmdThemeDark, tr("&Dark"), Look::kDark}}) {
        QAction* command = m_themes->addAction(AddCommand(id, text, {}));
        command->setCheckable(true);
        // A choice from the menu both applies the look and passes it to KeepLook; a bare SetLook
        // call only applies and ticks it.
        connect(command, &QAction::triggered, this, [this, look = look] {
            SetLook(look);
            KeepLook(look);
        });
    }
    connect(AddCommand(kCmdHelpContents, tr("&Contents"), QKeySequence("F1")), &QAction::triggered,
            this, [this] { ShowHelpTopic(kHelpContents); });
    connect(AddCommand(kCmdTips, tr("Show Tips at &Startup"), {}), &QAction::triggered, this,
            &MainFrame::ShowTips);
    // The menu has always shown Ctrl+B for About; it now also works.
    connect(AddCommand(kCmdAbout, tr("About Tarnwell Linux..."), QKeySequence("Ctrl+B")),
            &QAction::triggered, this, [this] {
                // The box lives on the stack for the length of the dialog run and is destroyed
                // when it returns.
                AboutBox about(this);
                m_prompter.RunDialog(about);
            });
}

// Each action is shared with the toolbar, so a disable or tick made by UpdateCommands or SetLook
// shows in both places.
void MainFrame::BuildMenus() {
    QMenu* file = menuBar()->addMenu(tr("&File"));
    for (const int id : {kCmdWizard, kCmdOpenScanInfo, kCmdOpenFoundDrive})
        file->addAction(Command(id));
    file->addSeparator();
    file->addAction(Command(kCmdExit));
    QMenu* tools = menuBar()->addMenu(tr("&Tools"));
    for (const int id : {kCmdFind, kCmdFindNext, kCmdSaveChecked, kCmdSaveAll, kCmdSaveScanInfo,
                         kCmdStop, kCmdTurboScan, kCmdClearLog, kCmdSaveLog})
        tools->addAction(Command(id));
    QMenu* view = menuBar()->addMenu(tr("&View"));
    view->addAction(Command(kCmdToolbar));
    view->addAction(Command(kCmdStatusBar));
    view->addSeparator();
    for (const int id : {kCmdLargeIcons, kCmdSmallIcons, kCmdList, kCmdDetails})
        view->addAction(Command(id));
    // The three themes sit in a submenu of View, after the view modes.
    QMenu* themes = view->addMenu(tr("Themes"));
    for (const int id : {kCmdThemeSystem, kCmdThemeLight, kCmdThemeDark})
        themes->addAction(Command(id));
    QMenu* help = menuBar()->addMenu(tr("&Help"));
    for (const int id : {kCmdHelpContents, kCmdTips, kCmdAbout})
        help->addAction(Command(id));
}

void MainFrame::BuildToolbar() {
    QToolBar* standard = addToolBar(tr("Standard"));
    // QMainWindow::saveState and restoreState identify toolbars by object name, so the name must
    // stay fixed.
    standard->setObjectName("Standard");
    standard->addAction(Command(kCmdWizard));
    standard->addSeparator();
    standard->addAction(Command(kCmdTurboScan));
    standard->addSeparator();
    standard->addAction(Command(kCmdFind));
    standard->addAction(Command(kCmdFindNext));
    standard->addSeparator();
    standard->addAction(Command(kCmdSaveAll));
    standard->addAction(Command(kCmdSaveChecked));
    standard->addSeparator();
    standard->addAction(Command(kCmdStop));
    standard->addSeparator();
    standard->addAction(Command(kCmdHelpContents));
    // The two connections form a loop that stops by itself: setChecked emits toggled only when the
    // state changes, so a matching visibility does not echo back.
    connect(Command(kCmdToolbar), &QAction::toggled, standard, &QWidget::setVisible);
    // Hidden from its context menu too: the tick follows.
    connect(standard, &QToolBar::visibilityChanged, Command(kCmdToolbar), &QAction::setChecked);
    // The status bar has no reverse link; only this menu toggle shows or hides it.
    connect(Command(kCmdStatusBar), &QAction::toggled, statusBar(), &QWidget::setVisible);
}

void MainFrame::ShowHelpTopic(const QString& topic) {
    // The help window is created on first use with the frame as parent and reused for every later
    // topic.
    if (m_help == nullptr)
        m_help = new HelpWindow(this);
    m_help->ShowTopic(topic);
}

void MainFrame::ShowTips() {
    // Each call builds a new tips dialog and runs it through the prompter.
    TipOfTheDay tips(this);
    m_prompter.RunDialog(tips);
}

// Enabling rules of the commands.
void MainFrame::UpdateCommands() {
    // Call this after any change to the tree, the log, m_running or the finder; nothing here
    // updates on its own.
    const bool treeHasItems = m_treeModel.rowCount() > 0;
    const bool logHasRows = m_log->topLevelItemCount() > 0;
    for (const int id : {kCmdSaveChecked, kCmdSaveAll})
        Command(id)->setEnabled(treeHasItems && !m_running);
    Command(kCmdFind)->setEnabled(treeHasItems);
    // Find Next needs a finder left by a Find that found something; ClearFind drops it.
    Command(kCmdFindNext)->setEnabled(treeHasItems && m_finder != nullptr);
    // Open Found Volume needs at least one entry in the partition list or the found list.
    const bool volumesFound =
        !m_session.Lists().partitions.entries.empty() || !m_session.Lists().found.entries.empty();
    Command(kCmdWizard)->setEnabled(!m_running);
    Command(kCmdOpenFoundDrive)->setEnabled(!m_running && volumesFound);
    Command(kCmdOpenScanInfo)->setEnabled(!m_running);
    Command(kCmdSaveScanInfo)->setEnabled(treeHasItems);
    Command(kCmdStop)->setEnabled(m_running);
    // Turbo Scan needs m_turboScanAllowed and no task running.
    Command(kCmdTurboScan)->setEnabled(m_turboScanAllowed && !m_running);
    Command(kCmdClearLog)->setEnabled(logHasRows);
    Command(kCmdSaveLog)->setEnabled(logHasRows);
    // While a task runs, the central widget shows the wait cursor. The null check covers calls
    // made before a central widget is set.
    if (centralWidget() != nullptr)
        centralWidget()->setCursor(m_running ? Qt::WaitCursor : Qt::ArrowCursor);
}

// The look, and the View menu's tick on it.
void MainFrame::SetLook(Look look) {
    ApplyLook(look);
    // Light and Dark tick their own actions; any other look ticks System. The exclusive group
    // clears the previous tick, and because setChecked does not emit triggered, KeepLook is not
    // reached from here.
    Command(look == Look::kLight  ? kCmdThemeLight
            : look == Look::kDark ? kCmdThemeDark
                                  : kCmdThemeSystem)
        ->setChecked(true);
}

} // namespace twl::gui
