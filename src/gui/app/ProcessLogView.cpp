/*
 * Shows the process log as a flat three-column list of name, description and status, and writes it
 * out as a text file. AddRow places entries near the end with an optional offset. Rows reads the
 * texts back, and Save turns them into the file text and commits it through FileWriter.
 */
#include "app/ProcessLogView.h"

#include "app/ProgramTexts.h"
#include "app/Prompter.h"
#include "models/ItemIcons.h"
#include "platform/FileWriter.h"

#include <QHeaderView>
#include <ctime>

namespace twl::gui {

ProcessLogView::ProcessLogView(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(3);
    setHeaderLabels({tr("Process Name"), tr("Description"), tr("Status")});
    setColumnWidth(0, 250);
    setColumnWidth(1, 292);
    setColumnWidth(2, 460);
    setRootIsDecorated(false);
    setUniformRowHeights(true);
    setObjectName("processLog");
}

void ProcessLogView::AddRow(const ProcessLogEntry& entry, int iconCode) {
    // Code 7 shares picture 2; codes outside 0 to 2 after that get no icon.
    const int image = iconCode == 7 ? 2 : iconCode;
    static const char* const pictures[] = {"about", "log-error", "log-success"};
    auto* row = new QTreeWidgetItem({QString::fromStdString(entry.processName),
                                     QString::fromStdString(entry.description),
                                     QString::fromStdString(entry.status)});
    if (image >= 0 && image <= 2)
        row->setIcon(0, NamedIcon(pictures[image]));
    const int rows = topLevelItemCount();
    // An offset of zero or more appends. A negative offset inserts before the last rows: with 5
    // rows and offset −2, the row goes to position 3.
    insertTopLevelItem(std::min(rows, rows + entry.rowOffset), row);
    // Only rows added after the first are scrolled to.
    if (rows != 0)
        scrollToItem(row);
}

std::vector<ProcessLogEntry> ProcessLogView::Rows() const {
    std::vector<ProcessLogEntry> rows;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = topLevelItem(i);
        // The icon is not read back, and the leading field is always 0.
        rows.push_back({0, row->text(0).toStdString(), row->text(1).toStdString(),
                        row->text(2).toStdString()});
    }
    return rows;
}

void ProcessLogView::Save(Prompter& prompter) {
    const QString path = prompter.SaveFileName(
        tr("Save Process Log"), QString::fromStdString(DefaultProcessLogName(std::time(nullptr))),
        tr("Text File (*.txt);;All Files (*.*)"), "txt");
    // An empty path means the file dialog was cancelled.
    if (path.isEmpty())
        return;
    // Written beside the chosen name and renamed into place, so a link planted there is
    // replaced, never written through, and a failed write leaves no half file.
    const std::string text = ProcessLogFileText(Rows());
    FileWriter file(path.toStdString());
    file.Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    if (!file.Commit().Ok())
        prompter.Tell(QMessageBox::NoIcon, Caption(), tr("Error creating log file"));
}

} // namespace twl::gui
