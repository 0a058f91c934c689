// SPDX-License-Identifier: GPL-3.0-or-later
#include "icons.h"

#include <QPainter>

namespace runvela {

namespace {

// Draws the program's pictures with QPainter instead of loading image files. Each picture starts
// as a transparent pixmap; the application icon is the stopwatch painted afresh for each size, and
// the two message icons put a white glyph on a shared red disc. Each builder ends its painter
// before it hands the pixmap on, because a pixmap should not be copied while it is being painted.
const QColor caseColour(0x2e, 0x3d, 0x4f);
const QColor elapsedColour(0xff, 0xb7, 0x4d);
const QColor handColour(0xd3, 0x2f, 0x2f);
const QColor discColour(0xd3, 0x2f, 0x2f);

QPixmap transparentPixmap(int size) {
    QPixmap pixmap(size, size);
    // A new QPixmap has undefined content until it is filled.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

// Drawn on a 64-unit grid and scaled, so every size has the same shape.
void PaintStopwatch(QPainter& painter, int size) {
    // The hint, scale, pen and brush stay changed on the caller's painter; only the inner moves
    // and turns are saved and restored.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 64.0, size / 64.0);
    const QPointF centre(32, 37);

    painter.setPen(Qt::NoPen);
    painter.setBrush(caseColour);
    painter.drawRoundedRect(QRectF(24, 1, 16, 7), 2, 2); // crown
    painter.drawRect(QRectF(29, 6, 6, 8));               // stem
    painter.save();
    painter.translate(centre);
    painter.rotate(45);
    painter.drawRoundedRect(QRectF(-4, -31, 8, 8), 2, 2); // lap button
    painter.restore();
    painter.drawEllipse(centre, 26, 26);

    painter.setBrush(Qt::white);
    painter.drawEllipse(centre, 20.5, 20.5);

    // The time run so far: a sector from twelve to four o'clock.
    painter.setBrush(elapsedColour);
    // Qt counts pie angles in sixteenths of a degree, counterclockwise from three o'clock: 90 * 16
    // is twelve o'clock, and the negative span runs 120 degrees clockwise.
    painter.drawPie(QRectF(centre.x() - 17, centre.y() - 17, 34, 34), 90 * 16, -120 * 16);

    painter.setPen(QPen(caseColour, 3, Qt::SolidLine, Qt::RoundCap));
    for (int quarter = 0; quarter < 4; ++quarter) {
        painter.save();
        painter.translate(centre);
        painter.rotate(90.0 * quarter);
        painter.drawLine(QPointF(0, -19), QPointF(0, -15));
        painter.restore();
    }

    painter.setPen(QPen(handColour, 3.5, Qt::SolidLine, Qt::RoundCap));
    // The hand ends on the sector's edge: 17 units at 30 degrees below horizontal give 17 * 0.866
    // = 14.7 across and 17 * 0.5 = 8.5 down.
    painter.drawLine(centre, centre + QPointF(14.7, 8.5)); // four o'clock
    painter.setPen(Qt::NoPen);
    painter.setBrush(caseColour);
    painter.drawEllipse(centre, 3.5, 3.5);
}

namespace {

// A red disc filling a 32 x 32 pixmap; the painter stays open on it for the white glyph.
void beginRedDisc(QPainter& painter, QPixmap& pixmap) {
    painter.begin(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(discColour.darker(130), 1));
    painter.setBrush(discColour);
    painter.drawEllipse(QRectF(1.5, 1.5, 29, 29));
}

} // namespace

QIcon ApplicationIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128}) {
        QPixmap pixmap = transparentPixmap(size);
        QPainter painter(&pixmap);
        PaintStopwatch(painter, size);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QPixmap InfoIcon() {
    QPixmap pixmap = transparentPixmap(32);
    QPainter painter;
    beginRedDisc(painter, pixmap);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPointF(16, 9), 2.5, 2.5);
    painter.drawRoundedRect(QRectF(13.5, 13, 5, 13), 1.5, 1.5);
    painter.end();
    return pixmap;
}

QPixmap ErrorIcon() {
    QPixmap pixmap = transparentPixmap(32);
    QPainter painter;
    beginRedDisc(painter, pixmap);
    painter.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(10.5, 10.5), QPointF(21.5, 21.5));
    painter.drawLine(QPointF(21.5, 10.5), QPointF(10.5, 21.5));
    painter.end();
    return pixmap;
}

} // namespace runvela
