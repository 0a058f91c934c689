// SPDX-License-Identifier: GPL-3.0-or-later
#include "message_text.h"

#include <algorithm>

namespace runvela {

namespace {

const QChar zeroWidthSpace(0x200B);

QString Hex(char32_t code, int digits) {
    return QString::number(code, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

} // namespace

QString VisibleControls(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        if (c.category() != QChar::Other_Control) {
            shown += c;
        } else if (code == 0) {
            shown += QLatin1String("\\0");
        } else if (code == '\t') {
            shown += QLatin1String("\\t");
        } else if (code == '\n') {
            shown += QLatin1String("\\n");
        } else if (code == '\r') {
            shown += QLatin1String("\\r");
        } else if (code < 0x80) {
            shown += QLatin1String("\\x") + Hex(code, 2);
        } else {
            shown += QLatin1String("\\u") + Hex(code, 4);
        }
    }
    return shown;
}

QString MessageBoxText(const QString& text, int maxLength, int wrapLength) {
    QString shown = VisibleControls(text);
    if (shown.size() > maxLength) {
        const QString ellipsis = QStringLiteral(" \u2026 ");
        const qsizetype kept = std::max<qsizetype>(maxLength - ellipsis.size(), 0);
        qsizetype head = (kept + 1) / 2;
        qsizetype tail = kept - head;
        // Never split a character that takes two UTF-16 units.
        if (head > 0 && shown.at(head - 1).isHighSurrogate())
            --head;
        if (tail > 0 && shown.at(shown.size() - tail).isLowSurrogate())
            --tail;
        shown = shown.left(head) + ellipsis + shown.right(tail);
    }
    if (wrapLength <= 0)
        return shown;
    QString wrappable;
    wrappable.reserve(shown.size() + shown.size() / wrapLength);
    int run = 0; // characters since the last blank
    for (const QChar c : shown) {
        if (run >= wrapLength && !c.isSpace() && !c.isLowSurrogate()) {
            wrappable += zeroWidthSpace;
            run = 0;
        }
        wrappable += c;
        run = c.isSpace() ? 0 : run + 1;
    }
    return wrappable;
}

} // namespace runvela
