/*
 * Reads and writes two start-up flags as integers in the shared QSettings store. Each call opens
 * the store anew. TakeFirstStart marks the first run by writing the wizard flag.
 */
#include "app/ProgramSettings.h"

#include <QSettings>

namespace twl::gui {
namespace {

constexpr char kWizardStartUp[] = "TW-Linux_Wizard/TW-Linux_StartUp";
constexpr char kTipsStartUp[] = "Tips/ShowAtStartup";

} // namespace

bool RunWizardOnStartup() {
    return QSettings(kSettingsStore, kSettingsStore).value(kWizardStartUp, 0).toInt() != 0;
}

void SetRunWizardOnStartup(bool on) {
    QSettings(kSettingsStore, kSettingsStore).setValue(kWizardStartUp, on ? 1 : 0);
}

bool TakeFirstStart() {
    QSettings store(kSettingsStore, kSettingsStore);
    // Any existing key, including one written by another part of the program, means this is not a
    // first start.
    if (!store.allKeys().isEmpty())
        return false;
    store.setValue(kWizardStartUp, 0);
    return true;
}

bool ShowTipsAtStartup() {
    return QSettings(kSettingsStore, kSettingsStore).value(kTipsStartUp, 1).toInt() != 0;
}

void SetShowTipsAtStartup(bool on) {
    QSettings(kSettingsStore, kSettingsStore).setValue(kTipsStartUp, on ? 1 : 0);
}

} // namespace twl::gui
