/*
 * Shows the program's help pages from the resource tree in a modeless browser window with Back,
 * Contents and Close, and maps wizard pages to help topics. ShowTopic loads a topic, or the
 * contents page when the topic is not a bare file name under the help resources, and then brings
 * the window forward. Topic reads back the file name of the page being shown. WizardHelpTopic
 * picks a topic by wizard page, and on the task page by the task chosen.
 */
#include "dialogs/HelpWindow.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace twl::gui {
namespace {

// Topics are plain file names appended to this root. HelpTopicExists checks the same folder
// through the ":/help/" resource path.
const QString kHelpRoot = "qrc:/help/";

} // namespace

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Tarnwell Linux Data Recovery Help"));
    setModal(false);
    m_browser = new QTextBrowser;
    m_browser->setOpenExternalLinks(false);
    auto* back = new QPushButton(tr("Back"));
    auto* contents = new QPushButton(tr("Contents"));
    auto* close = new QPushButton(tr("Close"));
    connect(back, &QPushButton::clicked, m_browser, &QTextBrowser::backward);
    // Back follows the browser's history. It starts disabled because a fresh browser has none.
    connect(m_browser, &QTextBrowser::backwardAvailable, back, &QWidget::setEnabled);
    connect(contents, &QPushButton::clicked, this, [this] { ShowTopic(kHelpContents); });
    // Close only hides the window, so it keeps its history for the next ShowTopic.
    connect(close, &QPushButton::clicked, this, &QDialog::hide);
    back->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(back);
    buttons->addWidget(contents);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_browser);
    layout->addLayout(buttons);
    resize(640, 560);
}

void HelpWindow::ShowTopic(const QString& topic) {
    // A topic that fails the check falls back to the contents page. For example, "a/b.htm"
    // contains '/' and an empty topic is rejected outright.
    m_browser->setSource(QUrl(kHelpRoot + (HelpTopicExists(topic) ? topic : kHelpContents)));
    // All three steps are needed so that a window already open behind others comes to the front.
    show();
    raise();
    activateWindow();
}

QString HelpWindow::Topic() const {
    // A source of qrc:/help/clonedisk.htm gives "clonedisk.htm".
    return QFileInfo(m_browser->source().path()).fileName();
}

bool HelpTopicExists(const QString& topic) {
    // Rejecting '/' limits a topic to one file directly in the help folder.
    return !topic.isEmpty() && !topic.contains('/') && QFile::exists(":/help/" + topic);
}

QString WizardHelpTopic(int page, const WizardState& state) {
    switch (page) {
    case kTaskPage:
        // Before any task is chosen, the general wizard page applies.
        if (!state.taskChosen)
            return "wizardwindow.htm";
        switch (state.task) {
        case WizardTask::kRecoverDisk:
            return "howtorecoverdata.htm";
        case WizardTask::kClone:
            return "clonedisk.htm";
        case WizardTask::kImaging:
            return "diskimaging.htm";
        case WizardTask::kRecoverImage:
            return "howtorecoverdatafromimage.htm";
        }
        // Reached by a task value outside the cases above.
        return "wizardwindow.htm";
    case kDiskPage:
        return "selectphysicaldrive.htm";
    case kImageFilePage:
        return "selectanimagefileforproce.htm";
    case kVolumePage:
        return "selectavolumeforrecovery.htm";
    case kClonePage:
        return "clonewindow.htm";
    case kImagingPage:
        return "diskimaging2.htm";
    default:
        return "wizardwindow.htm";
    }
}

} // namespace twl::gui
