/*
 * Asks for a quick or a thorough scan with two radio buttons, quick by default. Mode reads the
 * choice, and SetMode presets it, as a queued dialog answer can.
 */
#include "dialogs/DiskScanDialog.h"

#include "app/ProgramTexts.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

namespace twl::gui {

DiskScanDialog::DiskScanDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Caption());
    auto* group = new QGroupBox(tr("Disk Scan Mode"));
    m_quick = new QRadioButton(tr("&Quick Scan (Recommended)"));
    m_thorough = new QRadioButton(tr("&Thorough Scan "));
    // Quick is preselected, so Ok without a change picks quick.
    m_quick->setChecked(true);
    auto* choices = new QVBoxLayout(group);
    choices->addWidget(m_quick);
    // Both buttons sit in one group box, so Qt keeps them auto-exclusive: checking one unchecks
    // the other.
    choices->addWidget(m_thorough);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);
}

ScanMode DiskScanDialog::Mode() const {
    // Anything other than thorough being checked reads as quick.
    return m_thorough->isChecked() ? ScanMode::kThorough : ScanMode::kQuick;
}

void DiskScanDialog::SetMode(ScanMode mode) {
    (mode == ScanMode::kThorough ? m_thorough : m_quick)->setChecked(true);
}

} // namespace twl::gui
