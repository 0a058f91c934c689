#pragma once
// Small builders shared by the secondary windows: each control at its pixel position, named as in
// the designer.

#include <QLabel>
#include <QPushButton>
#include <QString>

namespace runvela::controls {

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
