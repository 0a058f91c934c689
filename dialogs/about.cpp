// SPDX-License-Identifier: GPL-3.0-or-later
#include "about.h"

#include "controls.h"
#include "icons.h"

#include <QScreen>
#include <QShowEvent>

namespace runvela {

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent, controls::dialogFlags) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(218, 120);
    controls::fillBackground(this, controls::clBtnFace);

    Image1 = controls::addPicture(this, ApplicationIcon().pixmap(32), 17, 16);
    Image1->setAccessibleName(QStringLiteral("Runvela icon"));
    Label1 = controls::addLabel(this, "Label1", QStringLiteral("PELLAPP Test Program"), 65, 16);
    Label2 = controls::addLabel(this, "Label2", QStringLiteral("Version 1.0"), 65, 32);
    Label3 = controls::addLabel(this, "Label3", QStringLiteral("Runvela project"), 67, 48);
    OKButton = controls::addButton(this, "OKButton", QStringLiteral("OK"), {70, 74, 65, 33});
    OKButton->setDefault(true);
    OKButton->setFocus();
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);
}

// Centred on the screen each time it is shown, not over the window that is active.
void TAboutBox::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) {
        // The frame's size is known once the window has been shown; before, it is the client's.
        const QRect frame = frameGeometry();
        move(screen()->availableGeometry().center() - (frame.center() - frame.topLeft()));
    }
    QDialog::showEvent(event);
}

} // namespace runvela
