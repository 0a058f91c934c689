#include "message_form.h"

#include "controls.h"

namespace runvela {

TMessageForm::TMessageForm(const QString& caption, int width, const QPixmap& icon, QWidget* parent)
    : QDialog(parent, controls::dialogFlags) {
    setWindowTitle(caption);
    setFixedSize(width, 135);

    Image1 = controls::addPicture(this, icon, 24, 16);
    Text = controls::addLabel(this, "Text", QStringLiteral("Text"), 80, 24);
    OKBtn = controls::addButton(this, "OKBtn", QStringLiteral("OK"), {88, 64, 75, 25});
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace runvela
