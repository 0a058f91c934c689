// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's icons, drawn in code.

#include <QIcon>
#include <QPixmap>

class QPainter;

namespace runvela {

// A stopwatch, in 16, 32, 48, 64 and 128 pixels: the title bars and the About box.
QIcon ApplicationIcon();

// Paints the stopwatch on a size x size device: the window's icon and the installed icon files.
void PaintStopwatch(QPainter& painter, int size);

// 32 x 32: a white letter i on a red disc (the warning box).
QPixmap InfoIcon();

// 32 x 32: a white cross on a red disc (the error box).
QPixmap ErrorIcon();

} // namespace runvela
