// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's two fonts: one for every window, a condensed one for the results table.

#include <QFont>

namespace runvela {

// DejaVu Sans at 11 pixels, the height of the usual dialog text, small enough for every caption
// to fit its control. Set it application-wide before any window is built: labels take the width
// of their text when they are created. The font files are the program's own (resources), loaded
// on the first call of either function, which needs the QApplication.
QFont ProgramFont();

// The results table's font: DejaVu Sans Condensed at 10 pixels, so that "Acceleration" and numbers
// of up to ten characters ("-8888,8888", "86400,0000") fit the table's 64-pixel columns.
QFont GridFont();

// On Windows, text is measured and drawn with FreeType, as on Linux, so that the program's fonts
// take the same pixels there and every caption and cell fits as on Linux. Call it before the
// QApplication is made; a platform chosen with -platform or QT_QPA_PLATFORM stands.
void UseTheSameFontEngineEverywhere();

// The program's look, set once the QApplication is made: the Fusion style, whose margins the
// windows are laid out for on every system (a desktop's own style may pad buttons more), and
// ProgramFont() for every widget.
void UseTheProgramsLook();

} // namespace runvela
