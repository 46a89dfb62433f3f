/*
 * A small dialog for asking what to find: a name pattern, whether to ignore case, and whether to
 * mark every match. Its OK button stays disabled while the pattern is empty, and CanFind reports
 * that same state. Fill loads earlier answers before the dialog is shown.
 */
#include "app/FindDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace twl::gui {

FindDialog::FindDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Tarnwell Linux Data Recovery  Find Dialog"));
    auto* label = new QLabel(tr("&Find What"));
    m_pattern = new QLineEdit;
    m_pattern->setToolTip(tr("A name, with * for any run of characters and ? for any one; "
                             "with / a path from the volume root, as in home/*/letters/*.txt"));
    label->setBuddy(m_pattern);
    m_ignoreCase = new QCheckBox(tr("&Ignore case"));
    m_markAll = new QCheckBox(tr("&Select all matching entries"));
    m_markAll->setToolTip(
        tr("Mark every matching file and folder, so that Save Checked saves them"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setDefault(true);
    // Starts disabled because textChanged only fires on a change. Fill with a non-empty pattern
    // then turns it on, while Fill with an empty one leaves the text unchanged and the button off.
    m_ok->setEnabled(false);
    connect(m_pattern, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_ok->setEnabled(!text.isEmpty()); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_pattern);
    layout->addWidget(m_ignoreCase);
    layout->addWidget(m_markAll);
    layout->addWidget(buttons);
    setMinimumWidth(360);
}

QString FindDialog::Pattern() const {
    return m_pattern->text();
}

bool FindDialog::IgnoreCase() const {
    return m_ignoreCase->isChecked();
}

bool FindDialog::MarkAll() const {
    return m_markAll->isChecked();
}

void FindDialog::Fill(const QString& pattern, bool ignoreCase, bool markAll) {
    m_pattern->setText(pattern);
    m_ignoreCase->setChecked(ignoreCase);
    m_markAll->setChecked(markAll);
}

// Reads the button rather than the text, so it always agrees with what the user can actually
// press.
bool FindDialog::CanFind() const {
    return m_ok->isEnabled();
}

} // namespace twl::gui
