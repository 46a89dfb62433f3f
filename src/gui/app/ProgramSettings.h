#pragma once

// The program's per-user settings store ("Tarnwell Linux" / "Tarnwell Linux" in the user's
// configuration folder): here the wizard's run-on-startup flag and the tip of the day's
// show-at-startup flag. The window's layout, the look, the image picker's folder and the save
// dialog's recent folders are kept in the same store by the parts they belong to.

namespace twl::gui {

// The organisation and application name of the settings store, which every part of the
// program that keeps something between runs opens as QSettings(kSettingsStore, kSettingsStore).
inline constexpr char kSettingsStore[] = "Tarnwell Linux";

// Section "TW-Linux_Wizard", entry "TW-Linux_StartUp": any non-zero value means on; off
// when missing.
bool RunWizardOnStartup();
void SetRunWizardOnStartup(bool on);

// True on the program's first start, when the store holds no setting yet; the run-on-startup
// flag is then written as it reads (off), so that the next start is not a first one.
bool TakeFirstStart();

// Whether the tip of the day opens at start; on when missing.
bool ShowTipsAtStartup();
void SetShowTipsAtStartup(bool on);

} // namespace twl::gui
