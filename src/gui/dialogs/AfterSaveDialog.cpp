/*
 * Shows a summary after saving, with two unchecked options for restore scripts. PermissionScript
 * and OwnershipScript read the options back once the dialog has closed, and Choose sets both boxes
 * without the user.
 */
#include "dialogs/AfterSaveDialog.h"

#include "app/ProgramTexts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace twl::gui {

AfterSaveDialog::AfterSaveDialog(const QString& summary, QWidget* parent) : QDialog(parent) {
    setWindowTitle(Caption());
    auto* text = new QLabel(summary);
    text->setWordWrap(true);
    // Plain text, so the summary's characters are never taken as markup.
    text->setTextFormat(Qt::PlainText);
    m_permissions = new QCheckBox(tr("&Save permission restore script"));
    m_ownership = new QCheckBox(tr("S&ave ownership restore script"));
    m_permissions->setToolTip(tr("restore-permissions.sh gives every saved item its mode back"));
    m_ownership->setToolTip(
        tr("restore-ownership.sh gives every saved item its owner back (as root)"));
    // Only Ok; Esc still closes the dialog, and the boxes' states stay readable either way.
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(m_permissions);
    layout->addWidget(m_ownership);
    layout->addWidget(buttons);
}

bool AfterSaveDialog::PermissionScript() const {
    return m_permissions->isChecked();
}

bool AfterSaveDialog::OwnershipScript() const {
    return m_ownership->isChecked();
}

// Sets both boxes at once, as a queued dialog answer can before closing the dialog.
void AfterSaveDialog::Choose(bool permissions, bool ownership) {
    m_permissions->setChecked(permissions);
    m_ownership->setChecked(ownership);
}

} // namespace twl::gui
