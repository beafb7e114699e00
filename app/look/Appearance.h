#pragma once

#include "core/AppSettings.h"

#include <QPalette>

class QApplication;

namespace vantrel::app {

// Our own palettes for the Fusion style.
QPalette lightPalette();
QPalette darkPalette();

// Whether a palette is a dark one (dark window background).
bool isDarkPalette(const QPalette& palette);

// The outline of a control (check box, radio button, field, button) in a palette: between the
// window's colour and its text's, as near the window as still stands out at 3.5:1 against both
// the window and the fields' background. Disabled controls get a fainter one.
QColor controlEdgeColor(const QPalette& palette, bool enabled = true);

// The palette for a setting. "system" follows the palette the desktop gave the application at start:
// our dark palette when that one is dark, else our light one.
QPalette paletteFor(Appearance setting, const QPalette& desktopPalette);

// Reads "appearance" from the settings and applies the Fusion style with the chosen palette to the
// application. An absent or unknown value follows the desktop. The desktop's own palette is kept
// from the first call, so a later call with "system" returns to it.
void applyAppearance(QApplication& application, const AppSettings& settings);

} // namespace vantrel::app
