/*
 * Stores the chosen look in the settings store as "light", "dark" or "system" and applies it to
 * the whole application. The first time ApplyLook runs, it records the desktop's style name and
 * palette as properties on qApp, so that "System" can later bring them back. Light and Dark both
 * switch to the Fusion style: Light takes Fusion's standard palette, and Dark takes the palette
 * built here.
 */
#include "app/Looks.h"

#include "app/ProgramSettings.h"

#include <QApplication>
#include <QPalette>
#include <QSettings>
#include <QStyle>
#include <QStyleFactory>

namespace twl::gui {
namespace {

// This key is read by KeptLook and written by KeepLook, and the two must use the same spelling.
constexpr char kLookKey[] = "Themes/Look";
// Where the desktop's own look is kept while the program shows another: on the application
// object, which outlives every window.
constexpr char kDesktopStyle[] = "twlDesktopStyle";
constexpr char kDesktopPalette[] = "twlDesktopPalette";

QPalette DarkPalette() {
    QPalette dark;
    const QColor window(45, 45, 48);
    const QColor base(30, 30, 32);
    const QColor text(230, 230, 230);
    const QColor accent(61, 142, 218);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, QColor(40, 40, 44));
    dark.setColor(QPalette::ToolTipBase, window);
    dark.setColor(QPalette::ToolTipText, text);
    dark.setColor(QPalette::PlaceholderText, QColor(140, 140, 140));
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, window);
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::BrightText, QColor(255, 90, 90));
    dark.setColor(QPalette::Link, accent);
    dark.setColor(QPalette::Highlight, accent);
    dark.setColor(QPalette::HighlightedText, Qt::white);
    dark.setColor(QPalette::Light, QColor(70, 70, 74));
    dark.setColor(QPalette::Midlight, QColor(58, 58, 62));
    dark.setColor(QPalette::Mid, QColor(35, 35, 38));
    dark.setColor(QPalette::Dark, QColor(20, 20, 22));
    dark.setColor(QPalette::Shadow, Qt::black);
    // Disabled text in the three text roles is dimmed to one grey so it stands apart from the
    // light grey normal text.
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(QPalette::Disabled, role, QColor(120, 120, 120));
    return dark;
}

void RememberDesktopLook() {
    // Only the first call records the desktop look; a later call would otherwise record the
    // program's own Fusion look instead.
    if (qApp->property(kDesktopStyle).isValid())
        return;
    qApp->setProperty(kDesktopStyle, QApplication::style()->name());
    qApp->setProperty(kDesktopPalette, QApplication::palette());
}

} // namespace

Look KeptLook() {
    // A missing value, or any value other than the two words, falls back to the system look.
    const QString kept = QSettings(kSettingsStore, kSettingsStore).value(kLookKey).toString();
    if (kept == "light")
        return Look::kLight;
    if (kept == "dark")
        return Look::kDark;
    return Look::kSystem;
}

void KeepLook(Look look) {
    QSettings(kSettingsStore, kSettingsStore)
        .setValue(kLookKey, look == Look::kLight  ? "light"
                            : look == Look::kDark ? "dark"
                                                  : "system");
}

void ApplyLook(Look look) {
    RememberDesktopLook();
    if (look == Look::kSystem) {
        // The style is recreated from its saved name, because QApplication::setStyle deletes the
        // style it replaces and so no old style object can be kept.
        QApplication::setStyle(QStyleFactory::create(qApp->property(kDesktopStyle).toString()));
        QApplication::setPalette(qApp->property(kDesktopPalette).value<QPalette>());
        return;
    }
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    // Light takes Fusion's standard palette, so its colours do not follow the desktop's.
    QApplication::setPalette(look == Look::kDark ? DarkPalette()
                                                 : QApplication::style()->standardPalette());
}

} // namespace twl::gui
