// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text from outside the program (what the user typed, the driver's reasons) as a message box shows
// it: as plain text, every character it holds visible, and short enough for the box to stay on
// the screen. A box's own line breaks separate its lines; a line break inside a line is shown
// as \n like any other control character.

#include <QString>
#include <QStringList>

namespace runvela {

// Control characters, and the format characters that change the direction of the text around
// them (embeddings, overrides and isolates, the left-to-right, right-to-left and Arabic letter
// marks), written out: tab as \t, line feed as \n, carriage return as \r, every other one as its
// code in hexadecimal between braces, \u{0}, \u{1B}, \u{202E}, so that a digit typed after it
// never reads as part of it. Everything else stays as it is.
QString VisibleControls(const QString& text);

// The text for a message box: controls made visible, a text longer than maxLength characters
// shortened in its middle to " … ", and a zero-width space after every wrapLength characters that
// hold no blank, so the box can wrap a long word instead of growing past the screen.
QString MessageBoxText(const QString& text, int maxLength, int wrapLength = 40);

// Each line shown by MessageBoxText, the lines joined by line breaks.
QString MessageBoxText(const QStringList& lines, int maxLineLength, int wrapLength = 40);

} // namespace runvela
