/*
 * Builds the pieces the wizard's pages share: a bold title font taken from the application font,
 * read-only description lists with a helper that replaces their lines, the processing-mode help
 * text, the three processing-mode radio buttons, and the check box bound to the shared
 * run-on-startup flag. The radio buttons sit in one exclusive group, are stored by ProcessingMode
 * value and report clicks through a callback tied to the owner's lifetime. The check box writes
 * the flag on every toggle and reloads it on every show, so each page's box agrees with the last
 * one clicked.
 */
#include "wizard/PageParts.h"

#include <QApplication>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QVBoxLayout>

namespace twl::gui {

QFont TitleFont() {
    QFont font = QApplication::font(); // the desktop's font, bold
    font.setBold(true);
    return font;
}

QLabel* TitleLabel(const QString& text) {
    auto* label = new QLabel(text);
    QFont font = TitleFont();
    // Three points above the title font, for example a 9-point desktop font gives a 12-point bold
    // title.
    font.setPointSize(font.pointSize() + 3);
    label->setFont(font);
    return label;
}

QListWidget* DescriptionList() {
    auto* list = new QListWidget;
    // No selection and no focus keep the lines readable but impossible to choose or tab into.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    list->setWordWrap(true);
    // With wrapping on and the horizontal bar off, long lines wrap to the list's width instead of
    // scrolling sideways.
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return list;
}

void ShowLines(QListWidget& list, const QStringList& lines) {
    // Cleared first so the new lines replace the old ones rather than being appended.
    list.clear();
    list.addItems(lines);
}

// Each "\n\n" in the translated text splits into an empty entry, which the list shows as a blank
// line.
QStringList ProcessingModeHelp(const QStringList& first) {
    // A blank line between what to select and the options.
    return first + QStringList{""} +
           QCoreApplication::translate("twl::gui::PageParts",
                                       "Processing Options:\n"
                                       "\n"
                                       "\"Use Volume table to get volume list\"\n"
                                       "this option helps to select volume\n"
                                       "immediately when volume table is intact.\n"
                                       "\n"
                                       "\"Scan for Volumes\" this option should\n"
                                       "be used when volume table has been\n"
                                       "damaged or to search any lost volume.\n"
                                       "\n"
                                       "When you do not know anything let the\n"
                                       "option to be at default i.e. \"Auto Mode\".")
               .split('\n');
}

ModeButtons MakeModeButtons(QObject* owner, const std::function<void(ProcessingMode)>& chosen) {
    ModeButtons made;
    made.group =
        new QGroupBox(QCoreApplication::translate("twl::gui::PageParts", "Processing mode"));
    auto* layout = new QVBoxLayout(made.group);
    auto* exclusive = new QButtonGroup(made.group);
    // These strings are only marked for extraction; they are translated in the loop below under
    // the same context, so both context strings must match.
    const std::pair<ProcessingMode, const char*> texts[] = {
        {ProcessingMode::kTable,
         QT_TRANSLATE_NOOP("twl::gui::PageParts", "&Use Volume Table to get Volume(s) List")},
        {ProcessingMode::kScan, QT_TRANSLATE_NOOP("twl::gui::PageParts", "&Scan for Volumes")},
        {ProcessingMode::kAuto,
         QT_TRANSLATE_NOOP("twl::gui::PageParts", "&Auto Mode (Recommended)")}};
    for (const auto& [mode, text] : texts) {
        auto* button = new QRadioButton(QCoreApplication::translate("twl::gui::PageParts", text));
        exclusive->addButton(button);
        layout->addWidget(button);
        // Stored by the mode's value, so each ProcessingMode value must be below 3 to fit the
        // array.
        made.buttons[static_cast<std::size_t>(mode)] = button;
        // With owner as the context object, the connection is dropped when owner is destroyed;
        // chosen and mode are copied into the lambda so it does not outlive the loop variable or
        // the argument.
        QObject::connect(button, &QRadioButton::clicked, owner,
                         [chosen, mode = mode] { chosen(mode); });
    }
    // setChecked emits toggled but not clicked, so this default does not call chosen.
    made.buttons[static_cast<std::size_t>(ProcessingMode::kAuto)]->setChecked(true);
    return made;
}

RunOnStartupBox::RunOnStartupBox(WizardState& state, QWidget* parent)
    : QCheckBox(tr("&Run wizard on startup"), parent), m_state(state) {
    setChecked(state.runOnStartup);
    // toggled also fires on setChecked, so the reload in showEvent just writes the same value
    // back.
    connect(this, &QCheckBox::toggled, this, [this](bool on) { m_state.runOnStartup = on; });
}

void RunOnStartupBox::showEvent(QShowEvent* event) {
    // Re-read because another page's box may have changed the shared flag since this page was last
    // shown.
    setChecked(m_state.runOnStartup);
    QCheckBox::showEvent(event);
}

} // namespace twl::gui
