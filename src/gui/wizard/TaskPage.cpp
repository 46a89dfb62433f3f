/*
 * Builds the wizard's first page: four checkable buttons, one per task, beside a description list
 * that shows an introduction until a task is chosen and that task's text afterwards. Choosing a
 * task writes it and its flags into the shared WizardState and signals completeness. Next then
 * drops the volumes listed before and the loaded scan-info flag in the session, and nextId sends
 * the wizard on to the disk, image-file, clone or imaging page for that task. Initializing the
 * page clears the choice, so a task must be picked again each time.
 */
#include "wizard/TaskPage.h"

#include "models/ItemIcons.h"
#include "wizard/PageParts.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace twl::gui {
namespace {

// One row per task: the task, its untranslated caption, its icon name and its description, with
// both strings translated under the "twl::gui::TaskPage" context where they are shown.
struct TaskText {
    WizardTask task;
    const char* caption; // shown translated, after the padding of the button's text
    const char* icon;
    const char* description; // lines, shown translated
};

// Built and translated once, on the first call; each blank line of the text becomes an empty entry
// shown as a gap.
const QStringList& Introduction() {
    static const QStringList lines =
        QCoreApplication::translate("twl::gui::TaskPage",
                                    "Please select a task.\n"
                                    "\n"
                                    "Select \"Recover your data\" to\n"
                                    "recover data from your Linux drives.\n"
                                    "\n"
                                    "Select \"Recover data from disk image\"\n"
                                    "when you already have created a disk\n"
                                    "image using option \"Create disk image\".\n"
                                    "\n"
                                    "Select this option \"Clone Disk\" when\n"
                                    "you need to clone your disk to\n"
                                    "another disk.\n"
                                    "\n"
                                    "Select this option \"Create disk image\"\n"
                                    "to create image of a disk to a file.")
            .split('\n');
    return lines;
}

// The buttons in the order they stand on the page.
const std::array<TaskText, 4>& Tasks() {
    // The order here sets the order of the buttons on the page; the buttons themselves are stored
    // by task value, so this order need not follow the enum.
    static constexpr std::array<TaskText, 4> tasks = {{
        {WizardTask::kRecoverDisk, QT_TRANSLATE_NOOP("twl::gui::TaskPage", "R&ecover your data"),
         "task-recover",
         QT_TRANSLATE_NOOP("twl::gui::TaskPage", "Recover your data \n"
                                                 "\n"
                                                 "This option helps you to recover your lost \n"
                                                 "data from attached Linux drives.\n"
                                                 "\n"
                                                 "This option further helps you locate\n"
                                                 "specific volume which needs to be searched\n"
                                                 "for recovering lost data.\n"
                                                 "\n"
                                                 "Using this option you can directly recover \n"
                                                 "data from selected Ext2/Ext3 volume and\n"
                                                 "can save the recovered data to the desired \n"
                                                 "destination path i.e. to a hard drive, \n"
                                                 "network mapped drive, or to any \n"
                                                 "remote FTP location.")},
        {WizardTask::kRecoverImage,
         QT_TRANSLATE_NOOP("twl::gui::TaskPage", "Recover &data from disk image"),
         "task-recover-image",
         QT_TRANSLATE_NOOP("twl::gui::TaskPage", "Recover data from disk image\n"
                                                 "\n"
                                                 "This option helps you to recover your lost\n"
                                                 "data from an image file created from Linux\n"
                                                 "drive.\n"
                                                 "\n"
                                                 "Select the path where you have stored \n"
                                                 "image file and then software would process\n"
                                                 "the image file the same way it processes\n"
                                                 "any Linux hard drive.\n"
                                                 "\n"
                                                 "Using image file you would be able to \n"
                                                 "recover data from selected Ext2/Ext3 \n"
                                                 "volume and can save the recovered data \n"
                                                 "to the desired destination path i.e. \n"
                                                 "to a hard drive, network mapped drive, \n"
                                                 "or to any remote FTP location. ")},
        {WizardTask::kClone, QT_TRANSLATE_NOOP("twl::gui::TaskPage", "&Clone disk"), "task-clone",
         QT_TRANSLATE_NOOP("twl::gui::TaskPage", "Clone Disk\n"
                                                 "\n"
                                                 "This option helps you to clone your faulty \n"
                                                 "drive to another healthy drive.\n"
                                                 "\n"
                                                 "Cloning a faulty drive helps recover data in \n"
                                                 "a much faster manner. The cloned drive \n"
                                                 "being a healthy drive would be much \n"
                                                 "faster to access.\n"
                                                 "\n"
                                                 "Before cloning, make sure the destination \n"
                                                 "drive is the same size as the source \n"
                                                 "drive or larger.")},
        {WizardTask::kImaging, QT_TRANSLATE_NOOP("twl::gui::TaskPage", "Create disk &image "),
         "task-imaging",
         QT_TRANSLATE_NOOP("twl::gui::TaskPage", "Create disk Image\n"
                                                 "\n"
                                                 "This option helps you to clone your faulty\n"
                                                 "drive to image file.\n"
                                                 "\n"
                                                 "Unlike cloning the destination is not a drive\n"
                                                 "but a file, which is much easier to manage.\n"
                                                 "\n"
                                                 "If we do not have a spare drive but have\n"
                                                 "enough free space then to create a image\n"
                                                 "file is a better option.\n"
                                                 "\n"
                                                 "Before creating disk image make sure\n"
                                                 "you have enough free space to store\n"
                                                 "image file.")},
    }};
    return tasks;
}

} // namespace

TaskPage::TaskPage(WizardState& state, RecoverySession& session, Prompter& /*prompter*/,
                   QWidget* parent)
    : QWizardPage(parent), m_state(state), m_session(session) {
    setTitle(tr("Welcome to the Tarnwell Linux Wizard"));
    setSubTitle(tr("Choose what you want to do."));
    auto* buttons = new QVBoxLayout;
    for (const TaskText& text : Tasks()) {
        // The padding keeps the captions clear of the icons.
        auto* button = new QPushButton(
            NamedIcon(text.icon),
            "        " + QCoreApplication::translate("twl::gui::TaskPage", text.caption));
        // Checkable so the chosen task stays pressed. A click on the already-chosen button toggles
        // it off first, and Choose then checks it again.
        button->setCheckable(true);
        button->setIconSize(QSize(32, 32));
        button->setStyleSheet("text-align: left; padding: 6px;");
        // The task is captured by value, so each button reports its own task.
        connect(button, &QPushButton::clicked, this, [this, task = text.task] { Choose(task); });
        // Stored by the task's value, which is how Choose, initializePage and TaskButton find it.
        m_buttons[static_cast<std::size_t>(text.task)] = button;
        buttons->addWidget(button);
    }
    // The stretch keeps the buttons packed at the top.
    buttons->addStretch();
    m_description = DescriptionList();
    ShowLines(*m_description, Introduction());
    // Only the link text is translated; the address is fixed.
    auto* link = new QLabel(
        QString("<a href=\"https://www.kernel.org/doc/html/latest/filesystems/ext2.html\">%1</a>")
            .arg(tr("About Linux ext2/ext3/ext4 file systems")));
    // Opens the address in the desktop's browser instead of only emitting linkActivated.
    link->setOpenExternalLinks(true);
    // Two columns: the buttons and the link on the left, the description and the check box on the
    // right.
    auto* grid = new QGridLayout(this);
    grid->addLayout(buttons, 0, 0);
    grid->addWidget(m_description, 0, 1);
    grid->addWidget(link, 1, 0);
    grid->addWidget(new RunOnStartupBox(state), 1, 1);
    // Column 1 takes all the extra width, so the description grows with the window.
    grid->setColumnStretch(1, 1);
}

void TaskPage::initializePage() {
    // Forgets any earlier choice, so Next stays disabled until a task is clicked again.
    m_state.taskChosen = false;
    for (QPushButton* button : m_buttons)
        button->setChecked(false);
    // Restores the introduction in place of a description that a previous choice left behind.
    ShowLines(*m_description, Introduction());
}

void TaskPage::Choose(WizardTask task) {
    // Only the chosen task's button stays checked; the others are cleared even if they were never
    // pressed.
    for (std::size_t i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setChecked(i == static_cast<std::size_t>(task));
    m_state.task = task;
    m_state.taskChosen = true;
    // Raised on every choice, even a repeat of the same task.
    m_state.freshEntry = true;
    // Shows the description of the row whose task matches; empty lines in the text remain as gaps.
    for (const TaskText& text : Tasks())
        if (text.task == task)
            ShowLines(
                *m_description,
                QCoreApplication::translate("twl::gui::TaskPage", text.description).split('\n'));
    // Makes QWizard read isComplete again, which enables Next.
    emit completeChanged();
}

// True only after a click since the last initializePage.
bool TaskPage::isComplete() const {
    return m_state.taskChosen;
}

// Runs when Next is pressed, before the page nextId names is initialized. It always returns true,
// so it never holds the user on this page.
bool TaskPage::validatePage() {
    // A new task starts from nothing: the volumes found before, and a loaded scan
    // information file, no longer apply.
    m_session.Lists().FreeBoth();
    m_session.SetScanInfoLoaded(false);
    return true;
}

// Sends the wizard on to the page for the chosen task.
int TaskPage::nextId() const {
    switch (m_state.task) {
    case WizardTask::kRecoverDisk:
        return kDiskPage;
    case WizardTask::kRecoverImage:
        return kImageFilePage;
    case WizardTask::kClone:
        return kClonePage;
    case WizardTask::kImaging:
        return kImagingPage;
    }
    // Reached only for a task value that none of the cases name.
    return kDiskPage;
}

// Looks the button up by the task's value, just as the constructor stored it.
QPushButton* TaskPage::TaskButton(WizardTask task) const {
    return m_buttons[static_cast<std::size_t>(task)];
}

// Reads back the lines currently shown, empty ones included, in order.
QStringList TaskPage::Description() const {
    QStringList lines;
    for (int row = 0; row < m_description->count(); ++row)
        lines << m_description->item(row)->text();
    return lines;
}

} // namespace twl::gui
