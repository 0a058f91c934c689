// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text from outside the program (what the user typed, the driver's reasons) as a message box shows
// it: as plain text, every character it holds visible, and short enough for the box to stay on
// the screen.

#include <QString>

namespace runvela {

// Control characters written out, C style: NUL as \0, tab as \t, line feed as \n, carriage return
// as \r, the others as \xHH (\u0085 for those above 0x7F). Everything else stays as it is.
QString VisibleControls(const QString& text);

// The text for a message box: controls made visible, a text longer than maxLength characters
// shortened in its middle to " … ", and a zero-width space after every wrapLength characters that
// hold no blank, so the box can wrap a long word instead of growing past the screen.
QString MessageBoxText(const QString& text, int maxLength, int wrapLength = 40);

} // namespace runvela
