// SPDX-License-Identifier: GPL-3.0-or-later
#include "message_form.h"

#include "controls.h"
#include "message_text.h"

#include <QFontMetrics>

#include <algorithm>

namespace runvela {

namespace {

// Lays out a message box around a text that is set after construction. The constructor places
// icon, text and button at the design size; setMessage then measures the new text and enlarges the
// box where needed, never below that size. Each call computes from the design constants, not from
// the current size, so a short message after a long one shrinks the box again.
constexpr int designHeight = 135;
constexpr int textLeft = 80;
constexpr int textTop = 24;
constexpr int buttonTop = 64;
constexpr int buttonLeft = 88;
constexpr int rightMargin = 24;
constexpr int gapAboveButton = 16;

} // namespace

TMessageForm::TMessageForm(const QString& caption, int width, const QPixmap& icon, QWidget* parent)
    : QDialog(parent, controls::dialogFlags), designWidth_(width) {
    setWindowTitle(caption);
    setFixedSize(width, designHeight);
    controls::fillBackground(this, controls::clBtnFace);

    Image1 = controls::addPicture(this, icon, 24, 16);
    Image1->setAccessibleName(caption + QStringLiteral(" icon"));
    Text = controls::addLabel(this, "Text", QStringLiteral("Text"), textLeft, textTop);
    Text->setTextFormat(Qt::PlainText); // what it shows comes from outside: never markup
    OKBtn =
        controls::addButton(this, "OKBtn", QStringLiteral("OK"), {buttonLeft, buttonTop, 75, 25});
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
}

void TMessageForm::setMessage(const QStringList& lines) {
    const QString text = MessageBoxText(lines, maxLineLength);
    Text->setText(text);
    const QStringList shown = text.split(QLatin1Char('\n'));

    const QFontMetrics metrics(Text->font());
    int widest = 0;
    for (const QString& line : shown)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    // Wrapping is on only if some line is wider than maxTextWidth; the height then has to come
    // from heightForWidth, which counts the wrapped lines.
    Text->setWordWrap(widest > maxTextWidth);
    const int textWidth = std::min(widest, maxTextWidth) + 1;
    const int textHeight =
        Text->wordWrap() ? Text->heightForWidth(textWidth) : Text->sizeHint().height();
    Text->setGeometry(textLeft, textTop, textWidth, textHeight);

    const int width = std::max(designWidth_, textLeft + textWidth + rightMargin);
    const int top = std::max(buttonTop, textTop + textHeight + gapAboveButton);
    // The button stays where it is in the box's own size, and under the middle of a wider box.
    const int left = width == designWidth_ ? buttonLeft : (width - OKBtn->width()) / 2;
    OKBtn->move(left, top);
    // The part from the button's top down stays 135 - 64 = 71 pixels: a text 100 high puts the
    // button at 24 + 100 + 16 = 140 and makes the box 211 high.
    setFixedSize(width, top + designHeight - buttonTop);
}

} // namespace runvela
