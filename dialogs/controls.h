// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small builders shared by the secondary windows: each control at its pixel position, named as in
// the designer.

#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QString>

namespace runvela::controls {

// The window face of the program's windows and of the table's fixed cells.
inline const QColor clBtnFace{0xF0, 0xF0, 0xF0};

// Paints the widget's background in the colour, whatever the style's own window colour.
inline void fillBackground(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// A fixed-size window with a title bar, a system menu and a close button, nothing else.
inline constexpr Qt::WindowFlags dialogFlags =
    Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

// Labels take the width of their text, so a caption is never cut.
inline QLabel* addLabel(QWidget* parent, const char* name, const QString& text, int x, int y) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->move(x, y);
    label->adjustSize();
    return label;
}

inline QPushButton* addButton(QWidget* parent, const char* name, const QString& text,
                              const QRect& geometry) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    return button;
}

// The 33 x 33 picture; the 32-pixel icon sits in its top left corner.
inline QLabel* addPicture(QWidget* parent, const QPixmap& icon, int x, int y) {
    auto* picture = new QLabel(parent);
    picture->setObjectName(QStringLiteral("Image1"));
    picture->setGeometry(x, y, 33, 33);
    picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    picture->setPixmap(icon);
    return picture;
}

} // namespace runvela::controls
