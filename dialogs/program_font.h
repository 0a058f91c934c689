#pragma once
// The one font of the whole program.

#include <QFont>

namespace runvela {

// DejaVu Sans at 11 pixels, the height of the usual dialog text, small enough for every caption
// to fit its control. Set it application-wide before any window is built: labels take the width
// of their text when they are created. The font file is the program's own (a resource), loaded
// on the first call, which needs the QApplication.
QFont ProgramFont();

} // namespace runvela
